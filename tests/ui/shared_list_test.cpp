// The desktop and keelvault-cli on one task list: the desktop takes in what
// the command line changed and never writes its old copy back; where both
// changed one task, the later writer is refused with a message.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>

#include "core/editing/task_list_merge.h"
#include "ui/wizard/task_name_page.h"
#include "ui/wizard/task_property_sheet.h"
#include "ui_fixture.h"

namespace keelvault::test {
namespace {

using ui::CTaskPropertySheet;

class SharedListTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        writeQuietOptions();
        writeTasks({scriptTask("manual"), scriptTask("nightly", kScheduleEveryDay)});
        ASSERT_EQ(startApp(), ui::Application::StartResult::Running);
        ASSERT_TRUE(QTest::qWaitFor([&] { return server().taskAt(1).status.load() == kStatusWaiting; }, 5000));
    }

    // keelvault-cli (with the test engines) as a process of its own, on the
    // same data folder; waits for it without running this program's events.
    struct Cli {
        int status = -1;
        QString out;
    };
    Cli cli(const QStringList& words, const QByteArray& input = {}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KEELVAULT_CLI_TESTHOST_PATH), words);
        EXPECT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(20000));
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
    Cli cliComment(const QString& task, const QString& comment) {
        return cli({QStringLiteral("edit"), task, QStringLiteral("-")},
                   QByteArray("{\"comment\": \"") + comment.toUtf8() + "\"}");
    }

    CTask stored(int index) {
        CTaskList list;
        EXPECT_TRUE(loadTaskList(tasksFilePath(folder()), list));
        return index < list.count() ? list.at(index) : CTask{};
    }
    std::string comment(int index) { return server().copyTask(index).comment; }
};

TEST_F(SharedListTest, TheCliSeesTheTasksTheDesktopRuns) {
    const Cli list = cli({QStringLiteral("list")});
    ASSERT_EQ(list.status, 0) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("nightly\tWaiting (desktop)\t"))) << list.out.toStdString();
    EXPECT_TRUE(list.out.contains(QStringLiteral("manual\tStop\t"))) << list.out.toStdString();
}

TEST_F(SharedListTest, ACliEditComesInAndOutlivesTheDesktopsNextSave) {
    const Cli edit = cliComment(QStringLiteral("manual"), QStringLiteral("from the command line"));
    ASSERT_EQ(edit.status, 0) << edit.out.toStdString();
    // The desktop notices the file by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return comment(0) == "from the command line"; }, 5000));

    // Its own next save keeps the change.
    view().selectRows({1});
    view().stop();
    EXPECT_EQ(stored(0).comment, "from the command line");
    EXPECT_EQ(stored(1).status.load(), kStatusIdle);

    // A stop from the command line stops the desktop's worker too.
    view().selectRows({1});
    view().start();
    ASSERT_TRUE(server().hasWorker(1));
    const Cli stop = cli({QStringLiteral("stop"), QStringLiteral("nightly")});
    ASSERT_EQ(stop.status, 0) << stop.out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server().hasWorker(1); }, 5000));
    EXPECT_EQ(server().taskAt(1).status.load(), kStatusIdle);
}

TEST_F(SharedListTest, ASaveBeforeTheDesktopNoticedWaitsForTheMerge) {
    // No event runs between the two: the desktop's save finds the file newer.
    const Cli edit = cliComment(QStringLiteral("manual"), QStringLiteral("from the command line"));
    ASSERT_EQ(edit.status, 0) << edit.out.toStdString();
    view().selectRows({1});
    view().stop();
    EXPECT_EQ(stored(0).comment, "from the command line");  // nothing stale was written
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(1).status.load() == kStatusIdle; }, 5000));
    EXPECT_EQ(stored(0).comment, "from the command line");
    EXPECT_EQ(comment(0), "from the command line");
}

TEST_F(SharedListTest, AnEditMadeWhileTheCliChangedTheTaskIsRefused) {
    prompter.on_dialog = [this](QDialog& dialog) {
        auto& sheet = dynamic_cast<CTaskPropertySheet&>(dialog);
        sheet.show();
        sheet.page<ui::TaskNameContent>()->commentField()->setPlainText(QStringLiteral("from the desktop"));
        // Meanwhile, on the command line:
        EXPECT_EQ(cliComment(QStringLiteral("manual"), QStringLiteral("from the command line")).status, 0);
        sheet.accept();
        return sheet.result();
    };
    prompter.messages.clear();
    view().selectRows({0});
    view().action(TaskCommand::EditTask)->trigger();
    ASSERT_NE(prompter.last(), nullptr);
    EXPECT_EQ(prompter.last()->text, QString::fromStdString(conflictMessage("manual")));
    EXPECT_EQ(comment(0), "from the command line");
    QTest::qWait(300);  // any late save
    EXPECT_EQ(stored(0).comment, "from the command line");
}

}  // namespace
}  // namespace keelvault::test
