// tovik-cli's command line read as getopt_long reads one: bundled short
// options, "--name=value", "--" before file names, options after names, and
// a usage error told in one line with a hint.
#include <gtest/gtest.h>

#include <functional>

#include "cli/cli_options.h"
#include "support/case_table.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using cli::TCliOptions;

// One accepted command line: `args` holds the words after the program name, and `holds` checks
// only the fields that the row is about, so a new option does not touch the other rows.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const TCliOptions&)> holds;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in its
    // messages; without it, it would fall back to dumping the struct's bytes.
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

// The fixture only carries the row. The refused lines need a fixture of their own because their
// parameter type differs.
class ParsesCase : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsesCase, AsTheSystemsConventionsSay) {
    std::string error;
    const auto options = cli::ParseCommandLine(GetParam().args, error);
    // An ASSERT, since the next line dereferences the result; a refused line stops here and shows
    // the parser's message.
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(GetParam().holds(*options));
}

// Without --batch or --test a second name is the output: "a.zip b.zip" is one job with target
// b.zip. With -t the same two names are two sources, and `batch` turns on by itself. In a batch
// the target is derived: -dout and a.zip give out/a_fixed.zip.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParsesCase,
    ::testing::Values(
        ParseCase{"BundledShortOptions", {"-qf", "a.zip"},
                  [](const TCliOptions& o) { return o.quiet && o.overwrite == cli::TOverwrite::kForce; }},
        ParseCase{"BundledTestAndQuiet", {"-tq", "a.zip"}, [](const TCliOptions& o) { return o.test && o.quiet; }},
        ParseCase{"LongValueAfterEquals", {"--log=run.log", "a.zip"},
                  [](const TCliOptions& o) { return o.logFile == "run.log"; }},
        ParseCase{"LongValueAsNextWord", {"--report", "r.json", "a.zip"},
                  [](const TCliOptions& o) { return o.reportFile == "r.json"; }},
        ParseCase{"ShortValueAttached", {"--batch", "-dout", "a.zip"},
                  [](const TCliOptions& o) { return o.outDir == "out" && o.jobs[0].target == "out/a_fixed.zip"; }},
        ParseCase{"OptionAfterTheNames", {"a.zip", "b.zip", "--temp-dir", "/var/tmp"},
                  [](const TCliOptions& o) { return o.setting.TempDir == "/var/tmp" && o.jobs[0].target == "b.zip"; }},
        ParseCase{"DoubleDashMakesADashNameAFile", {"--", "-odd.zip"},
                  [](const TCliOptions& o) { return o.jobs[0].source == "-odd.zip"; }},
        ParseCase{"DashIsStandardInput", {"-", "out.zip"},
                  [](const TCliOptions& o) { return o.jobs[0].source == "-" && o.jobs[0].target == "out.zip"; }},
        ParseCase{"TestTakesNoOutput", {"--test", "a.zip"},
                  [](const TCliOptions& o) { return o.test && !o.batch && o.jobs.size() == 1; }},
        ParseCase{"TestOfSeveralFilesIsABatch", {"-t", "a.zip", "b.zip"},
                  [](const TCliOptions& o) { return o.test && o.batch && o.jobs.size() == 2; }},
        ParseCase{"BatchSkipsFixedNamesAmongOthers", {"--batch", "a.zip", "a_fixed.zip", "dir/b_fixed.ZIP"},
                  [](const TCliOptions& o) {
                      // Only a.zip stays a job. The skipped names keep their order and spelling,
                      // and .ZIP in capitals is matched too.
                      return o.jobs.size() == 1 && o.alreadyFixed == std::vector<std::string>{"a_fixed.zip", "dir/b_fixed.ZIP"};
                  }},
        ParseCase{"FixedNameNamedAloneIsRepaired", {"--batch", "a_fixed.zip"},
                  [](const TCliOptions& o) { return o.jobs.size() == 1 && o.jobs[0].target == "a_fixed_fixed.zip"; }},
        ParseCase{"SameFixedNameInAnOutputFolderMadeUnique", {"--batch", "-d", "out", "x/a.zip", "y/a.zip", "z/a.zip"},
                  [](const TCliOptions& o) {
                      // All three sources would map to out/a_fixed.zip. The first keeps that name;
                      // later ones get a number from 2 on, put before _fixed.
                      return o.jobs[0].target == "out/a_fixed.zip" && o.jobs[1].target == "out/a-2_fixed.zip" &&
                             o.jobs[2].target == "out/a-3_fixed.zip";
                  }}),
    test::RowName());

