// Help pages open in the program's own window, with no browser needed.
#include <QApplication>
#include <QTextBrowser>

#include "scripted_prompter.h"
#include "ui/platform/help.h"
#include "ui/platform/help_window.h"
#include "ui/prompter.h"
#include "ui_fixture.h"

namespace keelvault::test {
namespace {

ui::HelpWindow* shownHelpWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* help = qobject_cast<ui::HelpWindow*>(w); help != nullptr && help->isVisible()) return help;
    }
    return nullptr;
}

TEST(HelpWindowTest, TheRealPrompterShowsHelpPagesInItsOwnWindowAndFollowsTheirLinks) {
    const QUrl page = ui::helpTopicUrl(QStringLiteral("introduction/tasklog.html"));
    ASSERT_TRUE(page.isLocalFile()) << page.toString().toStdString();
    EXPECT_TRUE(ui::HelpWindow::isHelpPage(page));
    EXPECT_FALSE(ui::HelpWindow::isHelpPage(QUrl(QStringLiteral("https://keelvault.org/help/index.html"))));
    EXPECT_FALSE(ui::HelpWindow::isHelpPage(QUrl::fromLocalFile(QDir::tempPath())));  // a folder goes to the shell

    ui::QtPrompter prompter;
    prompter.openUrl(page);
    ui::HelpWindow* window = shownHelpWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("The Task Log - Keelvault Help"));
    EXPECT_TRUE(window->browser()->toPlainText().contains(QStringLiteral("Every task keeps a log.")));

    // The page's "Contents" link stays in the window; a second page reuses it.
    emit window->browser()->anchorClicked(QUrl(QStringLiteral("../index.html")));
    EXPECT_EQ(window->browser()->source().toString(), ui::helpTopicUrl(QString()).toString());
    prompter.openUrl(ui::helpTopicUrl(QStringLiteral("introduction/options.html")));
    EXPECT_EQ(shownHelpWindow(), window);
    EXPECT_TRUE(window->browser()->isBackwardAvailable());
    window->close();
}

}  // namespace
}  // namespace keelvault::test
