// wrenlet's command line in console mode.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "sfxui/console_options.h"
#include "support/case_table.h"

namespace kelvane {
namespace {

// Checks the console option parser from a table: a row holds an argument list and either the
// expected action, folder and overwrite flag, or no action for a command line that must be
// refused. One parameterized test calls ParseConsoleOptions on the row and compares the outcome,
// so a new case needs just a new row.
struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<TConsoleAction> action;  // none: a usage error
    std::string folder = "";
    bool overwrite = false;
    friend void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ConsoleOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    std::string error;
    const auto options = ParseConsoleOptions(c.args, error);
    // An assertion that stops the test, because the lines below dereference both optionals: past
    // this point either both hold a value or neither does.
    ASSERT_EQ(options.has_value(), c.action.has_value()) << error;
    if (!options) {
        EXPECT_NE(error, "");
        return;
    }
    EXPECT_EQ(options->action, *c.action);
    EXPECT_EQ(options->folder, c.folder);
    EXPECT_EQ(options->overwrite, c.overwrite);
}

// Order matters in the two rows with -h and -x: {"-h", "-x"} gives kHelp, while {"-x", "-h"} is a
// usage error, so the first of the two decides.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ConsoleOptionsTest,
    ::testing::Values(OptionsCase{"nothing_extracts_here", {}, TConsoleAction::kExtract},
                      OptionsCase{"console_switch_accepted", {"--console"}, TConsoleAction::kExtract},
                      OptionsCase{"folder_and_overwrite", {"-d", "out dir", "-o"}, TConsoleAction::kExtract, "out dir", true},
                      OptionsCase{"list", {"-l"}, TConsoleAction::kList},
                      OptionsCase{"test", {"--console", "-t"}, TConsoleAction::kTest},
                      OptionsCase{"help_wins", {"-x", "-h"}, std::nullopt},
                      OptionsCase{"help", {"-h", "-x"}, TConsoleAction::kHelp},
                      OptionsCase{"folder_missing", {"-d"}, std::nullopt},
                      OptionsCase{"list_and_test_together", {"-l", "-t"}, std::nullopt},
                      OptionsCase{"unknown_switch", {"-q"}, std::nullopt},
                      OptionsCase{"stray_argument", {"file.zip"}, std::nullopt}),
    test::RowName());

}  // namespace
}  // namespace kelvane
