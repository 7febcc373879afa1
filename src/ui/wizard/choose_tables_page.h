#pragma once

#include "ui/wizard/selection_content.h"

class QListWidget;
class QPushButton;

namespace keelvault::ui {

// "Source Tables": the tables of the source database, chosen by selecting
// list lines; they become the task's single database entry.
class ChooseTablesContent : public SelectionContent {
    Q_OBJECT
public:
    ChooseTablesContent(PageContext& context, PageMode mode, QWidget* parent = nullptr);

    QString title() const override { return tr("Source Tables"); }

    QListWidget* list() const { return list_; }
    QPushButton* deselectAllButton() const { return deselect_all_; }
    QPushButton* invertButton() const { return invert_; }

protected:
    void load() override;
    bool accept() override;
    void showCatalogue(const ServerCatalogue& catalogue) override { showTables(catalogue.tables, true); }
    void showRefreshed(const ServerCatalogue& catalogue) override;
    std::optional<ServerCatalogue> loadCatalogue() override;
    QString refreshQuestion() const override;

private:
    // `afresh` as for the databases tree.
    void showTables(const std::vector<CTableItem>& tables, bool afresh);
    // The listed tables with their selection.
    std::vector<CTableItem> listedTables() const;
    // A new task: the newly-created box follows the selection until the user sets it.
    void followSelection();

    std::vector<CTableItem> shown_;
    QListWidget* list_;
    QPushButton* deselect_all_;
    QPushButton* invert_;
};

}  // namespace keelvault::ui
