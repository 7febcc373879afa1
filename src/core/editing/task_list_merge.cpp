/*
 * Works out how another program's edits to the shared task list go into this program's own list.
 * Tasks are paired across lists by an identity string built from ref_text and log name, numbered
 * by order when one repeats. storedChanges compares a base list with the stored one and yields one
 * entry per added, removed or changed task. decideMerge then picks a step for each entry against
 * the local record, and takeDefinition and mergeRunRecords carry it out. Definitions are compared
 * on copies with the run state reset, so a change of status, run times or backups alone never
 * counts as a definition change.
 */
#include "core/editing/task_list_merge.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace keelvault {

namespace {

// Each identity is ref_text and log_name joined by a newline, and a repeat of one already seen
// gets its occurrence number appended. Two tasks with ref "A" and log "L" thus become "A\nL" and
// "A\nL\n1", and repeats are told apart by their place in the order.
std::vector<std::string> identitiesOf(size_t count, auto&& taskAt) {
    std::map<std::string, int> seen;
    std::vector<std::string> identities;
    identities.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const CTask& task = taskAt(i);
        std::string identity = task.ref_text + '\n' + task.log_name;
        // operator[] starts a new identity at 0, so the first copy keeps the bare form and later
        // copies get 1, 2 and so on.
        const int occurrence = seen[identity]++;
        if (occurrence > 0) identity += '\n' + std::to_string(occurrence);
        identities.push_back(std::move(identity));
    }
    return identities;
}

// The copy resets status, run_now, the three run times and the backups, but keeps created_at and
// every other field, so comparing two such copies tests only the definition.
CTask withoutRunState(const CTask& task) {
    CTask copy(task);
    copy.status = kStatusIdle;
    copy.run_now = 0;
    copy.started_at.clear();
    copy.last_run.clear();
    copy.next_run.clear();
    copy.backups.clear();
    return copy;
}

// Compares field by field from year to second. Equal times give false, so a tie never replaces a
// value.
bool later(const TaskTime& a, const TaskTime& b) {
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) >
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

// `from` less one equal element of `less` for each element of `less`.
std::vector<CBackupRecord> without(std::vector<CBackupRecord> from, const std::vector<CBackupRecord>& less) {
    // Each record of `less` removes only the first equal element it finds, so counts matter: {x,
    // x, y} without {x} is {x, y}.
    for (const CBackupRecord& record : less) {
        const auto found = std::find(from.begin(), from.end(), record);
        if (found != from.end()) from.erase(found);
    }
    return from;
}

}  // namespace

std::vector<std::string> taskIdentities(const std::vector<const CTask*>& tasks) {
    return identitiesOf(tasks.size(), [&](size_t i) -> const CTask& { return *tasks[i]; });
}

std::vector<std::string> taskIdentities(const CTaskList& list) {
    return identitiesOf(static_cast<size_t>(list.count()),
                        [&](size_t i) -> const CTask& { return list.at(static_cast<int>(i)); });
}

bool sameDefinition(const CTask& a, const CTask& b) {
    return withoutRunState(a) == withoutRunState(b);
}

// Only the copy of `a` takes b's name and comment, read under b's lock. If the definitions then
// match, they differed at most in those two fields, and false is returned.
bool definitionNeedsIdleTask(const CTask& a, const CTask& b) {
    CTask renamed(a);
    {
        std::lock_guard lock(b.mutex());
        renamed.name = b.name;
        renamed.comment = b.comment;
    }
    return !sameDefinition(renamed, b);
}

void takeDefinition(CTask& to, const CTask& from) {
    // merged starts as `from`, so every definition field comes from it. ref_text, the run times
    // and the backups are copied back from `to` under its lock, and the atomics are loaded apart
    // before the whole record is assigned.
    CTask merged(from);
    {
        std::lock_guard lock(to.mutex());
        merged.ref_text = to.ref_text;
        merged.started_at = to.started_at;
        merged.last_run = to.last_run;
        merged.next_run = to.next_run;
        merged.backups = to.backups;
    }
    merged.status = to.status.load();
    merged.run_now = to.run_now.load();
    to = merged;
}

// False whenever either side is absent, so additions and removals never count as definition or
// status changes.
bool StoredTaskChange::definitionChanged() const {
    return base && stored && !sameDefinition(*base, *stored);
}

