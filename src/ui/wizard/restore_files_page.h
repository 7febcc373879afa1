/*
 * Declares the restore-files page. files_ is the working list, and the tree is redrawn from it
 * with a selection given by row indexes. The accessors expose each widget and the working list.
 */
#pragma once

#include "ui/wizard/page_content.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace keelvault::ui {

// "Backup Files" ("SQL Files" on the sheets): the ordered SQL and gzip files
// a restore replays, and the two continue-on-error boxes.
class RestoreFilesContent : public PageContent {
    Q_OBJECT
public:
    RestoreFilesContent(PageContext& context, PageMode mode, QWidget* parent = nullptr);

    QString title() const override;
    QTreeWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* removeAllButton() const { return remove_all_; }
    QPushButton* moveUpButton() const { return up_; }
    QPushButton* moveDownButton() const { return down_; }
    QCheckBox* sqlErrorBox() const { return sql_error_; }
    QCheckBox* fileErrorBox() const { return file_error_; }
    const std::vector<CRestoreFile>& files() const { return files_; }

protected:
    void load() override;
    bool accept() override;

private:
    // Rebuilds the tree from files_ and selects the given rows, skipping any out of range.
    void showFiles(const std::vector<int>& selected);
    // Indexes of the selected tree rows in ascending order.
    std::vector<int> selectedRows() const;
    void add();
    void remove(bool all);
    // Moves the selection one step, upward when up is true.
    void move(bool up);

    // Working copy of the task's restore files; each change rebuilds the tree from it.
    std::vector<CRestoreFile> files_;
    QTreeWidget* list_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* remove_all_;
    QPushButton* up_;
    QPushButton* down_;
    QCheckBox* sql_error_;
    QCheckBox* file_error_;
};

}  // namespace keelvault::ui
