/*
 * QtPrompter shows the program's prompts with Qt widgets: message boxes with a fixed caption, save
 * and open file dialogs, modal dialog runs, and opening addresses. Each is parented to parent_
 * unless the call passes a parent. Help pages go to HelpWindow; any other address goes to the
 * desktop, and a warning box appears when nothing opens it.
 */
#include "ui/prompter.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/platform/help_window.h"

namespace keelvault::ui {

PromptAnswer QtPrompter::message(const QString& text, PromptIcon icon, PromptButtons buttons) {
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromLatin1(kMessageCaption));
    box.setText(text);
    switch (icon) {
        case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
        case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case PromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
        case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case PromptButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // Yes, No and Ok map straight across; any other result of exec becomes Cancel.
    switch (box.exec()) {
        case QMessageBox::Yes: return PromptAnswer::Yes;
        case QMessageBox::No: return PromptAnswer::No;
        case QMessageBox::Ok: return PromptAnswer::Ok;
        default: return PromptAnswer::Cancel;
    }
}

QString QtPrompter::saveFileName(QWidget* parent, const QString& filter, const QString& default_suffix) {
    QFileDialog dialog(parent ? parent : parent_, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(default_suffix);
    // Returns an empty string when the dialog is cancelled or no file is selected. The default
    // suffix applies when the typed name has no suffix.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

QString QtPrompter::openFileName(QWidget* parent, const QString& filter) {
    // Returns an empty string when the user cancels.
    return QFileDialog::getOpenFileName(parent ? parent : parent_, QString(), QString(), filter);
}

int QtPrompter::runDialog(QDialog& dialog) { return dialog.exec(); }

void QtPrompter::openUrl(const QUrl& url) {
    // The help pages show in a window of our own, with or without a browser.
    if (HelpWindow::isHelpPage(url)) {
        HelpWindow::showPage(url, parent_);
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        // The address is shown in its display form in the warning.
        message(QStringLiteral("No program is set up to open this:\n\n") + url.toDisplayString(), PromptIcon::Warning,
                PromptButtons::Ok);
    }
}

}  // namespace keelvault::ui
