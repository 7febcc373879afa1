/*
 * Builds the dialog of dump options: twenty-two check boxes, the first six in the source group and
 * the rest in the destination group, each tied to one flag of the backup options through
 * optionIndexes. The constructor fills the boxes from a stored copy of the given options through
 * show. options() writes the boxes back into a fresh copy of that copy, and box() finds a box by
 * its flag index. openAdvancedSettings runs the dialog through the prompter and copies the result
 * back only when it was accepted and editable.
 */
#include "ui/dialogs/advanced_settings_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/editing/new_task_defaults.h"
#include "ui/platform/help.h"
#include "ui/prompter.h"

namespace keelvault::ui {

namespace {

// Box positions below this go into the source group: position 5 ("Flush MySQL log files...") is
// the last source box, and position 6 ("Add CREATE DATABASE...") is the first destination box.
constexpr int kSourceOptions = 6;

// Captions by box position; the caption at position i must describe the flag at
// optionIndexes()[i], so both lists change together.
const char* const kCaptions[kAdvancedOptionCount] = {
    "Consistent snapshot",
    "Lock tables before starting",
    "Flush tables before starting",
    "Quote names within '`' characters",
    "Set connection character set",
    "Flush MySQL log files before starting",
    "Add CREATE DATABASE statement",
    "Add LOCK TABLES statement",
    "Add DROP TABLE statement",
    "Add DELETE all records statement",
    "Add SET NAMES default_character_set",
    "Use complete INSERT statements",
    "Use INSERT DELAYED statements",
    "Use multiple-row INSERT syntax",
    "Use REPLACE instead of INSERT statements",
    "Use INSERT IGNORE statements",
    "Add SET AUTOCOMMIT (InnoDB)",
    "Add SET FOREIGN_KEY_CHECKS (InnoDB)",
    "Add SET UNIQUE_CHECKS (InnoDB)",
    "Add SET SQL_NOTES",
    "Allow creation of column names that are keywords",
    "Surround the INSERT statements with ALTER TABLE table_name DISABLE KEYS",
};

}  // namespace

const std::array<int, kAdvancedOptionCount>& AdvancedSettingsDialog::optionIndexes() {
    // Built once, on the first call; maps a box position to its index in the flags of
    // CBackupOptions.
    static const std::array<int, kAdvancedOptionCount> kIndexes = {
        kOptConsistentSnapshot, kOptLockTables,     kOptFlushTables,      kOptQuoteNames,   kOptSetCharset,
        kOptFlushLogs,          kOptCreateDatabase, kOptAddLockTables,    kOptDropTable,    kOptDeleteRecords,
        kOptSetNames,           kOptCompleteInsert, kOptInsertDelayed,    kOptMultipleRows, kOptReplace,
        kOptInsertIgnore,       kOptAutocommit,     kOptForeignKeyChecks, kOptUniqueChecks, kOptSqlNotes,
        kOptKeywordColumns,     kOptDisableKeys};
    return kIndexes;
}

AdvancedSettingsDialog::AdvancedSettingsDialog(const CBackupOptions& options, bool view, Prompter& prompter,
                                               QWidget* parent)
    : QDialog(parent), options_(options) {
    setObjectName(QStringLiteral("AdvancedSettingsDialog"));
    setWindowTitle(tr("Advanced Settings"));
    auto* source = new QGroupBox(tr("Source Settings (Source Server)"), this);
    auto* destination = new QGroupBox(tr("Destination Settings (Destination Server or File)"), this);
    auto* source_layout = new QVBoxLayout(source);
    auto* destination_layout = new QVBoxLayout(destination);
    for (int i = 0; i < kAdvancedOptionCount; ++i) {
        auto* box = new QCheckBox(tr(kCaptions[i]), i < kSourceOptions ? source : destination);
        (i < kSourceOptions ? source_layout : destination_layout)->addWidget(box);
        box->setEnabled(!view);
        boxes_[static_cast<size_t>(i)] = box;
    }
    source_layout->addStretch();
    auto* groups = new QHBoxLayout;
    groups->addWidget(source);
    // Stretch factor 1 lets the destination group take the extra width, while the source group
    // keeps its natural size.
    groups->addWidget(destination, 1);

    auto* buttons = new QHBoxLayout;
    if (view) {
        auto* close = new QPushButton(tr("&Close"), this);
        buttons->addStretch();
        buttons->addWidget(close);
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
    } else {
        reset_ = new QPushButton(tr("Reset to default"), this);
        auto* help = new QPushButton(tr("&Help"), this);
        auto* ok = new QPushButton(tr("O&K"), this);
        auto* cancel = new QPushButton(tr("&Cancel"), this);
        ok->setDefault(true);
        buttons->addWidget(reset_);
        buttons->addWidget(help);
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        connect(reset_, &QPushButton::clicked, this, [this] {
            // The dialog serves the backup and copy types alike: their defaults are the same.
            show(newBackupOptions(kTypeBackupToFiles));
        });
        connect(help, &QPushButton::clicked, this,
                [&prompter] { prompter.openUrl(helpTopicUrl(QStringLiteral("taskwizard/backupsettings.html"))); });
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    // Fills the boxes from the stored copy; Reset later refills them from fresh defaults without
    // touching that copy.
    show(options_);
}

void AdvancedSettingsDialog::show(const CBackupOptions& options) {
    // A flag counts as set when it is nonzero, so any nonzero value ticks its box.
    for (size_t i = 0; i < kAdvancedOptionCount; ++i) boxes_[i]->setChecked(options.flag(optionIndexes()[i]) != 0);
}

CBackupOptions AdvancedSettingsDialog::options() const {
    // Starting from the stored copy keeps every field and flag the dialog does not show; only the
    // twenty-two mapped flags are rewritten, as 1 or 0.
    CBackupOptions options = options_;
    for (size_t i = 0; i < kAdvancedOptionCount; ++i) {
        options.flags[static_cast<size_t>(optionIndexes()[i])] = boxes_[i]->isChecked() ? 1 : 0;
    }
    return options;
}

QCheckBox* AdvancedSettingsDialog::box(int option_index) const {
    for (size_t i = 0; i < kAdvancedOptionCount; ++i) {
        // Linear search over the mapping; a flag index with no box gives nullptr.
        if (optionIndexes()[i] == option_index) return boxes_[i];
    }
    return nullptr;
}

}  // namespace keelvault::ui

namespace keelvault::ui {

void openAdvancedSettings(CBackupOptions& options, bool editable, Prompter& prompter, QWidget* parent) {
    AdvancedSettingsDialog dialog(options, !editable, prompter, parent);
    // In view mode the only button rejects, and the editable check also guards the copy, so the
    // caller's options change only on O&K of an editable page.
    if (prompter.runDialog(dialog) == QDialog::Accepted && editable) options = dialog.options();
}

}  // namespace keelvault::ui
