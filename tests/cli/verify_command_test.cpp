// keelvault-cli verify: a backup restored into scratch databases on a saved
// server and compared table by table; the exit status says how it went.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "cli/cli_harness.h"
#include "core/engine/backup_test_harness.h"
#include "core/model/server_list_file.h"
#include "core/model/task_list_file.h"
#include "core/platform/data_folder.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

using test::runCli;

// Server 1 holds the source database that is backed up, and server 2 takes the scratch restores.
// The steps share one backup file and must run in this order, because the step that rewrites it
// changes the result of every run after it.
TEST(CliVerify, EqualThenDifferentWithItsExitStatus) {
    KEELVAULT_REQUIRE_SERVER(1);
    KEELVAULT_REQUIRE_SERVER(2);
    test::ScopedDataHome home;
    // The rows hold an escaped newline, a NULL and an empty string, so equality has to survive
    // values that a dump can easily alter.
    ASSERT_TRUE(backup_test::runSql(
        1, {"DROP DATABASE IF EXISTS kv_vf_cli", "CREATE DATABASE kv_vf_cli", "USE kv_vf_cli",
            "CREATE TABLE t (id INT PRIMARY KEY, v TEXT)", "INSERT INTO t VALUES (1,'a\\nb'),(2,NULL),(3,'')"}));
    backup_test::BackupHarness backup;
    backup.task.databases = {backup_test::wholeDatabase("kv_vf_cli")};
    backup.task.backup_options.gzip = 1;
    ASSERT_EQ(backup.run(), EngineResult::Finished);
    ASSERT_EQ(backup.files().size(), 1u);

    // The CLI reads the task list and the server list from the data folder that ScopedDataHome
    // sets, so both files are saved before the first runCli call.
    ASSERT_TRUE(ensureDataFolders(home.dataFolder()));
    CTaskList list;
    list.append(backup.task);
    ASSERT_TRUE(saveTaskList(tasksFilePath(home.dataFolder()), list));
    CServerSettings scratch = test::testServerSettings(2);
    scratch.connection_name = "scratch";
    // A user that may create tables but not accounts.
    const std::string weak_user = "kv_vf_cli_" + std::to_string(getpid());
    // The user gets SELECT, CREATE and DROP on every database but no privilege to create users,
    // which is what makes the later verify into "weak" fail.
    ASSERT_TRUE(backup_test::runSql(2, {"DROP USER IF EXISTS '" + weak_user + "'@'%'",
                                        "CREATE USER '" + weak_user + "'@'%' IDENTIFIED BY 'Weak-pass-1'",
                                        "GRANT SELECT, CREATE, DROP ON *.* TO '" + weak_user + "'@'%'"}));
    CServerSettings weak = scratch;
    weak.connection_name = "weak";
    weak.user = weak_user;
    weak.password = "Weak-pass-1";
    ASSERT_TRUE(saveServerList(serverListFilePath(home.dataFolder()), {scratch, weak}));

    // --list prints one tab-separated line for each record: its number, its time, its file count
    // and whether it can be verified.
    test::Outcome o = runCli({"verify", "nightly", "--list"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "1\t2006-05-01 09:05:07\t1 file\tverifiable\n");

    o = runCli({"verify", "nightly", "--into", "scratch"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("kv_vf_cli.t: equal"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Verified 1 table: 1 equal, 0 different"), std::string::npos) << o.out;

    // The same backup with one value changed inside the gzip file.
    const std::string file = backup.files().front();
    // The pipeline unpacks the file, changes row 3's empty string to 'x' and packs it again in
    // place, so the restored table differs from the source in one value only.
    ASSERT_EQ(backup_test::shell("gzip -dc '" + file + "' | sed \"s/(3,'')/(3,'x')/\" | gzip > '" + file +
                                 ".new' && mv '" + file + ".new' '" + file + "'"),
              0);
    // Exit status 2 means the verify finished but found differences, and the difference is
    // reported on stderr.
    o = runCli({"verify", "nightly", "--record", "1", "--into", "scratch"});
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_NE(o.err.find("kv_vf_cli.t: different: values"), std::string::npos) << o.err;

    // Exit status 1 means the verify failed before any comparison, which is why no table line may
    // appear on stdout.
    o = runCli({"verify", "nightly", "--into", "weak"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.err.find("Verify failed: the server's user cannot create the temporary account"), std::string::npos)
        << o.err;
    EXPECT_EQ(o.out.find("kv_vf_cli.t:"), std::string::npos) << o.out;
    // The cleanup runs after the non-fatal checks, so the account is removed even when they fail.
    backup_test::runSql(2, {"DROP USER IF EXISTS '" + weak_user + "'@'%'"});

    struct Refusal {
        std::vector<std::string> words;
        const char* message;
    };
    // Each bad or unresolvable command exits with status 1 and names its problem on stderr. With
    // only one record, "--record 2" is out of range.
    for (const Refusal& r :
         {Refusal{{"verify", "nightly", "--into", "nowhere"}, "no server named nowhere"},
          Refusal{{"verify", "nightly", "--record", "2", "--into", "scratch"}, "--record must be between 1 and 1"},
          Refusal{{"verify", "nightly"}, "--into CONNECTION is required"},
          Refusal{{"verify", "nobody", "--into", "scratch"}, "no task named nobody"}}) {
        o = runCli(r.words);
        EXPECT_EQ(o.status, 1) << r.message;
        EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace keelvault
