/*
 * Asks whether Keelvault should start at login, with a question icon, an explaining text, a "Don't
 * ask me again" box and Yes/No buttons. Yes ends the dialog as accepted and No as rejected, so the
 * answer is the dialog's result, while dontAskAgain reports the box on its own.
 */
#include "ui/dialogs/autorun_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace keelvault::ui {

AutoRunDialog::AutoRunDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AutoRunDialog"));
    setWindowTitle(QStringLiteral("Keelvault Professional Edition"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(
        tr("<p><b>Start Keelvault when I log in?</b></p>"
           "<p>You can change this later in Tools&nbsp;&rsaquo;&nbsp;Options. To run the tasks while you are "
           "not logged in, use the service: see Tools&nbsp;&rsaquo;&nbsp;Service.</p>"),
        this);
    text->setWordWrap(true);
    // The word-wrapped label gets a minimum width so its text does not wrap into a narrow column.
    text->setMinimumWidth(360);
    row->addWidget(text, 1);
    layout->addLayout(row);
    dont_ask_ = new QCheckBox(QStringLiteral("Don't ask me again"), this);
    layout->addWidget(dont_ask_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    layout->addWidget(buttons);
    connect(buttons->button(QDialogButtonBox::Yes), &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons->button(QDialogButtonBox::No), &QPushButton::clicked, this, &QDialog::reject);
}

// Meant to be read after the dialog has run; the box is independent of the Yes/No answer.
bool AutoRunDialog::dontAskAgain() const { return dont_ask_->isChecked(); }

}  // namespace keelvault::ui