// One refused command line. `error` is the whole message, without the program name and the hint
// that the program prints around it.
struct UsageErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* error;
    friend void PrintTo(const UsageErrorCase& c, std::ostream* os) { *os << c.name; }
};

class UsageErrorsCase : public ::testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageErrorsCase, AreOneLine) {
    std::string error;
    // EXPECT is enough here, as the result is not dereferenced, and the message is still compared
    // when a line is wrongly accepted.
    EXPECT_FALSE(cli::ParseCommandLine(GetParam().args, error));
    EXPECT_EQ(error, GetParam().error);
}

// The message names the single option at fault: -qx takes q as a switch and reports -x alone. A
// value is missing only when no word follows, hence the options placed last.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrorsCase,
    ::testing::Values(
        UsageErrorCase{"UnknownLongOption", {"--bogus", "x.zip"}, "unknown option --bogus"},
        UsageErrorCase{"UnknownShortInABundle", {"-qx", "x.zip"}, "unknown option -x"},
        UsageErrorCase{"MissingValueAtTheEnd", {"x.zip", "--temp-dir"}, "option --temp-dir needs a value"},
        UsageErrorCase{"MissingShortValue", {"--batch", "x.zip", "-d"}, "option -d needs a value"},
        UsageErrorCase{"ValueForASwitch", {"--quiet=yes", "x.zip"}, "option --quiet takes no value"},
        UsageErrorCase{"NotANumber", {"--rescue-window=lots", "x.zip"}, "'lots' is not a number of bytes"},
        UsageErrorCase{"OutDirWithoutBatch", {"-d", "out", "x.zip"},
                       "--out-dir goes with --batch; give the OUTPUT name instead"},
        UsageErrorCase{"StandardInputInABatch", {"--batch", "-", "x.zip"},
                       "standard input (-) cannot be part of a batch"},
        UsageErrorCase{"StandardInputWithoutOutput", {"-"}, "the repair of standard input (-) needs an OUTPUT name"},
        UsageErrorCase{"ArchiveAndReportBothToStandardOutput", {"--report", "-", "x.zip", "-"},
                       "the output and the report cannot both go to standard output"}),
    test::RowName());

// The program prints the line and a hint, not the whole usage.
TEST(CommandLine, UsageErrorPrintsOneLineAndAHint) {
    std::string output;
    // Status 2 marks a usage error, while an unusable folder in the next test ends with 1.
    EXPECT_EQ(test::RunCommand(std::string(TOVIK_CLI) + " --bogus x.zip </dev/null", &output), 2);
    EXPECT_EQ(output, "tovik-cli: unknown option --bogus\nTry 'tovik-cli --help' for more information.\n");
}

// Every named folder is checked before anything starts: no log line, no file.
TEST(CommandLine, UnusableFoldersAreRefusedBeforeThePass) {
    test::TempDir dir;
    // The first option names a folder that does not exist, the second an existing regular file
    // where a folder is needed.
    for (const std::string& option : {"--temp-dir " + (dir / "missing"), "--batch -d " + (dir / "x.zip")}) {
        // Not being an archive, x.zip would fail in a repair as well, so status 1 alone proves
        // little; the checks of the output and the folder show that the run stopped earlier.
        test::WriteFileBytes(dir / "x.zip", test::ToBytes("not an archive"));
        std::string output;
        EXPECT_EQ(test::RunCommand(std::string(TOVIK_CLI) + " " + option + " " + (dir / "x.zip") + " </dev/null",
                                   &output),
                  1);
        EXPECT_EQ(output.find("Start repairing"), std::string::npos) << output;
        // With start position 0, rfind can match only at the very beginning, so this also fails
        // when anything is printed before the message.
        EXPECT_EQ(output.rfind("tovik-cli: cannot use '", 0), 0u) << output;
        // The exact listing also shows that the missing folder was not created.
        EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"x.zip"});
    }
}

}  // namespace
}  // namespace kelvane
