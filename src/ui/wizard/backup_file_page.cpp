/*
 * Edits a task's backup-to-file options: SQL or PHP file type, one same file or new files each
 * time, that file or folder, and the line ends. Outside View mode the constructor builds radio
 * buttons and fields; in View mode buildView builds three read-only fields instead and every edit
 * widget stays nullptr. load fills the widgets from task().backup_options, and chooseType and
 * chooseMode keep enabled states, extensions and default paths in step as the user clicks. accept
 * gathers the widgets into BackupFileTexts and checks them with checkBackupFilePage; it writes the
 * options only when that check passes, while openSettings writes its dialog's values as soon as
 * that dialog is accepted.
 */
#include "ui/wizard/backup_file_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/editing/backup_file_rules.h"
#include "core/editing/default_file_names.h"
#include "core/editing/view_texts.h"
#include "ui/dialogs/backup_files_settings_dialog.h"
#include "ui/prompter.h"
#include "ui/wizard/file_chooser.h"

namespace keelvault::ui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

BackupFileContent::BackupFileContent(PageContext& context, PageMode mode, QWidget* parent)
    : PageContent(context, mode, parent) {
    setObjectName(QStringLiteral("BackupFilePage"));
    // View mode returns here, so only the view fields exist; load and the other methods must test
    // mode() before touching an edit widget.
    if (mode == PageMode::View) {
        buildView();
        return;
    }
    // Radio buttons are auto-exclusive among siblings that share a parent, so the two type buttons
    // in this group box already exclude each other.
    auto* type_group = new QGroupBox(tr("File Type"), this);
    sql_ = new QRadioButton(tr("SQL File"), type_group);
    php_ = new QRadioButton(tr("PHP File"), type_group);
    auto* type_layout = new QHBoxLayout(type_group);
    type_layout->addWidget(sql_);
    type_layout->addWidget(php_);
    type_layout->addStretch();

    auto* mode_group = new QGroupBox(tr("Backup Type"), this);
    new_files_ = new QRadioButton(tr("Backup to the new file(s) each time"), mode_group);
    folder_ = new QLineEdit(mode_group);
    folder_button_ = new QPushButton(tr("&Folder..."), mode_group);
    settings_ = new QPushButton(tr("Settings..."), mode_group);
    same_file_ = new QRadioButton(tr("Backup to a same file each time"), mode_group);
    file_ = new QLineEdit(mode_group);
    browse_ = new QPushButton(tr("&Browse..."), mode_group);
    auto* grid = new QGridLayout(mode_group);
    // Row 0 holds the new-files radio across three columns, row 1 the folder field with its Folder
    // and Settings buttons, row 2 the same-file radio, and row 3 the file field with Browse;
    // column 0 stretches so the fields take the spare width.
    grid->addWidget(new_files_, 0, 0, 1, 3);
    grid->addWidget(folder_, 1, 0);
    grid->addWidget(folder_button_, 1, 1);
    grid->addWidget(settings_, 1, 2);
    grid->addWidget(same_file_, 2, 0, 1, 3);
    grid->addWidget(file_, 3, 0);
    grid->addWidget(browse_, 3, 1);
    grid->setColumnStretch(0, 1);
    // Each pair of radio buttons is its own choice.
    auto* modes = new QButtonGroup(this);
    modes->addButton(new_files_);
    modes->addButton(same_file_);

    unix_newlines_ = new QCheckBox(tr("Use the '\\n' instead of '\\r\\n' in the backup files"), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(type_group);
    layout->addWidget(mode_group);
    layout->addWidget(unix_newlines_);
    layout->addStretch();

    // clicked is emitted only by user action, not by setChecked, so the checks made in load never
    // reach these lambdas; load calls chooseMode itself for that reason.
    connect(sql_, &QRadioButton::clicked, this, [this] { chooseType(kFileTypeSql); });
    connect(php_, &QRadioButton::clicked, this, [this] { chooseType(kFileTypePhp); });
    connect(same_file_, &QRadioButton::clicked, this, [this] { chooseMode(kSameFileEachTime); });
    connect(new_files_, &QRadioButton::clicked, this, [this] { chooseMode(kNewFilesEachTime); });
    connect(browse_, &QPushButton::clicked, this, &BackupFileContent::browse);
    connect(folder_button_, &QPushButton::clicked, this, &BackupFileContent::chooseFolder);
    connect(settings_, &QPushButton::clicked, this, &BackupFileContent::openSettings);
}

void BackupFileContent::buildView() {
    file_type_view_ = new QLineEdit(this);
    backup_type_view_ = new QLineEdit(this);
    settings_view_ = new QPlainTextEdit(this);
    for (QLineEdit* e : {file_type_view_, backup_type_view_}) e->setReadOnly(true);
    settings_view_->setReadOnly(true);
    auto* form = new QFormLayout(this);
    form->addRow(tr("File Type:"), file_type_view_);
    form->addRow(tr("Backup Type:"), backup_type_view_);
    form->addRow(tr("Settings:"), settings_view_);
}

BackupFileType BackupFileContent::fileType() const {
    // Only a checked PHP button means PHP; anything else, including neither button checked, reads
    // as SQL.
    return php_->isChecked() ? kFileTypePhp : kFileTypeSql;
}

QString BackupFileContent::defaultFile() const {
    // Used by chooseMode to fill an empty file field; the name depends on the current type, so it
    // follows the checked radio at that moment.
    return qs(defaultBackupFile(context().options, task().name, fileType()));
}

QString BackupFileContent::defaultFolder() const {
    return qs(defaultBackupFolder(context().options, task().name));
}

void BackupFileContent::load() {
    if (mode() == PageMode::View) {
        const BackupFileViewText view = backupFileViewText(task().backup_options);
        file_type_view_->setText(qs(view.file_type));
        backup_type_view_->setText(qs(view.backup_type));
        settings_view_->setPlainText(qs(view.settings));
        return;
    }
    const BackupFileTexts texts = backupFilePageTexts(task().backup_options);
    // Exactly one type radio and one mode radio end up checked, whatever the stored flags hold.
    const bool php = texts.file_type == kFileTypePhp;
    (php ? php_ : sql_)->setChecked(true);
    // The stored line-end choice is shown even for PHP, where the box is only disabled; chooseType
    // is what clears it.
    unix_newlines_->setChecked(texts.unix_newlines);
    unix_newlines_->setEnabled(!php);
    file_->setText(qs(texts.file));
    folder_->setText(qs(texts.folder));
    const bool same = texts.file_mode == kSameFileEachTime;
    (same ? same_file_ : new_files_)->setChecked(true);
    // Also fills whichever path field the chosen mode uses with its default when the stored path
    // is empty.
    chooseMode(same ? kSameFileEachTime : kNewFilesEachTime);
}

void BackupFileContent::chooseType(BackupFileType type) {
    // Switching type rewrites only the extension of the typed file name through
    // withBackupFileExtension, so the rest of the path survives.
    file_->setText(qs(withBackupFileExtension(file_->text().toStdString(), type)));
    // PHP files never get the newline choice: the box is cleared and disabled, and switching back
    // to SQL enables it again without re-checking it.
    if (type == kFileTypePhp) unix_newlines_->setChecked(false);
    unix_newlines_->setEnabled(type != kFileTypePhp);
}

void BackupFileContent::chooseMode(BackupFileMode file_mode) {
    const bool same = file_mode == kSameFileEachTime;
    // Only the chosen mode's controls are enabled; the other field keeps its text, so switching
    // back restores what was there.
    file_->setEnabled(same);
    browse_->setEnabled(same);
    folder_->setEnabled(!same);
    folder_button_->setEnabled(!same);
    settings_->setEnabled(!same);
    // A default fills only an empty field, so a path the user typed is never overwritten.
    if (same && file_->text().isEmpty()) file_->setText(defaultFile());
    if (!same && folder_->text().isEmpty()) folder_->setText(defaultFolder());
}

void BackupFileContent::browse() {
    const bool php = fileType() == kFileTypePhp;
    // The filter and default suffix follow the checked type, and the current file text is offered
    // as the starting point.
    const QString chosen =
        context().chooser.saveFile(window(), php ? tr("PHP Files (*.php)") : tr("SQL Files (*.sql)"),
                                   php ? QStringLiteral("php") : QStringLiteral("sql"), file_->text());
    // An empty result means the dialog was cancelled, which leaves the field as it was.
    if (!chosen.isEmpty()) file_->setText(chosen);
}

void BackupFileContent::chooseFolder() {
    const QString chosen = context().chooser.folder(window(), tr("Please choose a directory:"), folder_->text());
    if (!chosen.isEmpty()) folder_->setText(chosen);
}

void BackupFileContent::openSettings() {
    BackupFilesSettingsDialog dialog(task().backup_options, prompter(), window());
    // Values are written only when the dialog is accepted on an editable page, and they go into
    // task().backup_options at once, before and apart from accept.
    if (prompter().runDialog(dialog) != QDialog::Accepted || !editable()) return;
    const BackupSettingsValues& v = dialog.values();
    CBackupOptions& options = task().backup_options;
    options.flags[kOptGrouping] = v.grouping;
    options.file_name_format = v.format;
    options.date_time_subdir = v.date_time_subdirectory;
    options.retention_kind = v.retention_kind;
    options.retention_limit = v.retention_limit;
}

bool BackupFileContent::accept() {
    BackupFileTexts texts;
    texts.file_type = fileType();
    texts.file_mode = same_file_->isChecked() ? kSameFileEachTime : kNewFilesEachTime;
    texts.file = file_->text().toStdString();
    texts.folder = folder_->text().toStdString();
    texts.unix_newlines = unix_newlines_->isChecked();
    // The result is either a failure carrying a message and the field to focus, or the checked
    // values.
    const auto result = checkBackupFilePage(texts);
    if (!result) {
        QWidget* focus = nullptr;
        // The failure names a field, not a widget; this maps it to the widget that takes focus
        // when the page refuses.
        switch (result.failure().focus) {
            case BackupFileField::FileEdit:
                focus = file_;
                break;
            case BackupFileField::BrowseButton:
                focus = browse_;
                break;
            case BackupFileField::FolderEdit:
                focus = folder_;
                break;
            case BackupFileField::FolderButton:
                focus = folder_button_;
                break;
        }
        return refuseWith(result.failure().message, focus);
    }
    // Only this success path writes the options, so a refused page leaves task().backup_options
    // untouched.
    const BackupFileValues& v = result.value();
    CBackupOptions& options = task().backup_options;
    options.flags[kOptFileType] = v.file_type;
    options.flags[kOptFileMode] = v.file_mode;
    options.same_file_path = v.same_file_path;
    options.backup_directory = v.backup_directory;
    options.unix_newlines = v.unix_newlines;
    return true;
}

}  // namespace keelvault::ui
