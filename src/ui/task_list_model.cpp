/*
 * Gives the task table's data to Qt views from a snapshot taken at each refresh, not from the task
 * records directly. refresh() copies, for every task of the server, its row texts, whether it is
 * running, its last run from the history file and, for a running task, a progress snapshot. It
 * then tells attached views which rows were removed or added, and marks every cell as changed.
 * data() answers each role from that snapshot, with special cases for progress on the status
 * column, the result icon and error on the last-result column, and the failed tint and icon on
 * rows whose last run failed.
 */
#include "ui/task_list_model.h"

#include <QBrush>
#include <QColor>

#include "core/scheduler/run_history_text.h"
#include "core/scheduler/schedule.h"
#include "core/scheduler/task_server.h"
#include "ui/icons.h"

namespace keelvault::ui {

namespace {

// Converts with an explicit length, as UTF-8.
QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The row of a task whose last run failed: a red tint that reads at a
// glance, light enough for the text on it.
const QColor kFailedRowColour(0xfb, 0xdd, 0xdd);

}  // namespace

// For example, a result text of "Success" and a duration of "42 s" give "Success, 42 s".
QString lastResultText(const RunRecord& run) {
    return text(runResultText(run)) + QStringLiteral(", ") + text(durationText(run.seconds));
}

// Any result other than success or cancellation gets the failed image.
QIcon runResultIcon(const RunRecord& run) {
    if (run.result == kRunSuccess) return uiIcon(QStringLiteral("result_success"));
    if (run.result == kRunCanceled) return uiIcon(QStringLiteral("result_canceled"));
    return uiIcon(QStringLiteral("result_failed"));
}

// Both icons are loaded once and reused by every call to data().
TaskListModel::TaskListModel(const TaskServer& server, QObject* parent)
    : QAbstractTableModel(parent),
      server_(server),
      task_icon_(uiIcon(QStringLiteral("task"))),
      failed_task_icon_(uiIcon(QStringLiteral("task_failed"))) {}

void TaskListModel::refresh(const CSystemOptions& options, bool service_running, const std::filesystem::path& history) {
    const auto tasks = server_.tasks();
    std::vector<Row> rows;
    rows.reserve(tasks.size());
    // Sized to the task count, so progress_ is indexed like rows_. Tasks that are not running keep
    // a default snapshot.
    std::vector<RunProgressSnapshot> progress(tasks.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        Row row;
        row.text = taskRowText(*tasks[i], options, service_running);
        row.running = tasks[i]->status.load() == kStatusRunning;
        // With an empty history path nothing is read, so row.last stays empty and the row never
        // shows a result, failed tint or failed icon.
        if (!history.empty()) {
            if (const RunRecord* last = lastTaskRun(history_.task(history, tasks[i]->log_name))) row.last = *last;
        }
        if (row.running) progress[i] = server_.progressAt(static_cast<int>(i));
        rows.push_back(std::move(row));
    }

    // Only the tail of the row range changes: removing or inserting is bracketed by begin/end
    // calls, and rows_ is resized inside the bracket so rowCount() agrees with what views are
    // told. For example, going from 5 rows to 3 removes rows 3 and 4.
    const int old_count = static_cast<int>(rows_.size());
    const int new_count = static_cast<int>(rows.size());
    if (new_count < old_count) {
        beginRemoveRows(QModelIndex(), new_count, old_count - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    if (new_count > old_count) {
        beginInsertRows(QModelIndex(), old_count, new_count - 1);
        rows_.resize(rows.size());
        endInsertRows();
    }
    // The remaining rows get their new contents here and are reported through the dataChanged
    // below.
    rows_ = std::move(rows);
    progress_ = std::move(progress);
    // Skipped with no rows, since there is no cell to mark.
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(new_count - 1, ColumnCount - 1),
                         {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole, Qt::BackgroundRole, ProgressRole});
    }
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    const TaskRowText& cells = row.text;
    // For a running task the progress role gives the fraction, and the tooltip gives the progress
    // numbers when there are any. Otherwise the tooltip falls through to the status text below. A
    // task that is not running has no progress value.
    if (index.column() == StatusColumn && (role == Qt::ToolTipRole || role == ProgressRole)) {
        const RunProgressSnapshot& progress = progress_[static_cast<size_t>(index.row())];
        if (progress.running) {
            if (role == ProgressRole) return progressFraction(progress);
            const QString numbers = progressText(index.row());
            if (!numbers.isEmpty()) return numbers;
        } else if (role == ProgressRole) {
            return {};
        }
    }
    if (index.column() == LastResultColumn && row.last) {
        if (role == Qt::DecorationRole) return runResultIcon(*row.last);
        // A failed run with a recorded error shows that error as the tooltip. Other runs fall
        // through to the result text.
        if (role == Qt::ToolTipRole && row.last->result == kRunFailed && !row.last->first_error.empty()) {
            return text(row.last->first_error);
        }
    }
    // The tooltip repeats the display text, so a cell that is cut off can still be read whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case NameColumn:
                return text(cells.name);
            case StatusColumn:
                return text(cells.status);
            case LastRunColumn:
                return text(cells.last_run);
            case LastResultColumn:
                return row.last ? lastResultText(*row.last) : QString();
            case NextRunColumn:
                return text(cells.next_run);
            case TypeColumn:
                return text(cells.type);
            case ScheduleColumn:
                return text(cells.schedule);
            default:
                return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == NameColumn) {
        return lastRunFailed(index.row()) ? failed_task_icon_ : task_icon_;
    }
    // Every column of a failed row gets the tint, so the whole row stands out.
    if (role == Qt::BackgroundRole && lastRunFailed(index.row())) return QBrush(kFailedRowColour);
    if (role == Qt::TextAlignmentRole) {
        const bool centred = index.column() == TypeColumn || index.column() == ScheduleColumn;
        return QVariant::fromValue(Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
    }
    return {};
}

QVariant TaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        // The titles follow the order of the Column enum. A section out of range gets no title.
        static const char* const kTitles[] = {"Task Name", "Status",    "Last Run", "Last Result",
                                              "Next Run",  "Task Type", "Schedule"};
        if (section >= 0 && section < ColumnCount) return QString::fromLatin1(kTitles[section]);
    }
    if (role == Qt::TextAlignmentRole) {
        const bool centred = section == TypeColumn || section == ScheduleColumn;
        return QVariant::fromValue(Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
    }
    return {};
}

