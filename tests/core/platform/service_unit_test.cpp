/*
 * Tests building, installing and reading back a systemd user service unit. serviceUnitText must
 * quote the program path in ExecStart so it stays one word, and installServiceUnit must replace an
 * existing unit file whole. parseServiceUnitState turns key=value output into installed, enabled
 * and running flags plus the active state.
 */
#include <gtest/gtest.h>

#include "core/platform/service_unit.h"
#include "support/test_support.h"

namespace keelvault {
namespace {

TEST(ServiceUnit, ExecStartQuotesThePathAndInstallWritesTheUnitWhole) {
    // A space, a quote and systemd's specifier sign in the path stay one word.
    const std::string text = serviceUnitText("/opt/My Apps/50%\"off/keelvault-cli");
    // The percent sign is doubled because systemd reads % as a specifier. The quote is escaped
    // with a backslash, and the whole path sits in double quotes.
    EXPECT_NE(text.find("\nExecStart=\"/opt/My Apps/50%%\\\"off/keelvault-cli\" service\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nWantedBy=default.target\n"), std::string::npos);

    test::TempDir dir;
    ServiceUnitFile unit{"keelvaultsvc.service", dir.path() / "systemd" / "user", text};
    ASSERT_TRUE(installServiceUnit(unit));
    // Longer old content comes first, so any tail of it left after the second install would show
    // in the comparison below.
    test::writeFile(unit.path(), "old and longer than the new text................................................");
    unit.text = "[Service]\n";
    ASSERT_TRUE(installServiceUnit(unit));
    EXPECT_EQ(test::readFile(unit.path()), "[Service]\n");
}

TEST(ServiceUnit, ShowOutputGivesTheState) {
    const struct {
        const char* output;
        bool installed, enabled, running;
        const char* active;
    } cases[] = {
        {"LoadState=loaded\nUnitFileState=enabled\nActiveState=active\nSubState=running\n", true, true, true, "active"},
        {"LoadState=loaded\nUnitFileState=disabled\nActiveState=activating\nSubState=start\n", true, false, true,
         "activating"},
        {"LoadState=loaded\nUnitFileState=enabled-runtime\nActiveState=failed\nSubState=failed\n", true, true, false,
         "failed"},
        {"LoadState=not-found\nUnitFileState=\nActiveState=inactive\nSubState=dead\n", false, false, false, "inactive"},
        {"", false, false, false, ""},
    };
    // The cases show that enabled-runtime counts as enabled, activating counts as running,
    // not-found means not installed, and empty output gives all false with an empty active state.
    for (const auto& c : cases) {
        const ServiceUnitState state = parseServiceUnitState(c.output);
        EXPECT_EQ(state.installed, c.installed) << c.output;
        EXPECT_EQ(state.enabled, c.enabled) << c.output;
        EXPECT_EQ(state.running, c.running) << c.output;
        EXPECT_EQ(state.active_state, c.active) << c.output;
    }
}

}  // namespace
}  // namespace keelvault
