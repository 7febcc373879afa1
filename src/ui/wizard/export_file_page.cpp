/*
 * Builds the export-file page in one of two shapes. View mode shows the type and directory in
 * read-only line edits. The other modes have a format combo, a Folder button and a sample file
 * name. Both shapes share the CSV/TEXT separator group. chooseType() fills the separators from
 * exportTypeDefaults(), and load() reads the task's export_options through exportTexts(). accept()
 * collects every field into an ExportTexts and passes it to checkExportPage(). It then either
 * stores the resulting options in the task or refuses, focusing the type list or the directory.
 */
#include "ui/wizard/export_file_page.h"
#include "ui/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/editing/default_file_names.h"
#include "core/editing/export_rules.h"
#include "core/editing/view_texts.h"
#include "ui/icons.h"
#include "ui/wizard/file_chooser.h"

namespace keelvault::ui {

namespace {

// Bridges the core's std::string texts to the widgets; fromStdString reads the bytes as UTF-8.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ExportFileContent::ExportFileContent(PageContext& context, PageMode mode, QWidget* parent)
    : PageContent(context, mode, parent) {
    setObjectName(QStringLiteral("ExportFilePage"));
    auto* form = new QFormLayout;
    directory_ = new QLineEdit(this);
    // In View mode type_, folder_ and sample_ stay null, so chooseType() and accept(), which use
    // them, must not be reached in View mode.
    if (mode == PageMode::View) {
        type_view_ = new QLineEdit(this);
        type_view_->setReadOnly(true);
        directory_->setReadOnly(true);
        form->addRow(tr("File Type:"), type_view_);
        form->addRow(tr("Directory:"), directory_);
    } else {
        type_ = new QComboBox(this);
        // The entries in the order of the codes.
        for (int format = kExportCsv; format <= kExportText; ++format) {
            // Index 0 holds kExportCsv, so combo index = format - kExportCsv throughout; with the
            // header's codes 1 CSV .. 4 TEXT, TEXT sits at index 3.
            type_->addItem(uiIcon(QStringLiteral("table")),
                           QStringLiteral("  %1 Files  ").arg(QLatin1String(exportFormatName(format))));
        }
        folder_ = new QPushButton(tr("&Folder..."), this);
        sample_ = new QLabel(this);
        auto* directory_row = new QHBoxLayout;
        directory_row->addWidget(directory_, 1);
        directory_row->addWidget(folder_);
        form->addRow(tr("File Type:"), type_);
        form->addRow(tr("Directory:"), directory_row);
        form->addRow(tr("File Name:"), sample_);
        // activated fires only on a user pick, even of the same entry, so re-picking a type resets
        // its separators to the defaults; chooseType's own setCurrentIndex does not re-enter this
        // slot.
        connect(type_, &QComboBox::activated, this, [this](int index) { chooseType(kExportCsv + index); });
        connect(folder_, &QPushButton::clicked, this, [this] {
            // The current text is offered as the starting folder; an empty result leaves the field
            // unchanged.
            const QString chosen = this->context().chooser.folder(
                window(), tr("Please select a folder where you want to store the files:"), directory_->text());
            if (!chosen.isEmpty()) directory_->setText(chosen);
        });
    }
    auto* group = new QGroupBox(tr("CSV and TEXT File Format"), this);
    // Kept as a plain widget so load() can hide the whole group in View mode for formats other
    // than CSV and TEXT.
    separators_ = group;
    terminated_ = new QLineEdit(group);
    enclosed_ = new QLineEdit(group);
    escaped_ = new QLineEdit(group);
    lines_ = new QLineEdit(group);
    column_names_ = new QCheckBox(tr("Add Column Names On Top"), group);
    auto* separators = new QFormLayout(group);
    separators->addRow(tr("Fields Terminated By:"), terminated_);
    separators->addRow(tr("Fields Enclosed By:"), enclosed_);
    separators->addRow(tr("Fields Escaped By:"), escaped_);
    separators->addRow(tr("Lines Terminated By:"), lines_);
    separators->addRow(QString(), column_names_);
    // Read-only keeps the texts selectable; a checkbox has no read-only state, so it is disabled
    // instead.
    if (mode == PageMode::View) {
        for (QLineEdit* e : {terminated_, enclosed_, escaped_, lines_}) e->setReadOnly(true);
        column_names_->setEnabled(false);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addStretch();
}

void ExportFileContent::chooseType(int format) {
    // Inverse of the combo mapping; the defaults then overwrite anything typed in the separator
    // fields and the sample.
    type_->setCurrentIndex(format - kExportCsv);
    const ExportTypeDefaults defaults = exportTypeDefaults(static_cast<uint8_t>(format));
    sample_->setText(qs(defaults.sample));
    terminated_->setText(qs(defaults.fields_terminated_by));
    enclosed_->setText(qs(defaults.fields_enclosed_by));
    escaped_->setText(qs(defaults.fields_escaped_by));
    lines_->setText(qs(defaults.lines_terminated_by));
    // The column-names box is enabled together with the separators, but its checked state is left
    // as it was.
    for (QWidget* w : std::initializer_list<QWidget*>{terminated_, enclosed_, escaped_, lines_, column_names_}) {
        w->setEnabled(defaults.separators_enabled);
    }
}

void ExportFileContent::load() {
    const CExportOptions& options = task().export_options;
    const ExportTexts texts = exportTexts(options);
    if (mode() == PageMode::View) {
        type_view_->setText(qs(exportTypeViewText(options.format)));
        directory_->setText(qs(options.directory));
        // The separator group shows only for CSV and TEXT; for the other formats the filled texts
        // stay hidden.
        const bool separators = options.format == kExportCsv || options.format == kExportText;
        separators_->setVisible(separators);
        terminated_->setText(qs(texts.fields_terminated_by));
        enclosed_->setText(qs(texts.fields_enclosed_by));
        escaped_->setText(qs(texts.fields_escaped_by));
        lines_->setText(qs(texts.lines_terminated_by));
        column_names_->setChecked(texts.column_names_on_top);
        return;
    }
    // In Wizard and Edit modes an empty directory becomes the default backup folder, built from
    // the application options and the task's name.
    directory_->setText(options.directory.empty() ? qs(defaultBackupFolder(context().options, task().name))
                                                  : qs(options.directory));
    // Returning here keeps chooseType's defaults in the fields; the task's texts below are used
    // only in Edit mode.
    if (mode() == PageMode::Wizard) {
        // A new export starts as CSV with its separators, whatever the task held.
        chooseType(kExportCsv);
        return;
    }
    // A known format first sets the sample and the enabled state from the type's defaults; the
    // lines after this branch then replace the separator texts with the task's own.
    if (isKnownExportFormat(texts.format)) {
        chooseType(texts.format);
    } else {
        // No entry is shown and the separator fields keep their current enabled state; if the user
        // picks nothing, accept() sends kExportCsv - 1 as the format.
        type_->setCurrentIndex(-1);
    }
    terminated_->setText(qs(texts.fields_terminated_by));
    enclosed_->setText(qs(texts.fields_enclosed_by));
    escaped_->setText(qs(texts.fields_escaped_by));
    lines_->setText(qs(texts.lines_terminated_by));
    column_names_->setChecked(texts.column_names_on_top);
}

bool ExportFileContent::accept() {
    ExportTexts texts;
    texts.format = static_cast<uint8_t>(kExportCsv + type_->currentIndex());
    texts.directory = directory_->text().toStdString();
    texts.fields_terminated_by = terminated_->text().toStdString();
    texts.fields_enclosed_by = enclosed_->text().toStdString();
    texts.fields_escaped_by = escaped_->text().toStdString();
    texts.lines_terminated_by = lines_->text().toStdString();
    texts.column_names_on_top = column_names_->isChecked();
    // The result is either the options to store or a failure with a message and a field; a
    // FileType failure focuses the type list, any other field the directory.
    const auto result = checkExportPage(texts);
    if (!result) {
        return refuseWith(result.failure().message, result.failure().focus == ExportField::FileType
                                                        ? static_cast<QWidget*>(type_)
                                                        : static_cast<QWidget*>(directory_));
    }
    // The task is written only on success, so a refused page leaves export_options as they were.
    task().export_options = result.value();
    return true;
}

}  // namespace keelvault::ui
