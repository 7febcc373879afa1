/*
 * Tests the server manager dialog over a two-entry server list, whose save callback writes that
 * list to a file in a temporary directory, and the single-server dialog the manager opens. A
 * ScriptedPrompter stands in for every modal step: its on_dialog hook fills and accepts each
 * ServerDialog, its answers feed confirmations, and its messages record what was shown. Tests
 * compare the dialog's rows with the in-memory vector and, through fileRows, with what
 * loadServerList reads back. A last test starts the whole application and opens the manager from
 * the main window's MySqlServers command.
 */
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/model/server_list_file.h"
#include "ui/dialogs/server_dialog.h"
#include "ui/dialogs/server_manager_dialog.h"
#include "ui/wizard/number_spin.h"
#include "ui_fixture.h"

namespace keelvault::test {
namespace {

// Port and user are fixed, so rows differ only in name, host, password and comment. with_password
// decides both save_password and password, which gives the "****" and "not saved" cells the first
// test checks.
CServerSettings saved(const std::string& name, const std::string& host, bool with_password) {
    CServerSettings s;
    s.connection_name = name;
    s.host = host;
    s.port = 3307;
    s.user = "maint";
    s.save_password = with_password ? 1 : 0;
    s.password = with_password ? "secret" : "";
    s.comment = "note " + name;
    return s;
}

// The manager over a list saved to a file, as the desktop keeps it.
class ServerManagerTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and the manager's constructor takes servers,
    // file and prompter, so those must stay declared above it.
    TempDir dir;
    std::filesystem::path file = dir / "myserver.dll";
    std::vector<CServerSettings> servers{saved("alpha", "db1", true), saved("beta", "db2", false)};
    ScriptedPrompter prompter;
    // The save callback captures this and writes the current servers vector to file, so the file
    // exists only after a command that saves.
    ui::ServerManagerDialog manager{servers, [this] { return saveServerList(file, servers); }, prompter};

    // Reads all six columns of every top-level item, in the same shape as rowTexts, so list and
    // file can be compared directly.
    std::vector<QStringList> rows() const {
        std::vector<QStringList> out;
        for (int i = 0; i < manager.list()->topLevelItemCount(); ++i) {
            QStringList texts;
            for (int c = 0; c < 6; ++c) texts << manager.list()->topLevelItem(i)->text(c);
            out.push_back(texts);
        }
        return out;
    }
    // The file on disk, shown as the list shows it.
    std::vector<QStringList> fileRows() const {
        std::vector<CServerSettings> stored;
        // EXPECT rather than ASSERT, because a helper returning a value cannot use ASSERT; a
        // failed load still returns the rows it read.
        EXPECT_TRUE(loadServerList(file, stored));
        std::vector<QStringList> out;
        for (const CServerSettings& s : stored) out.push_back(ui::ServerManagerDialog::rowTexts(s));
        return out;
    }
    // Making a row current is what the row commands and their buttons wait for.
    void select(int row) { manager.list()->setCurrentItem(manager.list()->topLevelItem(row)); }
    // Answers the next server dialog by filling the name and host and pressing O&K.
    void answerDialog(const QString& name, const QString& host) {
        // The hook is copied and kept past this call, so name and host are captured by value. It
        // returns the result the OK click left on the dialog.
        prompter.on_dialog = [name, host](QDialog& dialog) {
            // Assumes the next dialog opened is a ServerDialog.
            auto& d = static_cast<ui::ServerDialog&>(dialog);
            d.connectionNameField()->setText(name);
            d.hostField()->setText(host);
            d.okButton()->click();
            return dialog.result();
        };
    }
};

TEST_F(ServerManagerTest, RowsShowTheSixColumnsAndTheDialogHidesAnUnsavedPassword) {
    EXPECT_EQ(rows()[0], (QStringList{"alpha", "db1", "3307", "maint", "****", "note alpha"}));
    EXPECT_EQ(rows()[1], (QStringList{"beta", "db2", "3307", "maint", "not saved", "note beta"}));
    // beta has save_password 0, so its password field starts empty and disabled until the
    // save-password box is ticked.
    ui::ServerDialog dialog(ui::ServerDialog::Mode::Edit, servers[1], servers, prompter);
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_FALSE(dialog.passwordField()->isEnabled());
    dialog.savePasswordBox()->setChecked(true);
    EXPECT_TRUE(dialog.passwordField()->isEnabled());

    // View mode disables the fields, but OK still accepts without showing any message.
    ui::ServerDialog view(ui::ServerDialog::Mode::View, servers[0], servers, prompter);
    EXPECT_FALSE(view.hostField()->isEnabled());
    EXPECT_FALSE(view.portSpin()->isEnabled());
    view.okButton()->click();
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(ServerManagerTest, AddRefusesADuplicateNameEditAcceptsOneAndTheFileFollows) {
    // "alpha" already exists, so Add is refused with a message, nothing is appended and nothing is
    // saved, leaving no file on disk.
    answerDialog(QStringLiteral("alpha"), QStringLiteral("db9"));
    manager.addAction()->trigger();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("The connection name is already existed!")});
    EXPECT_EQ(servers.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(file));

