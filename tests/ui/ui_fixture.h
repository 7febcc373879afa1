/*
 * Builds UI test fixtures that run the whole application on a throwaway data folder and a
 * throwaway XDG config folder, with engines, tray and service answers set by the fixture. SetUp
 * points XDG_CONFIG_HOME at the temporary folder. A test then writes options and tasks to disk
 * with writeQuietOptions and writeTasks before startApp builds and starts the application.
 * TearDown ends any session still running, destroys the application, and only then restores the
 * variable. The application reads the tray and service answers through the hooks each time it
 * asks, so a test can change them at any point.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>

#include "cli/host/test_engines.h"
#include "core/model/options_file.h"
#include "core/model/task_list_file.h"
#include "core/platform/data_folder.h"
#include "scripted_prompter.h"
#include "support/test_support.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/task_list_view.h"

namespace keelvault::test {

// A task of the scripted engine's type with its own log name.
inline CTask scriptTask(const std::string& name, uint8_t schedule_kind = kScheduleManual,
                        std::vector<std::string> script = {"say hello"}) {
    // created_at is fixed, so the log name depends only on the task name.
    CTask task;
    task.name = name;
    task.task_type = kTypeExecuteScript;
    task.schedule.kind = schedule_kind;
    task.created_at = TaskTime{2026, 1, 2, 3, 4, 5, 6};
    task.log_name = makeLogName(name, task.created_at);
    task.script = std::move(script);
    // Called last, once schedule.kind is set.
    task.applyScheduleStatus();
    return task;
}

// The application on a throwaway data folder, with test engines, a scripted
// user and a name of its own for the single-instance lock.
class AppFixture : public ::testing::Test {
protected:
    ScopedDataHome home;
    // The autostart entry goes to a throwaway config folder too.
    TempDir config_home;
    // Read when the fixture is built, before SetUp overwrites the variable. isNull tells an unset
    // variable from one set to an empty value, and TearDown relies on that difference.
    QByteArray old_config_home = qgetenv("XDG_CONFIG_HOME");
    ScriptedPrompter prompter;
    bool tray = false;
    bool service = false;
    std::unique_ptr<ui::Application> app;

    std::filesystem::path folder() const { return home.dataFolder(); }

    // The pid keeps names apart across test processes, and the counter keeps them apart within one
    // process: pid 4321 gives keelvault-uitest-4321-1, then -2.
    static QString uniqueInstanceName() {
        static std::atomic<int> counter{0};
        return QStringLiteral("keelvault-uitest-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    }

    // The default argument is evaluated on each call, so every hooks() call gets a fresh lock
    // name.
    ui::ApplicationHooks hooks(const QString& instance_name = uniqueInstanceName()) {
        ui::ApplicationHooks h;
        // These capture this and read tray and service when called, so values set after the hooks
        // are built still take effect.
        h.tray_available = [this] { return tray; };
        h.probe_service = [this](const std::filesystem::path&) { return service; };
        h.register_engines = [](TaskEnvironment& env) { registerTestEngines(env); };
        // The unit goes to the throwaway config folder.
        h.service_unit = [this] {
            return ServiceUnitFile{kServiceUnitName, config_home.path() / "systemd" / "user", "[Service]\n"};
        };
        h.instance_name = instance_name;
        h.program_path = QStringLiteral("/usr/bin/keelvault");
        h.splash = false;
        return h;
    }

    // Options that ask nothing at start-up.
    void writeQuietOptions(CSystemOptions options = {}) {
        // The two fields are set whatever the caller passed in. An ASSERT failure here returns
        // only from this helper, not from the test.
        ensureDataFolders(folder());
        options.do_not_ask_auto_run = 1;
        options.show_tips = 0;
        ASSERT_TRUE(saveOptions(optionsFilePath(folder()), options));
    }

    void writeTasks(const std::vector<CTask>& tasks) {
        ensureDataFolders(folder());
        CTaskList list;
        for (const CTask& t : tasks) list.append(t);
        ASSERT_TRUE(saveTaskList(tasksFilePath(folder()), list));
    }

    // Replaces any earlier application, and the new one gets its own instance name through
    // hooks().
    ui::Application::StartResult startApp() {
        app = std::make_unique<ui::Application>(prompter, hooks());
        return app->start();
    }

    // Valid only after a start that made a main window.
    ui::TaskListView& view() { return *app->mainWindow()->taskView(); }
    TaskServer& server() { return app->taskServer(); }

    std::vector<std::string> taskNames() {
        std::vector<std::string> names;
        for (int i = 0; i < server().taskCount(); ++i) names.push_back(server().taskAt(i).name);
        return names;
    }

    std::vector<std::string> logTexts(const CTask& task) {
        std::vector<std::string> texts;
        for (const LogRecord& r : readAllLog(app->environment().logsFolder(), task.log_name)) texts.push_back(r.text);
        return texts;
    }

    void SetUp() override { qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_home.path().string())); }

    void TearDown() override {
        // Answers the test queued but never used are dropped, so the end-of-session questions do
        // not consume them.
        if (app && !app->hasEnded()) {
            prompter.answers.clear();
            app->endSession();
        }
        app.reset();
        // The environment is restored only after app.reset(), so the application never runs with
        // the real config folder.
        if (old_config_home.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", old_config_home);
        }
    }
};

}  // namespace keelvault::test
