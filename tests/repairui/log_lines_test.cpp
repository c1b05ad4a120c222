// The log's lines kept end to end: each comes back as it went in, empty
// lines and lines with any bytes included, and Clear starts afresh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repairui/log_lines.h"

namespace kelvane {
namespace {

TEST(LogLines, GivesBackEachLineAsAppended) {
    const std::vector<std::string> written = {
        "Start repairing file 'a.zip'", "", std::string(300, 'x'), std::string("nul\0inside", 10), "last"};
    TLogLines lines;
    for (const std::string& line : written) lines.Append(line);
    ASSERT_EQ(lines.Size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(lines[i], written[i]) << i;
    EXPECT_EQ(lines.Strings(), written);
}

TEST(LogLines, ClearStartsAfresh) {
    TLogLines lines;
    lines.Append("before");
    lines.Clear();
    EXPECT_TRUE(lines.Empty());
    lines.Append("after");
    ASSERT_EQ(lines.Size(), 1u);
    EXPECT_EQ(lines[0], "after");
}

}  // namespace
}  // namespace kelvane
