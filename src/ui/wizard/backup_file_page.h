/*
 * Declares the backup-to-file page, whose widgets are built in one of two sets by the constructor:
 * edit controls outside View mode, read-only text fields in View mode. The public accessors hand
 * out those widgets, and the pointers of the set not built stay nullptr.
 */
#pragma once

#include "ui/wizard/page_content.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace keelvault::ui {

// "Backup to SQL/PHP files": the file type, one same file or new files each
// time, the file or folder, and the line ends. The view form shows the
// settings as text.
class BackupFileContent : public PageContent {
    Q_OBJECT
public:
    // mode picks the widget set for the page's whole life; it cannot change after construction.
    BackupFileContent(PageContext& context, PageMode mode, QWidget* parent = nullptr);

    QString title() const override { return tr("Backup to SQL/PHP files"); }

    // Each accessor returns nullptr when its widget belongs to the set the page's mode did not
    // build.
    QRadioButton* sqlButton() const { return sql_; }
    QRadioButton* phpButton() const { return php_; }
    QRadioButton* newFilesButton() const { return new_files_; }
    QRadioButton* sameFileButton() const { return same_file_; }
    QLineEdit* folderField() const { return folder_; }
    QLineEdit* fileField() const { return file_; }
    QPushButton* folderButton() const { return folder_button_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* settingsButton() const { return settings_; }
    QCheckBox* unixNewlinesBox() const { return unix_newlines_; }
    QLineEdit* fileTypeView() const { return file_type_view_; }
    QLineEdit* backupTypeView() const { return backup_type_view_; }
    QPlainTextEdit* settingsView() const { return settings_view_; }

protected:
    void load() override;
    bool accept() override;

private:
    void buildView();
    // Invoked from the radios' clicked signals to keep the extension and newline box in step with
    // the type.
    void chooseType(BackupFileType type);
    void chooseMode(BackupFileMode mode);
    BackupFileType fileType() const;
    QString defaultFile() const;
    QString defaultFolder() const;
    void browse();
    void chooseFolder();
    void openSettings();

    // Edit widgets, built only outside View mode.
    QRadioButton* sql_ = nullptr;
    QRadioButton* php_ = nullptr;
    QRadioButton* new_files_ = nullptr;
    QRadioButton* same_file_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QLineEdit* file_ = nullptr;
    QPushButton* folder_button_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* settings_ = nullptr;
    QCheckBox* unix_newlines_ = nullptr;
    // View widgets, built only in View mode and filled by load.
    QLineEdit* file_type_view_ = nullptr;
    QLineEdit* backup_type_view_ = nullptr;
    QPlainTextEdit* settings_view_ = nullptr;
};

}  // namespace keelvault::ui
