/*
 * Calls the rules behind the window's controls as plain functions, without building the window
 * whose tests see the same rules at work. They settle whether a repair may start, which target
 * name is filled in, which extension a save dialog adds and what the command line asks for. Each
 * test goes through literal inputs, so a changed rule shows up as one failing row or line.
 */
#include "repairui/form_rules.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_table.h"

namespace kelvane {
namespace {

// Blanks and tabs alone count as no name, yet blanks around a name do no harm: " a.zip " with " b
// " still enables the start.
TEST(FormRules, StartNeedsTwoNamesThatAreNotBlank) {
    struct Row {
        const char* source;
        const char* target;
        bool enabled;
    };
    const Row rows[] = {
        {"a.zip", "b.zip", true},     {"", "b.zip", false},        {"a.zip", "", false},
        {"   ", "b.zip", false},      {"a.zip", " \t ", false},    {" a.zip ", " b ", true},
        {"", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(StartEnabled(row.source, row.target), row.enabled) << "'" << row.source << "' '" << row.target << "'";
    }
}

// An empty optional means the target is left alone. A single blank already counts as filled, and a
// source without an extension gets ".ZIP", so "s" gives "s_fixed.ZIP".
TEST(FormRules, TargetIsFilledOnlyWhileEmpty) {
    EXPECT_EQ(AutomaticTarget("/d/a.zip", ""), "/d/a_fixed.zip");
    EXPECT_EQ(AutomaticTarget("s", ""), "s_fixed.ZIP");
    EXPECT_EQ(AutomaticTarget("/d/a.zip", " "), std::nullopt);
    EXPECT_EQ(AutomaticTarget("/d/a.zip", "/d/other.zip"), std::nullopt);
}

// The index counts the dialog's file types from 1. An index with no extension of its own, 0
// included, gives an empty string.
TEST(FormRules, SaveDialogDefaultExtension) {
    EXPECT_EQ(SaveDialogDefaultExt(TSaveDialogUse::kTarget, 1), "zip");
    EXPECT_EQ(SaveDialogDefaultExt(TSaveDialogUse::kTarget, 2), "exe");
    EXPECT_EQ(SaveDialogDefaultExt(TSaveDialogUse::kTarget, 3), "");
    EXPECT_EQ(SaveDialogDefaultExt(TSaveDialogUse::kTarget, 0), "");
    EXPECT_EQ(SaveDialogDefaultExt(TSaveDialogUse::kLog, 1), "log");
    EXPECT_EQ(SaveDialogDefaultExt(TSaveDialogUse::kLog, 2), "");
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    TCommandLine expected;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
    // raw bytes.
    friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Parses) {
    const auto& c = GetParam();
    const TCommandLine line = ParseCommandLine(c.arguments);
    // The rows fill TCommandLine by position, in the order compared here, so reordering its fields
    // would change what each row means.
    EXPECT_EQ(line.any, c.expected.any);
    EXPECT_EQ(line.damagedFile, c.expected.damagedFile);
    EXPECT_EQ(line.openFixed, c.expected.openFixed);
    EXPECT_EQ(line.exitAfter, c.expected.exitAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLine,
    ::testing::Values(CommandLineCase{"Nothing", {}, {false, "", false, false}},
                      CommandLineCase{"FileOnly", {"a.zip"}, {true, "a.zip", false, false}},
                      CommandLineCase{"SwitchesBeforeAndAfter", {"-o", "a.zip", "-E"}, {true, "a.zip", true, true}},
                      CommandLineCase{"UpperCaseSwitches", {"-O", "-e", "a.zip"}, {true, "a.zip", true, true}},
                      CommandLineCase{"LaterNamesIgnored", {"a.zip", "b.zip"}, {true, "a.zip", false, false}},
                      CommandLineCase{"OnlyASwitch", {"-e"}, {true, "", false, true}},
                      CommandLineCase{"SlashStartsAPath", {"/E"}, {true, "/E", false, false}},
                      CommandLineCase{"LetterAfterTheDashCounts", {"-open", "a.zip"}, {true, "a.zip", true, false}},
                      CommandLineCase{"UnknownSwitch", {"-x", "a.zip"}, {true, "a.zip", false, false}},
                      CommandLineCase{"LoneDash", {"-", "a.zip"}, {true, "a.zip", false, false}}),
    test::RowName());

}  // namespace
}  // namespace kelvane
