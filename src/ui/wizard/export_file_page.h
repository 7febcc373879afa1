/*
 * Declares the export-file page, whose widget set depends on the mode. View mode builds
 * type_view_, while the other modes build type_, folder_ and sample_. The pointers not built stay
 * null. The separator fields and the column-names box exist in every mode. chooseType() is public
 * so it can be driven as the list would drive it.
 */
#pragma once

#include "ui/wizard/page_content.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace keelvault::ui {

// "Export Tables to CSV/XML/HTML/TEXT Files": the file type, the directory
// and the CSV/TEXT separators.
class ExportFileContent : public PageContent {
    Q_OBJECT
public:
    ExportFileContent(PageContext& context, PageMode mode, QWidget* parent = nullptr);

    QString title() const override { return tr("Export Tables to CSV/XML/HTML/TEXT Files"); }

    QComboBox* typeList() const { return type_; }
    QLineEdit* typeView() const { return type_view_; }
    QLineEdit* directoryField() const { return directory_; }
    QPushButton* folderButton() const { return folder_; }
    QLabel* sampleText() const { return sample_; }
    QLineEdit* terminatedField() const { return terminated_; }
    QLineEdit* enclosedField() const { return enclosed_; }
    QLineEdit* escapedField() const { return escaped_; }
    QLineEdit* linesField() const { return lines_; }
    QCheckBox* columnNamesBox() const { return column_names_; }
    // Chooses a type as the user does in the list (1 CSV .. 4 TEXT).
    void chooseType(int format);

protected:
    void load() override;
    bool accept() override;

private:
    // Null in View mode.
    QComboBox* type_ = nullptr;
    // Null outside View mode.
    QLineEdit* type_view_ = nullptr;
    QLineEdit* directory_;
    QPushButton* folder_ = nullptr;
    // The sample file name for the chosen type; null in View mode.
    QLabel* sample_ = nullptr;
    QLineEdit* terminated_;
    QLineEdit* enclosed_;
    QLineEdit* escaped_;
    QLineEdit* lines_;
    QCheckBox* column_names_;
    // The separator group box, hidden as a whole in View mode for formats other than CSV and TEXT.
    QWidget* separators_;
};

}  // namespace keelvault::ui
