#pragma once

#include <QDialog>
#include <QUrl>

class QTextBrowser;
class QPushButton;

namespace keelvault::ui {

// The help pages in a window of the program's own: they show whether or not
// a web browser is set up. Links between the pages stay in it; addresses on
// the web go to the desktop's browser.
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The one help window, made on first use and shown on top with `page`.
    static HelpWindow* showPage(const QUrl& page, QWidget* parent = nullptr);
    // Whether `url` is one of the help pages this window shows.
    static bool isHelpPage(const QUrl& url);

    void setPage(const QUrl& page);
    QTextBrowser* browser() const { return browser_; }

private:
    QTextBrowser* browser_;
    QPushButton* back_;
    QPushButton* forward_;
};

}  // namespace keelvault::ui
