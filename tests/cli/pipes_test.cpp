// tovik-cli between other programs: standard input and output as the damaged
// file, the output and the report, readers that go away, full devices, and
// side files that are links, devices or pipes. Each row runs a real shell
// pipeline and checks its status, what it said, and what it left.
#include <gtest/gtest.h>

#include <string>

#include "support/case_table.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// `text` with "%CLI" the program and "%D" the test's folder.
std::string Filled(std::string text, const TempDir& dir) {
    const std::pair<std::string, std::string> marks[] = {{"%CLI", TOVIK_CLI}, {"%D", dir.Path().string()}};
    for (const auto& [mark, value] : marks) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
            text.replace(at, mark.size(), value);
        }
    }
    return text;
}

// In the folder: d.zip, two stored entries and no directory; many.zip, made
// by python's zipfile with so many entries that its log overflows any pipe's
// buffer.
void WriteArchives(const TempDir& dir) {
    Bytes bytes = test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("alpha")));
    test::PutBytes(bytes, test::LocalEntryBytes(test::StoredEntry("b.txt", test::ToBytes("beta"))));
    test::WriteFileBytes(dir / "d.zip", bytes);
    ASSERT_EQ(test::RunPython("import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    for i in range(3000): z.writestr('entry%d.txt' % i, 'x' * i)\n",
                              {dir / "many.zip"}),
              0);
}

struct PipeCase {
    const char* name;
    const char* pipeline;  // run by bash; its status is tovik-cli's
    int status;
    const char* said;      // in what the pipeline printed; empty: anything
    const char* check;     // a command that must succeed afterwards
    friend void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }
};

class PipesCase : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipesCase, KeepsTheRepairAndTellsWhatWasLost) {
    const PipeCase& c = GetParam();
    TempDir dir;
    WriteArchives(dir);
    std::string output;
    const std::string script = "set -o pipefail; exec </dev/null; " + Filled(c.pipeline, dir);
    EXPECT_EQ(test::RunCommand("bash -c " + test::ShellQuote(script), &output), c.status) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    std::string checked;
    EXPECT_EQ(test::RunCommand(Filled(c.check, dir), &checked), 0) << checked;
}

INSTANTIATE_TEST_SUITE_P(
    RealPipes, PipesCase,
    ::testing::Values(
        PipeCase{"LogIntoHeadThatQuitsEarly",
                 "%CLI -f %D/many.zip %D/out.zip | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}", 4,
                 "tovik-cli: cannot write to standard output (Broken pipe); the repairs are complete",
                 "unzip -tq %D/out.zip"},
        PipeCase{"LogIntoAPipeClosedBeforeTheStart",
                 "python3 -c 'import os, subprocess, sys; r, w = os.pipe(); os.close(r); "
                 "sys.exit(subprocess.run(sys.argv[1:], stdout=w).returncode)' %CLI -f %D/d.zip %D/out.zip",
                 4, "cannot write to standard output (Broken pipe)", "unzip -tq %D/out.zip"},
        PipeCase{"LogOntoAFullDevice", "%CLI -f %D/d.zip %D/out.zip >/dev/full", 4,
                 "cannot write to standard output (No space left on device)", "unzip -tq %D/out.zip"},
        PipeCase{"ArchiveToStandardOutput", "%CLI -q %D/d.zip - | head -c 1000000 >%D/piped.zip", 0, "",
                 "unzip -tq %D/piped.zip"},
        PipeCase{"ArchiveToStandardOutputLogToStandardError", "%CLI %D/d.zip - 2>%D/log.txt >%D/piped.zip", 0, "",
                 "grep -q 'File Name: b.txt' %D/log.txt && unzip -tq %D/piped.zip"},
        PipeCase{"ArchiveOntoAFullDevice", "%CLI -q %D/d.zip - >/dev/full", 1,
                 "tovik-cli: Cannot write file - (No space left on device)", "true"},
        PipeCase{"DamagedFileFromCat", "cat %D/many.zip | %CLI -q - %D/out.zip", 0, "",
                 "unzip -tq %D/out.zip && test $(zipinfo -1 %D/out.zip | wc -l) = 3000"},
        PipeCase{"DamagedFileRedirected", "%CLI -q - %D/out.zip <%D/d.zip", 0, "", "unzip -tq %D/out.zip"},
        PipeCase{"BothEndsPipes", "cat %D/d.zip | %CLI -q - - | cat >%D/piped.zip", 0, "", "unzip -tq %D/piped.zip"},
        PipeCase{"ReportToStandardOutput", "%CLI --report - %D/d.zip %D/out.zip >%D/r.json 2>%D/log.txt", 0, "",
                 "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' %D/r.json && grep -q 'File Name' "
                 "%D/log.txt"},
        PipeCase{"ReportThroughDevStdoutIntoAPipe",
                 "%CLI -q --report /dev/stdout %D/d.zip %D/out.zip | cat >%D/r.json", 0, "",
                 "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' %D/r.json"},
        PipeCase{"ReportThroughASymbolicLink",
                 "echo old >%D/real.json && ln -s real.json %D/link.json && %CLI -q --report %D/link.json %D/d.zip "
                 "%D/out.zip",
                 0, "",
                 "test -L %D/link.json && python3 -c 'import json,sys; json.load(open(sys.argv[1]))' %D/real.json"},
        PipeCase{"LogThroughASymbolicLinkIntoAFolderElsewhere",
                 "mkdir %D/logs && ln -s logs/run.log %D/link.log && %CLI -q --log %D/link.log %D/d.zip %D/out.zip",
                 0, "", "test -L %D/link.log && grep -q 'File Name: a.txt' %D/logs/run.log"},
        PipeCase{"LogOntoAFullDeviceFailsTheText", "%CLI -q --log /dev/full %D/d.zip %D/out.zip", 4,
                 "tovik-cli: Cannot write file /dev/full (No space left on device)", "unzip -tq %D/out.zip"},
        PipeCase{"ReportIntoANamedPipe",
                 "mkfifo %D/fifo && { cat %D/fifo >%D/r.json & } && %CLI -q --report %D/fifo %D/d.zip %D/out.zip; "
                 "s=$?; wait; exit $s",
                 0, "", "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' %D/r.json"}),
    test::RowName());

// An archive bound for standard output is never written to a terminal (a
// pseudo-terminal made by script(1)).
TEST(Pipes, ArchiveIsNotWrittenToATerminal) {
    TempDir dir;
    WriteArchives(dir);
    std::string onTerminal;
    EXPECT_EQ(test::RunCommand(Filled("script -qec '%CLI -q %D/d.zip -' /dev/null </dev/null", dir), &onTerminal), 1);
    EXPECT_NE(onTerminal.find("tovik-cli: the repaired archive would go to a terminal; send standard output to a file "
                              "or a pipe"),
              std::string::npos)
        << onTerminal;
    EXPECT_EQ(onTerminal.find("PK"), std::string::npos);
}

}  // namespace
}  // namespace kelvane
