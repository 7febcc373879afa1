/*
 * Edits how a backup is split into files, the file name format, the date-time subdirectory and at
 * most one of two auto-delete rules. The options are turned into texts by backupSettingsTexts and
 * shown through show. O&K gathers the widgets back into texts and hands them to
 * checkBackupSettings, which yields either the values kept in values_ before accepting, or a
 * message and the field to focus. Reset shows the texts of default-constructed options.
 */
#include "ui/dialogs/backup_files_settings_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/engine/backup_naming.h"
#include "ui/platform/help.h"
#include "ui/prompter.h"
#include "ui/wizard/number_spin.h"

namespace keelvault::ui {

BackupFilesSettingsDialog::BackupFilesSettingsDialog(const CBackupOptions& options, Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setObjectName(QStringLiteral("BackupFilesSettingsDialog"));
    setWindowTitle(tr("Backup Files Settings"));
    auto* files = new QGroupBox(tr("Backup Files"), this);
    auto* files_layout = new QVBoxLayout(files);
    // The three choices map in order to kOneFile, kOneFile + 1 and kOneFile + 2; show and onOk
    // rely on this order.
    const char* captions[3] = {"All selected databases and tables in a file", "Each file include a selected database",
                               "Each file include a selected table"};
    for (int i = 0; i < 3; ++i) {
        grouping_[i] = new QRadioButton(tr(captions[i]), files);
        files_layout->addWidget(grouping_[i]);
        // clicked fires on a user's click but not on setChecked, so choosing a grouping replaces
        // the format with that grouping's default, while show leaves a stored format in place.
        connect(grouping_[i], &QRadioButton::clicked, this,
                [this, i] { format_->setText(QString::fromStdString(defaultFileNameFormat(kOneFile + i))); });
    }
    format_ = new QLineEdit(files);
    auto* format_row = new QHBoxLayout;
    format_row->addWidget(new QLabel(tr("File Name Format:"), files));
    format_row->addWidget(format_, 1);
    files_layout->addLayout(format_row);
    subdirectory_ =
        new QCheckBox(tr("Create a new subdirectory that named DATE_TIME each time for store the backup files"), files);
    files_layout->addWidget(subdirectory_);

    auto* retention = new QGroupBox(tr("Auto Delete"), this);
    auto* grid = new QGridLayout(retention);
    keep_days_ = new QCheckBox(tr("Auto delete this task's backup data older than"), retention);
    days_ = new NumberSpin(1, 10000, 5, retention);
    keep_copies_ = new QCheckBox(tr("Auto delete the oldest backup files when more than"), retention);
    copies_ = new NumberSpin(1, 10000, 5, retention);
    grid->addWidget(keep_days_, 0, 0);
    grid->addWidget(days_, 0, 1);
    grid->addWidget(new QLabel(tr("days"), retention), 0, 2);
    grid->addWidget(new QLabel(tr("OR"), retention), 1, 0);
    grid->addWidget(keep_copies_, 2, 0);
    grid->addWidget(copies_, 2, 1);
    grid->addWidget(new QLabel(tr("backup copies"), retention), 2, 2);
    grid->setColumnStretch(3, 1);
    // The two rule boxes act like radio buttons that may both be off; retentionChanged keeps at
    // most one of them ticked.
    connect(keep_days_, &QCheckBox::toggled, this, [this](bool on) { retentionChanged(keep_days_, on); });
    connect(keep_copies_, &QCheckBox::toggled, this, [this](bool on) { retentionChanged(keep_copies_, on); });

    ok_ = new QPushButton(tr("O&K"), this);
    ok_->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    auto* help = new QPushButton(tr("&Help"), this);
    reset_ = new QPushButton(tr("Reset to default"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reset_);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    connect(ok_, &QPushButton::clicked, this, &BackupFilesSettingsDialog::onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { prompter_.openUrl(helpTopicUrl(QStringLiteral("taskwizard/backupfilesettings.html"))); });
    connect(reset_, &QPushButton::clicked, this, [this] { show(backupSettingsTexts(CBackupOptions{})); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(files);
    layout->addWidget(retention);
    layout->addLayout(buttons);
    show(backupSettingsTexts(options));
}

void BackupFilesSettingsDialog::show(const BackupSettingsTexts& texts) {
    // A grouping outside kOneFile..kFilePerTable falls back to kOneFile; its offset from kOneFile
    // picks the radio button.
    const int grouping = texts.grouping >= kOneFile && texts.grouping <= kFilePerTable ? texts.grouping : int{kOneFile};
    grouping_[static_cast<size_t>(grouping - kOneFile)]->setChecked(true);
    format_->setText(QString::fromStdString(texts.format));
    subdirectory_->setChecked(texts.date_time_subdirectory);
    {
        // Without the blockers, setChecked would run retentionChanged, which could untick the
        // other box and overwrite the shown numbers with defaults; that is also why the enabled
        // states are set by hand below.
        const QSignalBlocker a(keep_days_);
        const QSignalBlocker b(keep_copies_);
        keep_days_->setChecked(texts.retention == RetentionChoice::KeepDays);
        keep_copies_->setChecked(texts.retention == RetentionChoice::KeepCopies);
    }
    days_->setText(QString::fromStdString(texts.days));
    copies_->setText(QString::fromStdString(texts.copies));
    days_->setEnabled(keep_days_->isChecked());
    copies_->setEnabled(keep_copies_->isChecked());
}

void BackupFilesSettingsDialog::retentionChanged(QCheckBox* box, bool on) {
    // The other rule's box: ticking one unticks it, with its signal blocked so this handler does
    // not run again for it.
    QCheckBox* other = box == keep_days_ ? keep_copies_ : keep_days_;
    if (on && other->isChecked()) {
        const QSignalBlocker blocker(other);
        other->setChecked(false);
    }
    days_->setEnabled(keep_days_->isChecked());
    copies_->setEnabled(keep_copies_->isChecked());
    // A ticked rule never starts without a number.
    NumberSpin* number = box == keep_days_ ? days_ : copies_;
    // toInt gives 0 for empty or non-numeric text, so an empty field or "0" becomes
    // kDefaultKeepDays or kDefaultKeepCopies as soon as its rule is ticked.
    if (on && number->text().toInt() <= 0) {
        number->setText(QString::number(box == keep_days_ ? kDefaultKeepDays : kDefaultKeepCopies));
    }
}

void BackupFilesSettingsDialog::onOk() {
    BackupSettingsTexts texts;
    // When no button is checked, grouping keeps the BackupSettingsTexts default.
    for (int i = 0; i < 3; ++i) {
        if (grouping_[i]->isChecked()) texts.grouping = static_cast<uint8_t>(kOneFile + i);
    }
    texts.format = format_->text().toStdString();
    texts.date_time_subdirectory = subdirectory_->isChecked();
    // Keep-days wins if both were ticked, which retentionChanged keeps from happening.
    texts.retention = keep_days_->isChecked()     ? RetentionChoice::KeepDays
                      : keep_copies_->isChecked() ? RetentionChoice::KeepCopies
                                                  : RetentionChoice::None;
    // Both numbers are passed as typed, whether or not their rule is ticked.
    texts.days = days_->text().toStdString();
    texts.copies = copies_->text().toStdString();
    const auto result = checkBackupSettings(texts);
    // On failure the dialog stays open: the message is shown and focus goes to the field the
    // failure names.
    if (!result) {
        prompter_.warn(QString::fromStdString(result.failure().message));
        switch (result.failure().focus) {
            case BackupSettingsField::Format:
                format_->setFocus();
                break;
            case BackupSettingsField::KeepDays:
                days_->setFocus();
                break;
            case BackupSettingsField::KeepCopies:
                copies_->setFocus();
                break;
        }
        return;
    }
    // values_ is set only here, with the checked values, just before the dialog is accepted.
    values_ = result.value();
    accept();
}

}  // namespace keelvault::ui
