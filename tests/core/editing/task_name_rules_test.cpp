/*
 * Tests the two task name helpers. proposedTaskName returns a stored name as it is, or "Task "
 * followed by one more than the list count when the stored name is empty. checkTaskName checks a
 * name and comment pair against the list's names and returns either the accepted pair or a refusal
 * with its message and field. Its last argument is the index of the task being edited, so that
 * task's own name is not counted as a duplicate; -1 means no task is being edited.
 */
#include "core/editing/task_name_rules.h"

#include <gtest/gtest.h>

#include "check_expect.h"

namespace keelvault {
namespace {

using test::accepted;
using test::refused;

TEST(TaskNameRules, ProposedNameCountsTheListAndKeepsAStoredName) {
    // With an empty stored name the count decides: 0 gives "Task 1" and 3 gives "Task 4".
    EXPECT_EQ(proposedTaskName("", 0), "Task 1");
    EXPECT_EQ(proposedTaskName("", 3), "Task 4");
    EXPECT_EQ(proposedTaskName("Nightly", 3), "Nightly");
}

TEST(TaskNameRules, EmptyAndDuplicateNamesAreRefused) {
    const std::vector<std::string> names = {"Task 4", "Nightly", "Weekly"};
    const std::string duplicate = "The task name is already existed!\nPlease choose a different task name.";

    // The edited index is -1, so every listed name counts in the duplicate check. The empty name
    // is refused even though the comment "c" is filled in.
    EXPECT_TRUE(refused(checkTaskName({"", "c"}, names, -1), "Please input task name!", TaskNameField::Name));
    // The proposal for a list of three is not made unique beforehand.
    EXPECT_TRUE(refused(checkTaskName({proposedTaskName("", 3), ""}, names, -1), duplicate, TaskNameField::Name));
    EXPECT_TRUE(refused(checkTaskName({"Nightly", ""}, names, -1), duplicate, TaskNameField::Name));
    // A name is compared as typed: no trimming, letter case matters.
    EXPECT_TRUE(accepted(checkTaskName({"nightly", ""}, names, -1)));
    // The trailing space makes this a different string from "Nightly", so it passes the duplicate
    // check.
    EXPECT_TRUE(accepted(checkTaskName({"Nightly ", ""}, names, -1)));
    // A single space is not an empty string, so it is accepted.
    EXPECT_TRUE(accepted(checkTaskName({" ", ""}, names, -1)));
}

TEST(TaskNameRules, NamesAFileNameCannotHoldAreRefused) {
    const std::vector<std::string> names = {"A"};
    for (const std::string& name : {std::string("x\0y", 3), std::string("tab\there"), std::string("line\n"),
                                    std::string("del\x7F"), std::string("/"), std::string("a/b")}) {
        // Each case holds a control byte (NUL, tab, newline, DEL) or a slash, and each gets the
        // characters message. The (pointer, 3) constructor keeps the NUL inside the string; a
        // plain literal would end at it.
        EXPECT_TRUE(refused(checkTaskName({name, ""}, names, -1), kTaskNameCharactersMessage, TaskNameField::Name))
            << name;
    }
    // One byte past kMaxTaskNameBytes gets the length message.
    EXPECT_TRUE(refused(checkTaskName({std::string(kMaxTaskNameBytes + 1, 'x'), ""}, names, -1), kTaskNameLengthMessage,
                        TaskNameField::Name));
    // The limit counts bytes; other characters of a file name are fine.
    std::string accented;
    while (accented.size() < kMaxTaskNameBytes) accented += "\xC3\xA9";
    // The loop adds two-byte sequences until the size is no longer below the limit, so the name
    // reaches the byte limit with far fewer characters and is still accepted.
    EXPECT_TRUE(accepted(checkTaskName({accented, ""}, names, -1)));
    EXPECT_TRUE(accepted(checkTaskName({"back\\slash: *?\"<>|", ""}, names, -1)));
}

TEST(TaskNameRules, TheEditedTaskKeepsItsOwnNameButNotAnother) {
    const std::vector<std::string> names = {"A", "B", "C"};
    // Index 1 is the edited task, so its own name "B" is not a duplicate. The accepted value
    // returns both the name and the comment.
    const auto result = checkTaskName({"B", "comment"}, names, 1);
    ASSERT_TRUE(accepted(result));
    EXPECT_EQ(result.value().name, "B");
    EXPECT_EQ(result.value().comment, "comment");
    // While index 1 is edited, "C", the name of another entry, is still refused.
    EXPECT_FALSE(checkTaskName({"C", ""}, names, 1).ok());
}

}  // namespace
}  // namespace keelvault
