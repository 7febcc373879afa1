/*
 * Holds the behaviour that the database and table selection pages share. createSharedWidgets
 * builds the shared buttons and boxes and connects them. reenter shows the options and catalogue
 * again only when the cache generation has moved on. refresh reloads the catalogue and records the
 * new generation. confirmAndStoreBoxes writes the boxes back into the task's backup options.
 */
#include "ui/wizard/selection_content.h"

#include <QCheckBox>
#include <QPushButton>

#include "core/editing/new_task_defaults.h"
#include "ui/dialogs/advanced_settings_dialog.h"
#include "ui/prompter.h"

namespace keelvault::ui {

void SelectionContent::createSharedWidgets(const QString& new_tables_text) {
    refresh_ = new QPushButton(tr("&Refresh"), this);
    select_all_ = new QPushButton(tr("Select All"), this);
    advanced_ = new QPushButton(tr("Advanced Settings..."), this);
    structure_ = new QCheckBox(tr("Structure"), this);
    records_ = new QCheckBox(tr("Records"), this);
    new_tables_ = new QCheckBox(new_tables_text, this);

    // Advanced Settings stays: read-only, it shows the boxes.
    if (!editable()) {
        for (QWidget* w : std::initializer_list<QWidget*>{refresh_, select_all_, structure_, records_, new_tables_}) {
            w->setEnabled(false);
        }
    }
    connect(refresh_, &QPushButton::clicked, this, &SelectionContent::refresh);
    if (mode() == PageMode::Wizard) {
        // clicked() comes from the user only, never from setChecked().
        connect(new_tables_, &QCheckBox::clicked, this, [this] { new_tables_set_by_user_ = true; });
    }
    // The dialog works on the task's backup_options itself, so what it changes goes straight into
    // the working record.
    connect(advanced_, &QPushButton::clicked, this,
            [this] { openAdvancedSettings(task().backup_options, editable(), prompter(), window()); });
}

void SelectionContent::showOptions(const CBackupOptions& options) {
    structure_->setChecked(options.structure());
    records_->setChecked(options.records());
    new_tables_->setChecked(options.newTables());
}

void SelectionContent::reenter() {
    // shown_generation_ starts at -1. On the first wizard entry, with a cache generation of, say,
    // 0, the two differ, so the options and catalogue are shown and 0 is recorded. Coming back
    // without a new load returns early and keeps the user's choices.
    if (mode() != PageMode::Wizard || shown_generation_ == context().cache.generation) return;
    shown_generation_ = context().cache.generation;
    showOptions(task().backup_options);
    showCatalogue(context().cache.catalogue);
}

bool SelectionContent::confirmAndStoreBoxes(const std::string& question) {
    // The question is asked only in a wizard and only when it is non-empty. Declining returns
    // before anything is stored, so the options stay as they were.
    if (mode() == PageMode::Wizard && !question.empty() && !prompter().confirm(QString::fromStdString(question))) {
        return false;
    }
    CBackupOptions& options = task().backup_options;
    options.flags[kOptStructure] = structure_->isChecked();
    options.flags[kOptRecords] = records_->isChecked();
    // A disabled box is stored as false even when it is checked.
    options.flags[kOptNewTables] = new_tables_->isEnabled() && new_tables_->isChecked();
    return true;
}

void SelectionContent::leaveBack() {
    // Going back resets the options to the defaults for the task type, which drops this page's
    // choices.
    if (mode() == PageMode::Wizard) task().backup_options = newBackupOptions(task().task_type);
}

void SelectionContent::refresh() {
    if (!prompter().confirm(refreshQuestion())) return;
    auto catalogue = loadCatalogue();
    // After a failed load the view is emptied, but the cache and shown_generation_ stay as they
    // were.
    if (!catalogue) {
        showCatalogue({});
        return;
    }
    context().cache.replace(std::move(*catalogue));
    // Recording the generation here means the next reenter sees nothing new, so it does not
    // overwrite the view that showRefreshed keeps the choices in.
    shown_generation_ = context().cache.generation;
    showRefreshed(context().cache.catalogue);
}

}  // namespace keelvault::ui