// Range-checked, because a view may ask for a row before or after a refresh changes the count.
QString TaskListModel::progressText(int row) const {
    if (row < 0 || row >= static_cast<int>(progress_.size())) return {};
    const RunProgressSnapshot& progress = progress_[static_cast<size_t>(row)];
    return progress.running ? text(keelvault::progressText(progress)) : QString();
}

bool TaskListModel::lastRunFailed(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    // A row with no recorded last run never counts as failed.
    const std::optional<RunRecord>& last = rows_[static_cast<size_t>(row)].last;
    return last && last->result == kRunFailed;
}

bool TaskListModel::running(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(row)].running;
}

QString TaskListModel::taskName(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return text(rows_[static_cast<size_t>(row)].text.name);
}

// Rows are visited in order, so the names come out in list order.
QStringList TaskListModel::runningNames() const {
    QStringList names;
    for (int row = 0; row < rowCount(); ++row) {
        if (running(row)) names << taskName(row);
    }
    return names;
}

QStringList TaskListModel::failedNames() const {
    QStringList names;
    for (int row = 0; row < rowCount(); ++row) {
        if (lastRunFailed(row)) names << taskName(row);
    }
    return names;
}

QString TaskListModel::firstError(int row) const {
    // lastRunFailed has already checked the row range and that last is set before it is
    // dereferenced.
    return lastRunFailed(row) ? text(rows_[static_cast<size_t>(row)].last->first_error) : QString();
}

int TaskListModel::columnWidth(int column) {
    // Widths follow the Column order. Any other column gets 100.
    static const int kWidths[] = {170, 90, 170, 170, 170, 200, 90};
    return column >= 0 && column < ColumnCount ? kWidths[column] : 100;
}

}  // namespace keelvault::ui
