/*
 * Shows one task's log records in a three-column table with a search box, a Log menu to reload or
 * empty them, and an Export menu. Opening the dialog and Refresh load only the newest
 * kShownByDefault records, while Display All loads every record. Both paths go through
 * showEntries, which stores the records in entries_, rebuilds the table and reapplies the current
 * search. The CSV and TXT exports write entries_, and Empty logs checks it, while the LOG export
 * and Empty logs act on the log file itself.
 */
#include "ui/task_log_dialog.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <fstream>

#include "core/scheduler/display_text.h"
#include "core/scheduler/schedule.h"
#include "ui/icons.h"
#include "ui/platform/help.h"
#include "ui/prompter.h"

namespace keelvault::ui {

namespace {

const char* kNoLogs = "There are not any task logs!";

QIcon kindIcon(uint8_t level) {
    if (level == kLogInfo) return uiIcon(QStringLiteral("log_info"));
    if (level == kLogWarning) return uiIcon(QStringLiteral("log_warning"));
    return uiIcon(QStringLiteral("log_error"));  // any other kind counts as an error
}

// Shows the wait cursor for the life of the object.
struct WaitCursor {
    // The override cursor is restored when the scope ends, so early returns in the callers still
    // put the normal cursor back.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The menus, table and search row are built before the final refresh, because showEntries and
// applySearch use list_, search_ and matches_.
TaskLogDialog::TaskLogDialog(Prompter& prompter, std::filesystem::path logs_folder, const std::string& task_name,
                             std::string log_name, CSystemOptions options, QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      logs_folder_(std::move(logs_folder)),
      log_name_(std::move(log_name)),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("TaskLogDialog"));
    setWindowTitle(QStringLiteral("Task Log - ") + QString::fromStdString(task_name));
    setWindowIcon(uiIcon(QStringLiteral("view_log")));
    setSizeGripEnabled(true);
    resize(900, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* menu_bar = new QMenuBar(this);
    layout->setMenuBar(menu_bar);
    QMenu* log_menu = menu_bar->addMenu(QStringLiteral("&Log"));
    refresh_ = log_menu->addAction(QStringLiteral("&Refresh"), this, &TaskLogDialog::refresh);
    refresh_->setShortcut(QKeySequence(Qt::Key_F5));
    display_all_ = log_menu->addAction(QStringLiteral("Display &All"), this, &TaskLogDialog::displayAll);
    log_menu->addAction(QStringLiteral("&Empty logs"), this, &TaskLogDialog::emptyLogs);
    log_menu->addSeparator();
    log_menu->addAction(QStringLiteral("&Close"), this, &QDialog::accept);
    QMenu* export_menu = menu_bar->addMenu(QStringLiteral("&Export"));
    export_menu->addAction(QStringLiteral("Export to &CSV file..."), this, &TaskLogDialog::exportCsv);
    export_menu->addAction(QStringLiteral("Export to &LOG file..."), this, &TaskLogDialog::exportLog);
    export_menu->addAction(QStringLiteral("Export to &TXT file..."), this, &TaskLogDialog::exportTxt);
    QMenu* help_menu = menu_bar->addMenu(QStringLiteral("&Help"));
    help_menu->addAction(QStringLiteral("&Help"), this, &TaskLogDialog::openHelp);

    // Column 0 holds the 1-based serial number with the kind icon, column 1 the formatted time and
    // column 2 the text; applySearch relies on items existing in columns 1 and 2.
    list_ = new QTableWidget(0, 3, this);
    list_->setHorizontalHeaderLabels({QStringLiteral("SN"), QStringLiteral("Date & Time"), QStringLiteral("Information")});
    list_->setColumnWidth(0, 70);
    list_->setColumnWidth(1, 200);
    list_->setColumnWidth(2, 720);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(22);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setIconSize(QSize(18, 18));
    list_->setWordWrap(false);
    list_->setStyleSheet(QStringLiteral("QTableWidget { color: #0000c0; background: white; }"));

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("LogSearch"));
    search_->setPlaceholderText(QStringLiteral("Search the log (Ctrl+F)"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &TaskLogDialog::applySearch);
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    // The action is added to the dialog itself, so Ctrl+F moves focus to the search box from
    // anywhere in the window and selects any earlier query.
    connect(find, &QAction::triggered, this, [this] {
        search_->setFocus();
        search_->selectAll();
    });
    addAction(find);
    matches_ = new QLabel(this);
    auto* search_row = new QHBoxLayout;
    search_row->setContentsMargins(6, 6, 6, 0);
    search_row->addWidget(new QLabel(QStringLiteral("&Search:"), this));
    search_row->addWidget(search_, 1);
    search_row->addWidget(matches_);
    // Item 0 is the "&Search:" label added just above, so Alt+S focuses the search box.
    qobject_cast<QLabel*>(search_row->itemAt(0)->widget())->setBuddy(search_);
    layout->addLayout(search_row);
    layout->addWidget(list_);

    refresh();
}

std::filesystem::path TaskLogDialog::logPath() const { return logFilePath(logs_folder_, log_name_); }

void TaskLogDialog::refresh() {
    WaitCursor wait;
    showEntries(readLastLog(logs_folder_, log_name_, kShownByDefault));
}

void TaskLogDialog::displayAll() {
    WaitCursor wait;
    showEntries(readAllLog(logs_folder_, log_name_));
}

// The table is cleared and set to zero rows before being resized, so no items from the previous
// load remain. Row i gets serial number i+1, so the first record shows "1".
void TaskLogDialog::showEntries(std::vector<LogRecord> entries) {
    list_->clearContents();
    list_->setRowCount(0);
    entries_ = std::move(entries);
    list_->setRowCount(static_cast<int>(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
        const LogRecord& entry = entries_[i];
        const int row = static_cast<int>(i);
        auto* number = new QTableWidgetItem(kindIcon(entry.level), QString::number(row + 1));
        list_->setItem(row, 0, number);
        list_->setItem(row, 1,
                       new QTableWidgetItem(QString::fromStdString(
                           formatTaskTime(entry.time, options_.date_format, options_.time_format, true))));
        list_->setItem(row, 2, new QTableWidgetItem(QString::fromUtf8(entry.text.data(),
                                                                      static_cast<qsizetype>(entry.text.size()))));
    }
    // The newest record, which is the last row, becomes current and is scrolled into view; an
    // empty load leaves nothing selected.
    if (!entries_.empty()) {
        list_->clearSelection();
        const int last = static_cast<int>(entries_.size()) - 1;
        list_->setCurrentCell(last, 0);
        list_->selectRow(last);
        list_->scrollToBottom();
    }
    // Reapplying the search keeps a query typed before a reload in force on the new rows.
    applySearch();
}

// A row matches when its Information or Date & Time text contains the trimmed query, ignoring
// case; a blank or spaces-only query shows every row and clears the count. For example, 50 rows
// with 3 containing "fail" give the label "3 of 50".
void TaskLogDialog::applySearch() {
    const QString wanted = search_->text().trimmed();
    int shown = 0;
    for (int row = 0; row < list_->rowCount(); ++row) {
        const bool match = wanted.isEmpty() || list_->item(row, 2)->text().contains(wanted, Qt::CaseInsensitive) ||
                           list_->item(row, 1)->text().contains(wanted, Qt::CaseInsensitive);
        list_->setRowHidden(row, !match);
        shown += match;
    }
    matches_->setText(wanted.isEmpty() ? QString() : QStringLiteral("%1 of %2").arg(shown).arg(list_->rowCount()));
    if (!wanted.isEmpty()) {
        // The newest match in view.
        for (int row = list_->rowCount(); row-- > 0;) {
            if (list_->isRowHidden(row)) continue;
            list_->scrollToItem(list_->item(row, 0));
            break;
        }
    }
}

// This counts the rows the current search leaves visible.
int TaskLogDialog::shownRows() const {
    int shown = 0;
    for (int row = 0; row < list_->rowCount(); ++row) shown += !list_->isRowHidden(row);
    return shown;
}

// The method warns when nothing is loaded or the log file cannot be opened. After confirmation it
// removes the file, ignores any removal error, and clears the table.
void TaskLogDialog::emptyLogs() {
    if (entries_.empty()) {
        prompter_.warn(QString::fromLatin1(kNoLogs));
        return;
    }
    const std::filesystem::path path = logPath();
    if (!std::ifstream(path, std::ios::binary).is_open()) {
        prompter_.warn(QString::fromLatin1(kNoLogs));
        return;
    }
    if (!prompter_.confirm(QStringLiteral("Do you want to EMPTY ALL logs of the task?"))) return;
    WaitCursor wait;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    showEntries({});
}

// The file is opened in append mode, so lines are added after any existing content. Only the
// loaded records are written, which is the newest kShownByDefault unless Display All was used, and
// rows hidden by the search are included. If the file cannot be opened, the method returns without
// a message.
void TaskLogDialog::exportLines(const QString& filter, const QString& suffix, bool csv) {
    if (entries_.empty()) {
        prompter_.warn(QString::fromLatin1(kNoLogs));
        return;
    }
    const QString file = prompter_.saveFileName(this, filter, suffix);
    if (file.isEmpty()) return;
    std::ofstream out(std::filesystem::path(file.toStdString()), std::ios::binary | std::ios::app);
    if (!out) return;
    for (const LogRecord& entry : entries_) {
        out << (csv ? logRecordCsvLine(entry, options_) : logRecordTxtLine(entry, options_));
    }
}

void TaskLogDialog::exportCsv() { exportLines(QStringLiteral("Task Log Files (*.csv)"), QStringLiteral("csv"), true); }

void TaskLogDialog::exportTxt() { exportLines(QStringLiteral("Task Log Files (*.txt)"), QStringLiteral("txt"), false); }

// Unlike the CSV and TXT exports, this copies the whole log file, not only the loaded records. It
// overwrites the target, and a failed copy is ignored.
void TaskLogDialog::exportLog() {
    if (entries_.empty()) {
        prompter_.warn(QString::fromLatin1(kNoLogs));
        return;
    }
    const QString file = prompter_.saveFileName(this, QStringLiteral("Task Log Files (*.log)"), QStringLiteral("log"));
    if (file.isEmpty()) return;
    std::error_code ec;
    std::filesystem::copy_file(logPath(), std::filesystem::path(file.toStdString()),
                               std::filesystem::copy_options::overwrite_existing, ec);
}

void TaskLogDialog::openHelp() { prompter_.openUrl(helpTopicUrl(QStringLiteral("introduction/tasklog.html"))); }

}  // namespace keelvault::ui
