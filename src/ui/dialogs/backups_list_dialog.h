#pragma once

#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/model/options_file.h"
#include "core/model/task.h"
#include "core/scheduler/run_progress.h"
#include "core/scheduler/worker.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace keelvault::ui {

class Prompter;
class RunHistoryPanel;

// "Backups List - name": the backups a backup task recorded, with their
// folders, and a restore task made from one of them.
class BackupsListDialog : public QDialog {
    Q_OBJECT
public:
    // `fresh_backups` gives the task's backup records as they are now (from
    // the stored list while the service runs it); nothing when unreadable.
    using BackupsSource = std::function<std::optional<std::vector<CBackupRecord>>()>;

    // Starts a run of the task on demand (TaskServer::runOnDemand); false
    // when it cannot start.
    using RunStarter = std::function<bool(OnDemandRun run)>;
    // The progress of the task's run (TaskServer::progressAt).
    using ProgressSource = std::function<RunProgressSnapshot()>;

    BackupsListDialog(const CTask& task, const CSystemOptions& options, bool service_running,
                      BackupsSource fresh_backups, Prompter& prompter, QWidget* parent = nullptr);

    // Where "Verify..." restores to (the saved servers) and how it starts the
    // verify as a run of the task: logged to its log, shown in its row, ended
    // by its Stop; it goes on when the dialog closes. Without servers it has
    // nothing to offer.
    void setVerifySetup(std::vector<CServerSettings> servers, RunStarter start_run);
    // Where a verify's progress is read while it runs; without it the
    // dialog shows only that it is busy.
    void setProgressSource(ProgressSource progress);
    // The task's runs below the backups, read from the history file now, on
    // Refresh List and after a verify.
    void setRunHistory(std::filesystem::path history, std::string key);

    QTreeWidget* list() const { return list_; }
    QPushButton* createRestoreButton() const { return create_restore_; }
    QPushButton* openFolderButton() const { return open_folder_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* verifyButton() const { return verify_; }
    QPushButton* cancelVerifyButton() const { return cancel_verify_; }
    QProgressBar* verifyProgressBar() const { return verify_bar_; }
    QLabel* verifyProgressLabel() const { return verify_text_; }
    RunHistoryPanel* history() const { return history_; }
    bool verifying() const { return verifying_; }
    // The restore task "Create Restore" prepared; set only when the dialog closed with OK.
    const std::optional<CTask>& restoreTask() const { return restore_; }

    void openFolder();
    void createRestore();
    void refreshList();
    // Asks for a server and verifies the selected backup there as a run of
    // the task; the result goes to the task's log and a short message.
    // While it runs, its progress shows with a Cancel that ends the verify
    // alone (the task's schedule goes on).
    void verifyBackup();
    void cancelVerify();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitColumns();
    void showRows();
    const CBackupRecord* selectedRecord();
    void verifyFinished(int status, const QString& summary);
    void showVerifyProgress();
    void reloadHistory();

    CTask task_;
    const CSystemOptions& options_;
    BackupsSource fresh_backups_;
    Prompter& prompter_;
    std::optional<CTask> restore_;
    QTreeWidget* list_;
    QPushButton* create_restore_;
    QPushButton* open_folder_;
    QPushButton* refresh_;
    QPushButton* verify_;
    QPushButton* cancel_verify_;
    QWidget* verify_row_;
    QLabel* verify_text_;
    QProgressBar* verify_bar_;
    QTimer verify_timer_;
    RunHistoryPanel* history_;
    std::vector<CServerSettings> verify_servers_;
    RunStarter start_run_;
    ProgressSource progress_;
    std::filesystem::path history_path_;
    std::string history_key_;
    std::stop_source verify_cancel_;
    QString verify_server_;
    bool verifying_ = false;
};

}  // namespace keelvault::ui
