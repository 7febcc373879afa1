#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/model/run_history.h"
#include "core/scheduler/display_text.h"
#include "core/scheduler/run_progress.h"

namespace keelvault {
class TaskServer;
}

namespace keelvault::ui {

// The rows of the task list: row i shows task i of the Task Server. It keeps
// only the texts of the last refresh; refresh() rebuilds them from the task
// records and the run history, adding rows that are missing and dropping
// surplus ones.
class TaskListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // On the status column of a running task: how far its run has come, 0 to
    // 1, or -1 when it cannot be measured; nothing for a task not running.
    static constexpr int ProgressRole = Qt::UserRole + 1;

    enum Column {
        NameColumn,
        StatusColumn,
        LastRunColumn,
        LastResultColumn,
        NextRunColumn,
        TypeColumn,
        ScheduleColumn,
        ColumnCount
    };

    explicit TaskListModel(const TaskServer& server, QObject* parent = nullptr);

    // `history` is the run history file, read again only when it changed.
    void refresh(const CSystemOptions& options, bool service_running, const std::filesystem::path& history);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static int columnWidth(int column);
    // The numbers of the row's run while it runs (also its status tooltip);
    // empty otherwise.
    QString progressText(int row) const;
    // The task's last run of its own ended with errors, or failed to start.
    bool lastRunFailed(int row) const;
    bool running(int row) const;
    QString taskName(int row) const;
    // The names of the running tasks and of those whose last run failed, in list order.
    QStringList runningNames() const;
    QStringList failedNames() const;
    // The first error of the row's last run; empty when it did not fail.
    QString firstError(int row) const;

private:
    struct Row {
        TaskRowText text;
        std::optional<RunRecord> last;  // the last run of the task's own engine
        bool running = false;
    };

    const TaskServer& server_;
    RunHistoryReader history_;
    std::vector<Row> rows_;
    std::vector<RunProgressSnapshot> progress_;  // the running tasks' only
    QIcon task_icon_;
    QIcon failed_task_icon_;
};

// "Success, 42 s", "Failed (2 errors), 5.1 s", "Canceled, 12 s".
QString lastResultText(const RunRecord& run);
// The image of a result: good, failed or cancelled.
QIcon runResultIcon(const RunRecord& run);

}  // namespace keelvault::ui
