/*
 * Shows the backup records of one task, each with its date, file count and whether it carries
 * digests, beside a panel of past runs. From a selected record the user opens its folder, makes a
 * restore task (the only way the dialog is accepted, with the task kept in restore_), or verifies
 * it on a saved server. verifyBackup builds an OnDemandRun, hands it to the starter given by
 * setVerifySetup, polls the source from setProgressSource every 250 ms and reports the result
 * through verifyFinished. Refresh asks the backups source for fresh records and reloads the
 * history set by setRunHistory.
 */
#include "ui/dialogs/backups_list_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "core/editing/restore_task.h"
#include "core/engine/backup_verify.h"
#include "core/scheduler/schedule.h"
#include "ui/icons.h"
#include "ui/platform/help.h"
#include "ui/prompter.h"
#include "ui/run_history_panel.h"

namespace keelvault::ui {

namespace {

// Decodes UTF-8 with the explicit length, so the whole std::string is taken, even past a zero
// byte.
QString qtext(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The bar runs from 0 to 1000, so a fraction of 0.25 shows as 250.
constexpr int kProgressSteps = 1000;

// The folder of a stored path: up to and including its last separator,
// either kind, so lists made elsewhere still open.
QString folderOf(const std::string& path) {
    // Example: "C:\bk\a.sql" gives "C:\bk\" and "/var/bk/a.sql" gives "/var/bk/"; a bare "a.sql"
    // gives an empty string, which openFolder reports as a missing folder.
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    return qtext(path.substr(0, cut + 1));
}

}  // namespace

BackupsListDialog::BackupsListDialog(const CTask& task, const CSystemOptions& options, bool service_running,
                                     BackupsSource fresh_backups, Prompter& prompter, QWidget* parent)
    : QDialog(parent), task_(task), options_(options), fresh_backups_(std::move(fresh_backups)), prompter_(prompter) {
    setObjectName(QStringLiteral("BackupsListDialog"));
    setWindowTitle(tr("Backups List - ") + qtext(task_.name));
    setWindowIcon(uiIcon(QStringLiteral("backups_list")));

    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAllColumnsShowFocus(true);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({tr("Date and Time"), tr("Files")});
    list_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    list_->header()->setStretchLastSection(false);
    // A double click selects the row first, since openFolder reads the selection.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        list_->setCurrentItem(item);
        openFolder();
    });

    create_restore_ = new QPushButton(tr("Create &Restore"), this);
    open_folder_ = new QPushButton(tr("&Open Folder"), this);
    refresh_ = new QPushButton(tr("Re&fresh List"), this);
    verify_ = new QPushButton(tr("&Verify..."), this);
    auto* ok = new QPushButton(tr("O&K"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    auto* help = new QPushButton(tr("&Help"), this);
    connect(create_restore_, &QPushButton::clicked, this, &BackupsListDialog::createRestore);
    connect(open_folder_, &QPushButton::clicked, this, &BackupsListDialog::openFolder);
    connect(refresh_, &QPushButton::clicked, this, &BackupsListDialog::refreshList);
    connect(verify_, &QPushButton::clicked, this, &BackupsListDialog::verifyBackup);
    // Only Create Restore closes with a result.
    connect(ok, &QPushButton::clicked, this, &QDialog::reject);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { prompter_.openUrl(helpTopicUrl(QStringLiteral("introduction/backupslist.html"))); });

    // A PHP backup cannot be replayed by a restore task.
    if (task_.backup_options.fileType() == kFileTypePhp) {
        // Hidden as well as disabled, so neither action is offered; both handlers also return at
        // once on a disabled button.
        create_restore_->setEnabled(false);
        create_restore_->hide();
        verify_->setEnabled(false);
        verify_->hide();
    } else if (service_running) {
        // While the service runs, Create Restore stays visible but disabled; Verify stays
        // available.
        create_restore_->setEnabled(false);
    }

    // A verify's progress, shown while it runs.
    verify_row_ = new QWidget(this);
    verify_row_->setObjectName(QStringLiteral("VerifyProgress"));
    verify_text_ = new QLabel(verify_row_);
    verify_text_->setTextFormat(Qt::PlainText);
    verify_bar_ = new QProgressBar(verify_row_);
    verify_bar_->setRange(0, kProgressSteps);
    cancel_verify_ = new QPushButton(tr("Cancel &Verify"), verify_row_);
    connect(cancel_verify_, &QPushButton::clicked, this, &BackupsListDialog::cancelVerify);
    auto* progress_layout = new QGridLayout(verify_row_);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    progress_layout->addWidget(verify_text_, 0, 0, 1, 2);
    progress_layout->addWidget(verify_bar_, 1, 0);
    progress_layout->addWidget(cancel_verify_, 1, 1);
    verify_row_->hide();
    // Every 250 ms while a verify runs, showVerifyProgress polls the progress source.
    verify_timer_.setInterval(250);
    connect(&verify_timer_, &QTimer::timeout, this, &BackupsListDialog::showVerifyProgress);

    history_ = new RunHistoryPanel(options_, this);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(create_restore_);
    buttons->addWidget(open_folder_);
    buttons->addWidget(refresh_);
    buttons->addWidget(verify_);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* top = new QWidget(this);
    auto* top_layout = new QHBoxLayout(top);
    top_layout->setContentsMargins(0, 0, 0, 0);
    top_layout->addWidget(list_, 1);
    top_layout->addLayout(buttons);
    auto* runs = new QWidget(this);
    auto* runs_layout = new QVBoxLayout(runs);
    runs_layout->setContentsMargins(0, 0, 0, 0);
    auto* runs_title = new QLabel(tr("<b>Runs</b>"), runs);
    runs_layout->addWidget(runs_title);
    runs_layout->addWidget(history_, 1);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(runs);
    // Neither pane can be collapsed; the runs pane gets the larger share, 3 to 2, of any extra
    // height.
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(verify_row_);
    resize(820, 640);
    showRows();
}

void BackupsListDialog::showRows() {
    // Rows are rebuilt in the order of task_.backups, so a row's index is its record's index,
    // which selectedRecord relies on.
    list_->clear();
    const QIcon icon = uiIcon(QStringLiteral("sql_file"));
    for (const CBackupRecord& record : task_.backups) {
        const std::string when = formatTaskTime(record.year, record.month, record.day, record.hour, record.minute,
                                                record.second, -1, options_.date_format, options_.time_format, true);
        auto* item = new QTreeWidgetItem(list_);
        item->setIcon(0, icon);
        item->setText(0, QStringLiteral(" ") + qtext(when));
        item->setText(1, QString::number(record.files.size()));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // The tooltip on both columns tells whether hasBackupDigests allows a verify; verifyBackup
        // checks the same.
        const QString verifiable = hasBackupDigests(record) ? tr("Digests recorded: this backup can be verified.")
                                                            : tr("No digests: this backup cannot be verified.");
        item->setToolTip(0, verifiable);
        item->setToolTip(1, verifiable);
    }
}

void BackupsListDialog::fitColumns() {
    const int width = list_->viewport()->width();
    // Column 0 takes 65% and column 1 25% of the viewport width, leaving a margin: at 800 pixels
    // they get 520 and 200. Last-section stretch is off so these widths hold.
    list_->setColumnWidth(0, width * 65 / 100);
    list_->setColumnWidth(1, width * 25 / 100);
}

void BackupsListDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitColumns();
}

void BackupsListDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitColumns();  // the list has its final width only now
}

const CBackupRecord* BackupsListDialog::selectedRecord() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    const int row = selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
    // An empty selection gives -1; a row beyond task_.backups is treated the same, with a warning
    // and focus back on the list.
    if (row < 0 || row >= static_cast<int>(task_.backups.size())) {
        prompter_.warn(tr("Please choose a backup item!"));
        list_->setFocus();
        return nullptr;
    }
    return &task_.backups[static_cast<size_t>(row)];
}

void BackupsListDialog::openFolder() {
    const CBackupRecord* record = selectedRecord();
    if (!record) return;
    if (record->files.empty()) {
        prompter_.warn(tr("There is not any backup files!"));
        return;
    }
    // Only the folder of the record's first file is checked and opened.
    const QString folder = folderOf(record->files.front());
    if (folder.isEmpty() || !QDir(folder).exists()) {
        prompter_.warn(tr("The backup folder is not exists!\n\nThe folder and the backup files may be removed!"));
        return;
    }
    prompter_.openUrl(QUrl::fromLocalFile(folder));
}

void BackupsListDialog::createRestore() {
    // Returns at once when the button is disabled, as for a PHP task or while the service runs.
    if (!create_restore_->isEnabled()) return;
    const CBackupRecord* record = selectedRecord();
    if (!record) return;
    if (!prompter_.confirm(tr("Do you want to create a task to restore databases by the selected backup item?"))) {
        return;
    }
    auto restore = restoreTaskFromBackupRecord(task_, *record);
    // An empty result means the record gave no restore task; the dialog then stays open.
    if (!restore) {
        prompter_.warn(QString::fromLatin1(kNoBackupFilesMessage));
        return;
    }
    restore_ = std::move(*restore);
    // The only path that accepts; restore_ holds the new task after the dialog closes.
    QDialog::accept();
}

void BackupsListDialog::refreshList() {
    if (fresh_backups_) {
        // When the source gives nothing, the backups shown stay as they were, but the rows and the
        // history are still redrawn.
        if (auto backups = fresh_backups_()) task_.backups = std::move(*backups);
    }
    showRows();
    reloadHistory();
}

void BackupsListDialog::setVerifySetup(std::vector<CServerSettings> servers, RunStarter start_run) {
    verify_servers_ = std::move(servers);
    start_run_ = std::move(start_run);
}

void BackupsListDialog::setProgressSource(ProgressSource progress) {
    progress_ = std::move(progress);
}

void BackupsListDialog::setRunHistory(std::filesystem::path history, std::string key) {
    history_path_ = std::move(history);
    history_key_ = std::move(key);
    reloadHistory();
}

