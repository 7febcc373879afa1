#pragma once

#include "ui/wizard/selection_content.h"

class QCheckBox;
class QTreeWidget;

namespace keelvault::ui {

// "Databases and Tables": a three-state check tree of databases and their
// tables, with the structure/records and newly-created boxes.
class ChooseDatabasesContent : public SelectionContent {
    Q_OBJECT
public:
    ChooseDatabasesContent(PageContext& context, PageMode mode, QWidget* parent = nullptr);

    QString title() const override { return tr("Databases and Tables"); }

    QTreeWidget* tree() const { return tree_; }
    QCheckBox* newDatabasesBox() const { return new_databases_; }

protected:
    void load() override;
    bool accept() override;
    void showOptions(const CBackupOptions& options) override;
    void showCatalogue(const ServerCatalogue& catalogue) override { showTree(catalogue.databases, true); }
    void showRefreshed(const ServerCatalogue& catalogue) override;
    std::optional<ServerCatalogue> loadCatalogue() override;
    QString refreshQuestion() const override;

private:
    // `afresh`: a wizard's newly-created boxes follow the new tree again,
    // forgetting what the user set.
    void showTree(const std::vector<CDatabaseItem>& databases, bool afresh);
    std::vector<CDatabaseItem> readTree() const;
    // A new task: the newly-created boxes follow the tree until the user sets them.
    void followSelection();
    void startFollowing();

    std::vector<CDatabaseItem> shown_;  // what the tree items stand for
    QTreeWidget* tree_;
    QCheckBox* new_databases_;
    bool new_databases_set_by_user_ = false;
};

}  // namespace keelvault::ui
