#pragma once

#include <QWidget>

#include "core/model/options_file.h"
#include "core/model/run_history.h"

class QLabel;
class QTreeWidget;

namespace keelvault::ui {

class RunChart;

// A task's run history: the chart of its last runs above a list of every
// recorded run, newest first (start, result, duration, size, files, and
// why it failed or what stands out).
class RunHistoryPanel : public QWidget {
    Q_OBJECT
public:
    enum Column { StartColumn, ResultColumn, DurationColumn, SizeColumn, FilesColumn, NoteColumn, ColumnCount };

    explicit RunHistoryPanel(const CSystemOptions& options, QWidget* parent = nullptr);

    void setRuns(const TaskRuns& runs);
    // Reads the task's runs from the history file again.
    void load(const std::filesystem::path& history, const std::string& key);

    RunChart* chart() const { return chart_; }
    QTreeWidget* list() const { return list_; }

private:
    CSystemOptions options_;
    RunChart* chart_;
    QLabel* summary_;
    QTreeWidget* list_;
};

}  // namespace keelvault::ui