void BackupsListDialog::reloadHistory() {
    // With no path set, the history panel is never loaded and this does nothing.
    if (!history_path_.empty()) history_->load(history_path_, history_key_);
}

void BackupsListDialog::verifyBackup() {
    // Returns silently when Verify is disabled, a verify is already running, or setVerifySetup
    // gave no way to start a run.
    if (!verify_->isEnabled() || verifying() || !start_run_) return;
    const CBackupRecord* record = selectedRecord();
    if (!record) return;
    if (!hasBackupDigests(*record)) {
        prompter_.warn(tr("This backup has no digests; it cannot be verified."));
        return;
    }
    if (verify_servers_.empty()) {
        prompter_.warn(tr("There are no saved servers to verify the backup on."));
        return;
    }

    QDialog ask(this);
    ask.setObjectName(QStringLiteral("VerifyServerDialog"));
    ask.setWindowTitle(tr("Verify Backup"));
    auto* servers = new QComboBox(&ask);
    servers->setObjectName(QStringLiteral("servers"));
    for (const CServerSettings& s : verify_servers_) servers->addItem(qtext(s.connection_name));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    connect(box, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    auto* layout = new QVBoxLayout(&ask);
    layout->addWidget(new QLabel(tr("Restore the backup into scratch databases on the server:"), &ask));
    layout->addWidget(servers);
    layout->addWidget(box);
    // Cancel, or a list with no selection, ends without starting anything; otherwise the combo
    // index maps directly into verify_servers_.
    if (prompter_.runDialog(ask) != QDialog::Accepted || servers->currentIndex() < 0) return;

    const CServerSettings& target = verify_servers_[static_cast<size_t>(servers->currentIndex())];
    // Back on the interface thread; dropped if the dialog is gone by then.
    auto done = [dialog = QPointer<BackupsListDialog>(this)](const VerifyReport& report) {
        const int status = static_cast<int>(report.status);
        const QString summary = qtext(report.summary);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [dialog, status, summary] {
                if (dialog) dialog->verifyFinished(status, summary);
            },
            Qt::QueuedConnection);
    };
    // Verify is disabled and verifying_ set before the start, so a second click cannot start
    // another; both are undone if start_run_ refuses the run.
    verify_->setEnabled(false);
    verifying_ = true;
    OnDemandRun run = verifyRun(verifyRequestFor(task_, *record, target), verifyStartLine(target), std::move(done));
    // The cancel handle is taken before run is moved into start_run_; cancelVerify later requests
    // a stop through it.
    verify_cancel_ = run.cancel;
    verify_server_ = qtext(target.connection_name);
    if (!start_run_(std::move(run))) {
        verifying_ = false;
        verify_->setEnabled(true);
        return;
    }
    cancel_verify_->setEnabled(true);
    verify_row_->show();
    showVerifyProgress();
    // A first reading is shown at once instead of after the first 250 ms tick.
    verify_timer_.start();
}

void BackupsListDialog::showVerifyProgress() {
    const RunProgressSnapshot progress = progress_ ? progress_() : RunProgressSnapshot{};
    // -1 means no measure: a run not yet running, or no progress source set.
    const double fraction = progress.running ? progressFraction(progress) : -1;
    // Without a measure yet (connecting, or no progress to read) the bar shows that it is busy.
    verify_bar_->setMaximum(fraction < 0 ? 0 : kProgressSteps);
    if (fraction >= 0) verify_bar_->setValue(static_cast<int>(fraction * kProgressSteps));
    if (!cancel_verify_->isEnabled()) return;  // "Canceling..." stays
    const std::string numbers = progress.running ? progressText(progress) : std::string();
    // Shows "Verifying on <server>..." until progressText yields numbers, then "Verifying on
    // <server>: <numbers>".
    verify_text_->setText(tr("Verifying on %1").arg(verify_server_) +
                          (numbers.empty() ? QStringLiteral("...") : QStringLiteral(": ") + qtext(numbers)));
}

void BackupsListDialog::cancelVerify() {
    // Nothing to cancel unless a verify was started.
    if (!verifying_) return;
    verify_cancel_.request_stop();
    // Disabling the button also freezes the text, since showVerifyProgress returns early while it
    // is disabled.
    cancel_verify_->setEnabled(false);
    verify_text_->setText(tr("Canceling the verify..."));
}

void BackupsListDialog::verifyFinished(int status, const QString& summary) {
    // Restores the idle state first, whatever the status, and reloads the history panel.
    verifying_ = false;
    verify_timer_.stop();
    verify_row_->hide();
    verify_->setEnabled(true);
    reloadHistory();
    // status comes back as an int from the queued call; Equal informs, Canceled shows nothing,
    // Different and Failed warn with a pointer to the task log.
    switch (static_cast<VerifyStatus>(status)) {
        case VerifyStatus::Equal:
            prompter_.inform(summary);
            break;
        case VerifyStatus::Canceled:
            break;
        case VerifyStatus::Different:
        case VerifyStatus::Failed:
            prompter_.warn(summary + tr("\n\nThe task log names each table."));
            break;
    }
}

}  // namespace keelvault::ui
