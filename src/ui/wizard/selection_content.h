#pragma once

#include <optional>
#include <string>

#include "core/editing/server_catalogue.h"
#include "ui/wizard/page_content.h"

class QCheckBox;
class QPushButton;

namespace keelvault::ui {

// What the pages that choose the source's databases or its tables share: the
// Structure, Records and newly-created tables boxes, the Refresh, Select All
// and Advanced Settings buttons, and the catalogue they list, shown afresh
// whenever the wizard's source page has loaded a new one.
class SelectionContent : public PageContent {
    Q_OBJECT
public:
    void leaveBack() override;

    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* selectAllButton() const { return select_all_; }
    QPushButton* advancedButton() const { return advanced_; }
    QCheckBox* structureBox() const { return structure_; }
    QCheckBox* recordsBox() const { return records_; }
    QCheckBox* newTablesBox() const { return new_tables_; }

protected:
    using PageContent::PageContent;

    // Made after the page's own list, so the tab order follows the page.
    void createSharedWidgets(const QString& new_tables_text);

    void reenter() override;
    virtual void showOptions(const CBackupOptions& options);
    virtual void showCatalogue(const ServerCatalogue& catalogue) = 0;
    // After Refresh: the fresh catalogue with the choices shown so far kept
    // for what still exists.
    virtual void showRefreshed(const ServerCatalogue& catalogue) = 0;
    // Loads the catalogue afresh from the source; nothing after a reported failure.
    virtual std::optional<ServerCatalogue> loadCatalogue() = 0;
    virtual QString refreshQuestion() const = 0;
    // After the checks passed: a wizard asks `question`, when there is one,
    // and then the boxes go into the backup options. False when declined.
    bool confirmAndStoreBoxes(const std::string& question);

    bool new_tables_set_by_user_ = false;
    QPushButton* refresh_ = nullptr;
    QPushButton* select_all_ = nullptr;
    QPushButton* advanced_ = nullptr;
    QCheckBox* structure_ = nullptr;
    QCheckBox* records_ = nullptr;
    QCheckBox* new_tables_ = nullptr;

private:
    void refresh();

    int shown_generation_ = -1;
};

}  // namespace keelvault::ui
