/*
 * Lists one database's tables in a multi-selection list where a selected row is a chosen table;
 * read-only pages allow no selection and show chosen tables in bold. showTables keeps the records
 * in shown_, and listedTables lays the selection back onto a copy by position. In wizard mode
 * followSelection sets the newly-created-tables box from whether every table is selected, until
 * the user has set it. accept validates with checkChooseTables, asks for confirmation, and stores
 * the result as the task's only database.
 */
#include "ui/wizard/choose_tables_page.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/editing/database_selection_rules.h"
#include "core/editing/new_task_defaults.h"
#include "core/editing/view_texts.h"
#include "ui/icons.h"
#include "ui/prompter.h"
#include "ui/wizard/server_requests.h"

namespace keelvault::ui {

ChooseTablesContent::ChooseTablesContent(PageContext& context, PageMode mode, QWidget* parent)
    : SelectionContent(context, mode, parent) {
    setObjectName(QStringLiteral("ChooseTablesPage"));
    list_ = new QListWidget(this);
    // With no selection allowed, a read-only list marks its chosen tables by font instead.
    list_->setSelectionMode(editable() ? QAbstractItemView::MultiSelection : QAbstractItemView::NoSelection);
    createSharedWidgets(tr("Backup all newly-created tables in the source database"));
    deselect_all_ = new QPushButton(tr("Deselect All"), this);
    invert_ = new QPushButton(tr("Invert"), this);
    // Tabbing goes down the buttons as they stand.
    setTabOrder(select_all_, deselect_all_);
    setTabOrder(deselect_all_, invert_);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {refresh_, select_all_, deselect_all_, invert_, advanced_}) buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(list_, 1);
    top->addLayout(buttons);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(structure_);
    boxes->addWidget(records_);
    boxes->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(boxes);
    layout->addWidget(new_tables_);

    if (!editable()) {
        deselect_all_->setEnabled(false);
        invert_->setEnabled(false);
    }
    // Select all and Deselect all use the list's own slots; each action changes the selection and
    // so, in the wizard, triggers followSelection.
    connect(select_all_, &QPushButton::clicked, list_, &QListWidget::selectAll);
    connect(deselect_all_, &QPushButton::clicked, list_, &QListWidget::clearSelection);
    connect(invert_, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < list_->count(); ++i) list_->item(i)->setSelected(!list_->item(i)->isSelected());
    });
    if (mode == PageMode::Wizard) {
        connect(list_, &QListWidget::itemSelectionChanged, this, &ChooseTablesContent::followSelection);
    }
}

void ChooseTablesContent::showTables(const std::vector<CTableItem>& tables, bool afresh) {
    shown_ = tables;
    QSignalBlocker quiet(list_);  // one follow after the list is built
    list_->clear();
    for (const CTableItem& table : tables) {
        auto* item = new QListWidgetItem(tableKindIcon(table.kind),
                                         QString::fromStdString(tableItemText(table.table, table.kind)), list_);
        if (editable()) {
            // Any non-zero selected value counts as chosen.
            item->setSelected(table.selected != 0);
        } else if (table.selected) {
            // Read-only: the chosen tables stand out without a selection.
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    }
    quiet.unblock();
    // A fresh list lets the box follow the selection again; a refresh keeps what the user set.
    if (afresh) new_tables_set_by_user_ = false;
    if (mode() == PageMode::Wizard) followSelection();
}

std::vector<CTableItem> ChooseTablesContent::listedTables() const {
    std::vector<CTableItem> tables = shown_;
    for (int i = 0; i < list_->count() && i < static_cast<int>(tables.size()); ++i) {
        // The selection is written back as kTableChosen or 0 onto a copy of shown_, pairing rows
        // and records by position.
        tables[static_cast<size_t>(i)].selected = list_->item(i)->isSelected() ? kTableChosen : 0;
    }
    return tables;
}

void ChooseTablesContent::showRefreshed(const ServerCatalogue& catalogue) {
    const bool new_tables = new_tables_->isEnabled() && new_tables_->isChecked();
    // The refreshed list merges the current choices with the catalogue's tables, using the
    // new-tables box only when enabled and checked.
    showTables(refreshedTables(listedTables(), catalogue.tables, new_tables), false);
}

void ChooseTablesContent::followSelection() {
    // Once new_tables_set_by_user_ is set, the box is left exactly as it is.
    if (new_tables_set_by_user_) return;
    // Every listed table selected is the whole database.
    CDatabaseItem database;
    // Example: five rows with all five selected reads as the whole database; four of five, or an
    // empty list, reads as some tables.
    database.selected =
        list_->count() > 0 && list_->selectedItems().size() == list_->count() ? kWholeDatabase : kSomeTables;
    new_tables_->setChecked(newSelectionFlags(task().task_type, {database}, false).new_tables);
}

void ChooseTablesContent::load() {
    showOptions(task().backup_options);
    if (mode() == PageMode::Wizard) return;
    // With no stored database the list is empty; otherwise it shows the first database's tables.
    showTables(task().databases.empty() ? std::vector<CTableItem>{} : task().databases.front().tables, true);
}

bool ChooseTablesContent::accept() {
    ChooseTablesTexts texts;
    texts.structure = structure_->isChecked();
    texts.records = records_->isChecked();
    texts.new_tables = new_tables_->isChecked();
    texts.source_database = task().source.database;
    texts.tables = listedTables();
    const auto result = checkChooseTables(texts);
    if (!result) {
        QWidget* focus = result.failure().focus == SelectionField::StructureRecords ? static_cast<QWidget*>(structure_)
                                                                                    : static_cast<QWidget*>(list_);
        return refuseWith(result.failure().message, focus);
    }
    if (!confirmAndStoreBoxes(result.value().question)) return false;
    // The task keeps just this one database, replacing any others it had.
    task().databases = {result.value().database};
    return true;
}

std::optional<ServerCatalogue> ChooseTablesContent::loadCatalogue() {
    // Loads only the tables of the source's database; the helper reports failures itself.
    return loadDatabaseTablesOrReport(task().source, task().source.database, prompter(), window());
}

QString ChooseTablesContent::refreshQuestion() const {
    return tr("Do you want to refresh the tables on the source database now?");
}

}  // namespace keelvault::ui
