// What is installed beside tovik-cli: its manual page names every option of
// the usage text and renders cleanly, and the bash completion offers those
// options and the files each place on the command line takes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "cli/cli_options.h"
#include "support/case_table.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::ShellQuote;
using test::TempDir;

const std::string kDataDir = KELVANE_DATA_DIR;
const std::string kCompletion = kDataDir + "/completion/tovik-cli";

// The switches of the usage text: each word that starts with "-" after a blank.
std::set<std::string> UsageOptions() {
    const std::string usage = cli::kUsage;
    const std::regex option(R"((?:^|\s)(--?[a-z][a-z-]*))");
    std::set<std::string> options;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it) {
        options.insert((*it)[1]);
    }
    return options;
}

std::string FileText(const std::string& name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// In troff source a minus sign is written "\-".
std::string AsTroff(const std::string& option) {
    std::string escaped;
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

TEST(ManualPage, NamesEveryOptionOfTheUsage) {
    const std::string page = FileText(kDataDir + "/man/tovik-cli.1");
    ASSERT_FALSE(page.empty());
    const auto options = UsageOptions();
    EXPECT_GT(options.size(), 20u);  // the parse found the table, not a stray word
    for (const auto& option : options) EXPECT_NE(page.find(AsTroff(option)), std::string::npos) << option;
}

// The README shows the usage exactly as --help prints it, indented as code.
TEST(Readme, ShowsTheUsageAsHelpPrintsIt) {
    std::string indented;
    std::istringstream lines(cli::kUsage);
    for (std::string line; std::getline(lines, line);) indented += (line.empty() ? "" : "    " + line) + "\n";
    EXPECT_NE(FileText(kDataDir + "/../README.md").find(indented), std::string::npos) << indented;
}

TEST(ManualPage, BothPagesRenderWithoutAWarning) {
    for (const char* page : {"tovik-cli.1", "tovik.1"}) {
        SCOPED_TRACE(page);
        std::string output;
        const int status = test::RunCommand("groff -man -Tutf8 -ww -z " + ShellQuote(kDataDir + "/man/" + page), &output);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(output, "");
    }
}

// Completes the last of `words` with the completion loaded as bash loads it,
// in `folder`; returns the candidates.
std::set<std::string> Candidates(const TempDir& folder, const std::vector<std::string>& words) {
    const std::string script =
        "source \"$1\" || exit 1; "
        "f=$(complete -p tovik-cli | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p'); "
        "COMP_CWORD=$2; shift 2; COMP_WORDS=(\"$@\"); "
        "\"$f\" && printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::string command = "cd " + ShellQuote(folder.Path().string()) + " && bash -c " + ShellQuote(script) +
                          " bash " + ShellQuote(kCompletion) + " " + std::to_string(words.size() - 1);
    for (const auto& word : words) command += " " + ShellQuote(word);
    std::string output;
    EXPECT_EQ(test::RunCommand(command, &output), 0) << output;
    std::set<std::string> candidates;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) candidates.insert(line);
    }
    return candidates;
}

// A folder with archives, self-extracting files, other files and a subfolder.
void FillFolder(const TempDir& folder) {
    for (const char* name : {"a.zip", "B.ZIP", "c.exe", "d.txt", "my backup.zip", "-odd.zip", "zipless"}) {
        test::WriteFileBytes(folder / name, test::ToBytes("x"));
    }
    std::filesystem::create_directory(folder / "sub");
}

TEST(BashCompletion, OffersEveryOptionOfTheUsageAfterADash) {
    TempDir folder;
    EXPECT_EQ(Candidates(folder, {"tovik-cli", "-"}), UsageOptions());
}

struct CompletionCase {
    const char* name;
    std::vector<std::string> words;  // the command line up to the word being completed
    std::set<std::string> want;
    friend void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }
};

class BashCompletionCase : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(BashCompletionCase, OffersTheseCandidates) {
    TempDir folder;
    FillFolder(folder);
    EXPECT_EQ(Candidates(folder, GetParam().words), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, BashCompletionCase,
    ::testing::Values(
        CompletionCase{"OptionByPrefix", {"tovik-cli", "--fi"}, {"--fix-crc"}},
        CompletionCase{"NegatedOptions", {"tovik-cli", "--no-"},
                       {"--no-fix-crc", "--no-cross-ref", "--no-repair-gap", "--no-clobber"}},
        CompletionCase{"DamagedFileZipOrExeInAnyCaseOrAFolder", {"tovik-cli", ""},
                       {"a.zip", "B.ZIP", "c.exe", "my backup.zip", "-odd.zip", "sub"}},
        CompletionCase{"OutputLikeTheDamagedFile", {"tovik-cli", "a.zip", "m"}, {"my backup.zip"}},
        CompletionCase{"BatchFiles", {"tovik-cli", "--batch", "a.zip", "B"}, {"B.ZIP"}},
        CompletionCase{"TempDirTakesOnlyFolders", {"tovik-cli", "--temp-dir", ""}, {"sub"}},
        CompletionCase{"OutDirTakesOnlyFolders", {"tovik-cli", "--batch", "--out-dir", ""}, {"sub"}},
        CompletionCase{"ShortOutDirTakesOnlyFolders", {"tovik-cli", "--batch", "-d", ""}, {"sub"}},
        CompletionCase{"TestByPrefix", {"tovik-cli", "--te"}, {"--test", "--temp-dir", "--text-by-ext"}},
        CompletionCase{"LogTakesAnyFile", {"tovik-cli", "--log", "d"}, {"d.txt"}},
        CompletionCase{"ReportTakesAnyFile", {"tovik-cli", "--report", "z"}, {"zipless"}},
        CompletionCase{"DashIsAFileNameAfterDoubleDash", {"tovik-cli", "--", "-"}, {"-odd.zip"}}),
    test::RowName());

}  // namespace
}  // namespace kelvane