bool StoredTaskChange::statusChanged() const {
    return base && stored && base->status.load() != stored->status.load();
}

// Identities are unique within a list, so stored_index maps each one to a single position. Base
// tasks with no stored match become removals. Matched pairs are reported only when the full
// records differ, run state included. Stored tasks left unmatched are appended as additions, so
// entries follow base order, then stored order.
std::vector<StoredTaskChange> storedChanges(const CTaskList& base, const CTaskList& stored) {
    const std::vector<std::string> base_ids = taskIdentities(base);
    const std::vector<std::string> stored_ids = taskIdentities(stored);
    std::map<std::string, int> stored_index;
    for (size_t j = 0; j < stored_ids.size(); ++j) stored_index[stored_ids[j]] = static_cast<int>(j);

    std::vector<StoredTaskChange> changes;
    std::vector<bool> matched(stored_ids.size(), false);
    for (size_t i = 0; i < base_ids.size(); ++i) {
        const CTask& before = base.at(static_cast<int>(i));
        const auto found = stored_index.find(base_ids[i]);
        if (found == stored_index.end()) {
            changes.push_back({base_ids[i], before, std::nullopt});
            continue;
        }
        matched[static_cast<size_t>(found->second)] = true;
        const CTask& now = stored.at(found->second);
        if (!(before == now)) changes.push_back({base_ids[i], before, now});
    }
    for (size_t j = 0; j < stored_ids.size(); ++j) {
        if (!matched[j]) changes.push_back({stored_ids[j], std::nullopt, stored.at(static_cast<int>(j))});
    }
    return changes;
}

// Added there and already here gives Nothing. Removed there gives Remove, a conflict when this
// record no longer matches the base definition. Changed there but gone here gives Add only when
// the definition changed, a conflict because the removal here is undone. Otherwise the step is
// Update, taking the definition when it changed there; it conflicts only when this record differs
// from both base and stored, so the same edit made in both programs is no conflict.
MergeDecision decideMerge(const StoredTaskChange& change, const CTask* mine) {
    MergeDecision decision;
    if (!change.base) {
        // Added there; a record here of the same identity is the same task.
        if (mine == nullptr) decision.step = MergeStep::Add;
        return decision;
    }
    if (!change.stored) {
        if (mine == nullptr) return decision;
        decision.step = MergeStep::Remove;
        decision.conflict = !sameDefinition(*mine, *change.base);
        return decision;
    }
    if (mine == nullptr) {
        // Removed here while the other program changed it: its change stands.
        if (change.definitionChanged()) {
            decision.step = MergeStep::Add;
            decision.conflict = true;
        }
        return decision;
    }
    decision.step = MergeStep::Update;
    decision.take_definition = change.definitionChanged();
    decision.conflict =
        decision.take_definition && !sameDefinition(*mine, *change.base) && !sameDefinition(*mine, *change.stored);
    decision.take_status = change.statusChanged();
    return decision;
}

// Added and removed backups are worked out before the lock is taken. Times only move forward,
// removed backups go one for one, and added ones join when not already present: base {a}, stored
// {a, b}, mine {a, c} gives mine {a, c, b}. next_run is not merged, and an entry without both
// sides changes nothing.
void mergeRunRecords(CTask& mine, const StoredTaskChange& change) {
    if (!change.base || !change.stored) return;
    const CTask& base = *change.base;
    const CTask& stored = *change.stored;
    const std::vector<CBackupRecord> added = without(stored.backups, base.backups);
    const std::vector<CBackupRecord> removed = without(base.backups, stored.backups);

    std::lock_guard lock(mine.mutex());
    if (later(stored.last_run, mine.last_run)) mine.last_run = stored.last_run;
    if (later(stored.started_at, mine.started_at)) mine.started_at = stored.started_at;
    mine.backups = without(std::move(mine.backups), removed);
    for (const CBackupRecord& record : added) {
        if (std::find(mine.backups.begin(), mine.backups.end(), record) == mine.backups.end()) {
            mine.backups.push_back(record);
        }
    }
}

std::string conflictMessage(const std::string& task_name) {
    return "The task (" + task_name +
           ") was changed by another program at the same time.\n\nThe change made here was not saved: the task "
           "stays as the other program left it.";
}

}  // namespace keelvault
