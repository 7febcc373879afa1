/*
 * Shows the server's databases as a three-state check tree with each database's tables as
 * children, and maps check states to and from selection codes. In the wizard, load shows only the
 * option boxes and the tree comes from the server catalogue through showCatalogue; other modes
 * build it from task().databases. shown_ keeps the records behind the items, and readTree lays the
 * current check states back onto a copy by position. In wizard mode followSelection sets the
 * newly-created boxes from the checked databases until the user clicks them, and accept validates,
 * asks for confirmation and then stores.
 */
#include "ui/wizard/choose_databases_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/editing/database_selection_rules.h"
#include "core/editing/new_task_defaults.h"
#include "core/editing/view_texts.h"
#include "ui/icons.h"
#include "ui/prompter.h"
#include "ui/wizard/server_requests.h"

namespace keelvault::ui {

namespace {

Qt::CheckState checkStateOf(uint8_t selection) {
    // kNotSelected is Unchecked, kSomeTables is partly checked, and any other value is Checked.
    return selection == kNotSelected ? Qt::Unchecked : selection == kSomeTables ? Qt::PartiallyChecked : Qt::Checked;
}

// Tables are read the same way: a checked table is chosen.
static_assert(kWholeDatabase == kTableChosen);
uint8_t selectionOf(Qt::CheckState state) {
    // Partly checked reads as kSomeTables, and checked as kWholeDatabase, which for a table is the
    // same chosen value.
    return state == Qt::Unchecked ? kNotSelected : state == Qt::PartiallyChecked ? kSomeTables : kWholeDatabase;
}

}  // namespace

ChooseDatabasesContent::ChooseDatabasesContent(PageContext& context, PageMode mode, QWidget* parent)
    : SelectionContent(context, mode, parent) {
    setObjectName(QStringLiteral("ChooseDatabasesPage"));
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setUniformRowHeights(true);
    createSharedWidgets(tr("Backup all newly-created tables in all chosen databases"));
    new_databases_ = new QCheckBox(tr("Backup all newly-created databases on the MySQL server"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(structure_);
    buttons->addWidget(records_);
    buttons->addStretch();
    buttons->addWidget(refresh_);
    buttons->addWidget(select_all_);
    buttons->addWidget(advanced_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(buttons);
    layout->addWidget(new_tables_);
    layout->addWidget(new_databases_);

    // Restoring from a server hides and disables both newly-created boxes, and the disabled state
    // makes showRefreshed and accept treat them as off.
    if (context.task.task_type == kTypeRestoreFromServer) {
        new_tables_->setEnabled(false);
        new_tables_->hide();
        new_databases_->setEnabled(false);
        new_databases_->hide();
    }
    if (!editable()) new_databases_->setEnabled(false);
    connect(select_all_, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < tree_->topLevelItemCount(); ++i) tree_->topLevelItem(i)->setCheckState(0, Qt::Checked);
    });
    if (mode == PageMode::Wizard) {
        connect(tree_, &QTreeWidget::itemChanged, this, &ChooseDatabasesContent::followSelection);
        // Once the user clicks the box, followSelection stops setting it until startFollowing
        // clears the mark.
        connect(new_databases_, &QCheckBox::clicked, this, [this] { new_databases_set_by_user_ = true; });
    }
}

void ChooseDatabasesContent::showOptions(const CBackupOptions& options) {
    SelectionContent::showOptions(options);
    new_databases_->setChecked(options.newDatabases());
}

void ChooseDatabasesContent::showTree(const std::vector<CDatabaseItem>& databases, bool afresh) {
    // Stored before the items are built, so readTree can pair each item with its record by
    // position.
    shown_ = databases;
    // One follow after the whole tree is built, not one per item.
    QSignalBlocker quiet(tree_);
    tree_->clear();
    // Read-only items can't be checked by the user and have no auto-tristate, so parents and
    // children don't drive each other and each state below must be set by hand.
    const Qt::ItemFlags flags =
        editable() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate
                   : Qt::ItemIsEnabled;
    for (const CDatabaseItem& database : databases) {
        auto* top = new QTreeWidgetItem(tree_, {QString::fromStdString(database.name)});
        top->setIcon(0, uiIcon(QStringLiteral("database")));
        top->setFlags(flags);
        top->setCheckState(0, Qt::Unchecked);
        for (const CTableItem& table : database.tables) {
            auto* child = new QTreeWidgetItem(top, {QString::fromStdString(tableItemText(table.table, table.kind))});
            child->setIcon(0, tableKindIcon(table.kind));
            child->setFlags(flags);
            child->setCheckState(0, Qt::Unchecked);
        }
        // Children first, so an auto-tristate parent takes what they say; a
        // whole database then checks all of them.
        if (database.selected == kSomeTables) {
            for (int i = 0; i < top->childCount(); ++i) {
                // Indexing tables by child position holds because one child was added per table,
                // in order, just above.
                top->child(i)->setCheckState(
                    0, database.tables[static_cast<size_t>(i)].selected ? Qt::Checked : Qt::Unchecked);
            }
            if (!editable()) top->setCheckState(0, Qt::PartiallyChecked);
        } else {
            // On an editable item a checked or unchecked parent pushes its state to every child
            // through auto-tristate.
            top->setCheckState(0, checkStateOf(database.selected));
            if (!editable()) {
                for (int i = 0; i < top->childCount(); ++i) {
                    top->child(i)->setCheckState(
                        0, database.tables[static_cast<size_t>(i)].selected ? Qt::Checked : Qt::Unchecked);
                }
            }
        }
    }
    quiet.unblock();
    if (mode() != PageMode::Wizard) return;
    // A tree built afresh resets the user marks; a refreshed tree keeps them, so boxes the user
    // set stay as set.
    if (afresh) {
        startFollowing();
    } else {
        followSelection();
    }
}

void ChooseDatabasesContent::showRefreshed(const ServerCatalogue& catalogue) {
    // A box counts only when enabled and checked, so hidden boxes never widen the refreshed
    // selection.
    const bool new_tables = new_tables_->isEnabled() && new_tables_->isChecked();
    const bool new_databases = new_databases_->isEnabled() && new_databases_->isChecked();
    showTree(refreshedDatabases(readTree(), catalogue.databases, new_tables, new_databases), false);
}

std::vector<CDatabaseItem> ChooseDatabasesContent::readTree() const {
    std::vector<CDatabaseItem> tree = shown_;
    // Both bounds guard against the item count and shown_ differing; items or records beyond the
    // shorter side are left out.
    for (int i = 0; i < tree_->topLevelItemCount() && i < static_cast<int>(tree.size()); ++i) {
        QTreeWidgetItem* top = tree_->topLevelItem(i);
        CDatabaseItem& database = tree[static_cast<size_t>(i)];
        database.selected = selectionOf(top->checkState(0));
        for (int j = 0; j < top->childCount() && j < static_cast<int>(database.tables.size()); ++j) {
            database.tables[static_cast<size_t>(j)].selected = selectionOf(top->child(j)->checkState(0));
        }
    }
    return tree;
}

void ChooseDatabasesContent::followSelection() {
    // Only the databases' own check states matter, so a large tree costs little per click.
    std::vector<CDatabaseItem> databases(static_cast<size_t>(tree_->topLevelItemCount()));
    for (size_t i = 0; i < databases.size(); ++i) {
        databases[i].selected = selectionOf(tree_->topLevelItem(static_cast<int>(i))->checkState(0));
    }
    // The tree lists every database of the server.
    const NewSelectionFlags flags = newSelectionFlags(task().task_type, databases, true);
    if (!new_tables_set_by_user_) new_tables_->setChecked(flags.new_tables);
    if (!new_databases_set_by_user_) new_databases_->setChecked(flags.new_databases);
}

void ChooseDatabasesContent::startFollowing() {
    new_tables_set_by_user_ = false;
    new_databases_set_by_user_ = false;
    followSelection();
}

void ChooseDatabasesContent::load() {
    showOptions(task().backup_options);
    if (mode() == PageMode::Wizard) return;  // reenter() builds from the catalogue
    showTree(task().databases, true);
}

bool ChooseDatabasesContent::accept() {
    ChooseDatabasesTexts texts;
    texts.structure = structure_->isChecked();
    texts.records = records_->isChecked();
    // A disabled box counts as off, whatever its check mark.
    texts.new_databases = new_databases_->isEnabled() && new_databases_->isChecked();
    texts.tree = readTree();
    const auto result = checkChooseDatabases(texts);
    if (!result) {
        // A failure on the selection focuses the tree; any other field focuses the structure box.
        QWidget* focus = result.failure().focus == SelectionField::Selection ? static_cast<QWidget*>(tree_)
                                                                             : static_cast<QWidget*>(structure_);
        return refuseWith(result.failure().message, focus);
    }
    // If the question is refused the page stays and neither the flag nor the databases are stored.
    if (!confirmAndStoreBoxes(result.value().question)) return false;
    task().backup_options.flags[kOptNewDatabases] = texts.new_databases;
    task().databases = result.value().databases;
    return true;
}

std::optional<ServerCatalogue> ChooseDatabasesContent::loadCatalogue() {
    // Database entries come from task().source; the helper reports any failure and then yields no
    // catalogue.
    return loadCatalogueOrReport(task().source, CatalogueShape::DatabaseEntries, prompter(), window());
}

QString ChooseDatabasesContent::refreshQuestion() const {
    return tr("Do you want to refresh the databases and tables on the source MySQL server now?");
}

}  // namespace keelvault::ui
