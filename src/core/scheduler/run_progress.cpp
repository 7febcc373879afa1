/*
 * Turns a run's progress counters into a bar fraction and a one-line text, and implements the
 * writer side of RunProgress. The engine's thread calls begin, then planTable for each table, then
 * beginTable/endTable or beginFile/endFile with counter updates in between, and finally end. Any
 * other thread may call snapshot. The names, start time and current table's rows and weights
 * change and are read together under names_mutex_. The other counters are read one by one and may
 * be slightly out of step with each other.
 */
#include "core/scheduler/run_progress.h"

#include <algorithm>
#include <cstdio>

namespace keelvault {

namespace {

// The share is clamped to 0..1 and is 0 when the total is unknown or zero: 1,500 of 1,000 rows
// gives 1.
double part(int64_t done, int64_t total) {
    if (total <= 0) return 0;
    return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace

int64_t tableWeight(int64_t rows_estimate) {
    // An unknown estimate (-1) counts as no rows, so such a table weighs just the base 1,000;
    // 5,000 rows weigh 6,000.
    return kTableBaseWeight + std::max<int64_t>(rows_estimate, 0);
}

double progressFraction(const RunProgressSnapshot& p) {
    // Planned runs use weights: total 12,000, done 6,000, current 6,000 at 2,500 of 5,000 rows
    // gives (6,000 + 3,000) / 12,000 = 0.75.
    if (p.tables_total > 0 && p.weight_total > 0) {
        // The live estimate wins, and the planned rows are the fallback. If both are unknown, the
        // current table adds nothing until it ends.
        const int64_t rows = p.rows_estimate > 0 ? p.rows_estimate : p.planned_rows;
        const double current = static_cast<double>(p.weight_current) * part(p.rows_done, rows);
        return std::min(1.0, (static_cast<double>(p.weight_done) + current) / static_cast<double>(p.weight_total));
    }
    // Without weights each table counts as one: 3 of 16 done and the fourth half through gives 3.5
    // / 16.
    if (p.tables_total > 0) {
        // The current table is the one after those done, until it ends.
        const bool in_table = p.tables_done < p.tables_total && p.rows_estimate > 0;
        const double current = in_table ? part(p.rows_done, p.rows_estimate) : 0;
        return std::min(1.0, (static_cast<double>(p.tables_done) + current) / static_cast<double>(p.tables_total));
    }
    if (p.files_total > 0) {
        const bool in_file = p.files_done < p.files_total;
        // A file of unknown size adds nothing until endFile counts it.
        const double current = in_file ? part(p.file_bytes_done, p.file_bytes_total) : 0;
        return std::min(1.0, (static_cast<double>(p.files_done) + current) / static_cast<double>(p.files_total));
    }
    if (p.statements_total > 0) return part(p.statements, p.statements_total);
    // -1 means there is no measure at all, which the caller tells apart from zero progress.
    return -1;
}

std::string groupedNumber(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Commas go in from the right every three digits, working on the magnitude so the sign stays
    // out of the count: 1234567 gives 1,234,567.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return value < 0 ? "-" + digits : digits;
}

std::string byteSizeText(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Division stops below 1024 or at TB, so 1,536 bytes gives "1.5 KB" and huge sizes stay in TB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
    return buf;
}

std::string progressText(const RunProgressSnapshot& p) {
    std::string text;
    const auto add = [&text](const std::string& piece) {
        if (piece.empty()) return;
        if (!text.empty()) text += ", ";
        text += piece;
    };
    // beginFile clears the database, so a file shows only its name.
    std::string where = p.database.empty() ? p.table : p.database + "." + p.table;
    // Table runs, or any run that counted rows, describe rows. Other runs describe files.
    // Statements and bytes are added in either case.
    if (p.tables_total > 0 || p.rows_all > 0) {
        std::string rows = groupedNumber(p.rows_done);
        // The max keeps the shown total from falling below the rows already done when the estimate
        // was low.
        if (p.rows_estimate > 0) rows += " of " + groupedNumber(std::max(p.rows_estimate, p.rows_done));
        rows += " rows";
        text = where.empty() ? rows : where + ": " + rows;
        if (p.tables_total > 0) {
            // While running, the open table takes the next number, capped at the total: 3 done
            // shows "table 4 of 16".
            const int64_t current = std::min(p.tables_done + (p.running ? 1 : 0), p.tables_total);
            add("table " + groupedNumber(current) + " of " + groupedNumber(p.tables_total));
        }
    } else if (p.files_total > 0) {
        text = where;
        if (p.file_bytes_total > 0) {
            add(byteSizeText(p.file_bytes_done) + " of " + byteSizeText(p.file_bytes_total) + " read");
        }
        const int64_t current = std::min(p.files_done + (p.running ? 1 : 0), p.files_total);
        add("file " + groupedNumber(current) + " of " + groupedNumber(p.files_total));
    }
    if (p.statements > 0 || p.statements_total > 0) {
        std::string statements = groupedNumber(p.statements);
        if (p.statements_total > 0) statements += " of " + groupedNumber(p.statements_total);
        add(statements + " statements");
    }
    if (p.bytes > 0) add(byteSizeText(p.bytes));
    return text;
}

void RunProgress::begin() {
    {
        std::lock_guard lock(names_mutex_);
        database_.clear();
        table_.clear();
        started_ = std::chrono::steady_clock::now();
    }
    // Every counter is reset, so an object reused for the next run shows nothing from the last
    // one.
    for (auto* counter : {&tables_done_, &tables_total_, &rows_done_, &rows_all_, &bytes_, &statements_, &statements_total_,
                          &files_done_, &files_total_, &file_bytes_done_, &file_bytes_total_}) {
        store(*counter, 0);
    }
    // -1 marks an unknown estimate, unknown planned rows and a run not yet ended.
    store(rows_estimate_, -1);
    planned_.clear();
    for (auto* weight : {&weight_total_, &weight_done_, &weight_current_}) store(*weight, 0);
    store(planned_rows_, -1);
    store(ended_ms_, -1);
    closed_bytes_ = 0;
    running_.store(true, std::memory_order_release);
}

void RunProgress::end() {
    std::chrono::steady_clock::time_point started;
    {
        std::lock_guard lock(names_mutex_);
        started = started_;
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    // Once stored, this length fixes `seconds` in later snapshots.
    store(ended_ms_, ms);
    running_.store(false, std::memory_order_release);
}

void RunProgress::planTable(const std::string& database, const std::string& table, int64_t rows_estimate) {
    // A name planned twice keeps only its last estimate in the map, while both totals grow each
    // time.
    planned_[{database, table}] = rows_estimate;
    add(tables_total_, 1);
    add(weight_total_, tableWeight(rows_estimate));
}

void RunProgress::beginTable(const std::string& database, const std::string& table, int64_t rows_estimate) {
    // The lookup runs before the lock, because planned_ is touched only by this writer thread.
    const auto plan = planned_.find({database, table});
    // The rows start again with the name under the same lock, so a snapshot
    // never pairs one table's name with another's rows or weight. A table
    // the run did not plan has no share of a planned bar.
    std::lock_guard lock(names_mutex_);
    database_ = database;
    table_ = table;
    store(rows_done_, 0);
    store(rows_estimate_, rows_estimate);
    store(planned_rows_, plan == planned_.end() ? -1 : plan->second);
    store(weight_current_, plan == planned_.end() ? 0 : tableWeight(plan->second));
}

void RunProgress::endTable() {
    // The current table's share moves to the done ones at once, so that a
    // snapshot never counts it twice or not at all.
    std::lock_guard lock(names_mutex_);
    add(tables_done_, 1);
    // A relaxed load is enough, because only this thread writes weight_current_.
    add(weight_done_, weight_current_.load(std::memory_order_relaxed));
    store(weight_current_, 0);
}

void RunProgress::beginFile(const std::string& name, int64_t size) {
    {
        std::lock_guard lock(names_mutex_);
        database_.clear();
        table_ = name;
    }
    // These are stored after the lock, so they are not read as one with the name.
    store(file_bytes_done_, 0);
    store(file_bytes_total_, size);
}

RunProgressSnapshot RunProgress::snapshot() const {
    RunProgressSnapshot s;
    std::chrono::steady_clock::time_point started;
    {
        std::lock_guard lock(names_mutex_);
        s.database = database_;
        s.table = table_;
        started = started_;
        // Read inside the lock, these rows and weights belong to the same table as the names.
        s.rows_done = rows_done_.load(std::memory_order_relaxed);
        s.rows_estimate = rows_estimate_.load(std::memory_order_relaxed);
        s.tables_done = tables_done_.load(std::memory_order_relaxed);
        s.weight_done = weight_done_.load(std::memory_order_relaxed);
        s.weight_current = weight_current_.load(std::memory_order_relaxed);
        s.planned_rows = planned_rows_.load(std::memory_order_relaxed);
    }
    const auto get = [](const std::atomic<int64_t>& a) { return a.load(std::memory_order_relaxed); };
    s.running = running_.load(std::memory_order_acquire);
    s.tables_total = get(tables_total_);
    s.weight_total = get(weight_total_);
    s.rows_all = get(rows_all_);
    s.bytes = get(bytes_);
    s.statements = get(statements_);
    s.statements_total = get(statements_total_);
    s.files_done = get(files_done_);
    s.files_total = get(files_total_);
    s.file_bytes_done = get(file_bytes_done_);
    s.file_bytes_total = get(file_bytes_total_);
    // An ended run reports its fixed length and a running one the time so far. A run never begun
    // stays at 0.
    const int64_t ended = get(ended_ms_);
    if (ended >= 0) {
        s.seconds = static_cast<double>(ended) / 1000.0;
    } else if (s.running) {
        s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    return s;
}

}  // namespace keelvault
