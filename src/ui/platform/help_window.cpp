/*
 * Shows the help pages in a dialog built around a QTextBrowser that handles each link click
 * itself. A link that resolves to an .html file inside helpFolder() opens in the browser, and any
 * other link goes to QDesktopServices. showPage keeps one instance in a static QPointer. Because
 * the dialog deletes itself on close, the pointer then goes null and the next call builds a new
 * window. The Back and Forward buttons follow the browser's history availability, and the window
 * title follows each page's title.
 */
#include "ui/platform/help_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/platform/help.h"

namespace keelvault::ui {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Keelvault Help"));
    setWindowIcon(uiIcon(QStringLiteral("help")));
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    setAttribute(Qt::WA_DeleteOnClose);

    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(false);  // each link is looked at below
    // The link is resolved against the current page, so relative links between help pages work. A
    // link that leaves the help folder is handed to the desktop as it was written.
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const QUrl target = browser_->source().resolved(link);
        if (isHelpPage(target)) {
            browser_->setSource(target);
        } else {
            QDesktopServices::openUrl(link);
        }
    });
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? tr("Keelvault Help") : title);
    });

    back_ = new QPushButton(tr("&Back"), this);
    forward_ = new QPushButton(tr("&Forward"), this);
    auto* contents = new QPushButton(tr("&Contents"), this);
    for (QPushButton* b : {back_, forward_, contents}) b->setAutoDefault(false);
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
    connect(contents, &QPushButton::clicked, this, [this] { setPage(helpTopicUrl(QString())); });

    auto* bar = new QHBoxLayout;
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(contents);
    bar->addStretch();
    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    bar->addWidget(box);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(browser_, 1);
    resize(760, 620);
}

HelpWindow* HelpWindow::showPage(const QUrl& page, QWidget* parent) {
    // Over a modal dialog only a window of the dialog's own takes clicks.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) parent = modal;
    // WA_DeleteOnClose deletes the window when it closes, and the QPointer then turns null, so the
    // window is built again here.
    static QPointer<HelpWindow> window;
    if (window.isNull()) {
        window = new HelpWindow(parent);
    } else if (window->parentWidget() != parent) {
        // The window flags are passed along because a plain setParent would reset them and turn
        // the dialog into a child widget inside the new parent.
        window->setParent(parent, window->windowFlags());
    }
    window->setPage(page);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

bool HelpWindow::isHelpPage(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    const QString folder = helpFolder();
    if (folder.isEmpty()) return false;
    const QString file = QFileInfo(url.toLocalFile()).absoluteFilePath();
    // The added '/' stops a sibling folder that shares the prefix from matching. For example, with
    // folder /x/help, the file /x/helpers/a.html is rejected.
    return file.startsWith(folder + QLatin1Char('/')) && file.endsWith(QStringLiteral(".html"));
}

void HelpWindow::setPage(const QUrl& page) {
    browser_->setSource(page);
}

}  // namespace keelvault::ui