    answerDialog(QStringLiteral("gamma"), QStringLiteral("db3"));
    manager.addAction()->trigger();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(fileRows(), rows());

    // Editing gamma to beta's name is accepted, unlike Add; the new host shows in the row and is
    // saved.
    select(2);
    answerDialog(QStringLiteral("beta"), QStringLiteral("db4"));  // another server's name
    manager.editAction()->trigger();
    EXPECT_EQ(servers[2].connection_name, "beta");
    EXPECT_EQ(servers[2].host, "db4");
    EXPECT_EQ(rows()[2][1], QStringLiteral("db4"));
    EXPECT_EQ(fileRows(), rows());

    select(0);
    // The first Delete is answered No and keeps all three entries. The second has no scripted
    // answer and proceeds, removing alpha so beta moves to index 0.
    prompter.answers = {ui::PromptAnswer::No};
    manager.deleteAction()->trigger();
    EXPECT_EQ(servers.size(), 3u);
    manager.deleteAction()->trigger();  // unscripted: Yes
    EXPECT_EQ(prompter.texts().back(), QStringLiteral("Are you sure you wish to DELETE the server information now?"));
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].connection_name, "beta");
    EXPECT_EQ(fileRows(), rows());
}

TEST_F(ServerManagerTest, CommandsNeedARowAndMovesStayInMemory) {
    // With no row selected, each of the five row commands shows the same message once.
    prompter.messages.clear();
    for (QAction* action : {manager.editAction(), manager.deleteAction(), manager.viewAction(), manager.moveUpAction(),
                            manager.moveDownAction()}) {
        action->trigger();
    }
    EXPECT_EQ(prompter.texts(), QStringList(5, QStringLiteral("Please choose a server item!")));

    // The buttons beside the list wait for a row, then do what the menu does.
    for (QAction* action : {manager.editAction(), manager.deleteAction(), manager.viewAction(), manager.moveUpAction(),
                            manager.moveDownAction()}) {
        EXPECT_FALSE(manager.button(action)->isEnabled()) << action->text().toStdString();
    }
    EXPECT_TRUE(manager.button(manager.addAction())->isEnabled());

    // Saving first gives fileRows a file to read and a baseline that shows the moves are never
    // saved.
    saveServerList(file, servers);
    const std::vector<QStringList> before = rows();
    select(0);
    EXPECT_TRUE(manager.button(manager.moveDownAction())->isEnabled());
    // Moving up the top row changes nothing.
    manager.button(manager.moveUpAction())->click();
    EXPECT_EQ(rows(), before);
    manager.moveDownAction()->trigger();
    EXPECT_EQ(servers[0].connection_name, "beta");
    EXPECT_EQ(rows()[1][0], QStringLiteral("alpha"));
    EXPECT_EQ(fileRows(), before);        // not saved
    // alpha is now last, so a second move down leaves the order as it is.
    manager.moveDownAction()->trigger();  // already at the bottom
    EXPECT_EQ(servers[1].connection_name, "alpha");
}

class ServerManagerAppTest : public AppFixture {};

TEST_F(ServerManagerAppTest, TheToolsMenuOpensTheManagerOnTheSavedServers) {
    writeQuietOptions();
    ASSERT_EQ(startApp(), ui::Application::StartResult::Running);
    QAction* action = app->mainWindow()->action(ui::FrameCommand::MySqlServers);
    EXPECT_TRUE(action->isEnabled());
    int shown_rows = -1;
    // Only the manager dialog is handled: the hook records its row count, replaces itself with one
    // that fills and accepts the ServerDialog that Add opens, then triggers Add. Any other dialog
    // returns 0 at once.
    prompter.on_dialog = [&](QDialog& dialog) {
        auto* manager = qobject_cast<ui::ServerManagerDialog*>(&dialog);
        if (!manager) return 0;
        shown_rows = manager->list()->topLevelItemCount();
        prompter.on_dialog = [](QDialog& d) {
            auto& server = static_cast<ui::ServerDialog&>(d);
            server.connectionNameField()->setText(QStringLiteral("local"));
            server.hostField()->setText(QStringLiteral("127.0.0.1"));
            server.okButton()->click();
            return d.result();
        };
        manager->addAction()->trigger();
        return 0;
    };
    action->trigger();
    EXPECT_TRUE(prompter.dialogs.contains(QStringLiteral("ServerManagerDialog")));
    // The application starts with no saved servers, so the manager shows 0 rows; after Add, the
    // application's list and the file in the app folder both hold the one new server.
    EXPECT_EQ(shown_rows, 0);
    ASSERT_EQ(app->servers().size(), 1u);
    std::vector<CServerSettings> stored;
    ASSERT_TRUE(loadServerList(serverListFilePath(folder()), stored));
    EXPECT_EQ(stored, app->servers());
}

}  // namespace
}  // namespace keelvault::test
