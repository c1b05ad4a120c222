/*
 * Checks when ConfirmOverwrite lets an output file be written, with scripted dialogs standing in
 * for the user and a temporary folder holding the file. One test pins the wording, icon and
 * buttons of the question; the table-driven one compares the return value, the number of messages
 * and the flags left in the answers struct. That struct goes in and out of the call, so a flag set
 * by one answer can settle a later call without a question.
 */
#include "repairui/overwrite_prompt.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/case_table.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::ScriptedDialogs;
using test::TempDir;

TEST(ConfirmOverwrite, AsksWithFiveAnswersInOrder) {
    TempDir dir;
    test::WriteFileBytes(dir / "out.zip", test::ToBytes("old"));
    ScriptedDialogs dialogs;
    TOverwriteAnswers answers;
    ConfirmOverwrite(dialogs, dir / "out.zip", answers);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const TMessage& question = dialogs.messages[0];
    EXPECT_EQ(question.caption, "Confirm");
    EXPECT_EQ(question.text, "File 'out.zip' is existing, overwrite it?");
    EXPECT_EQ(question.icon, TMessageIcon::kQuestion);
    EXPECT_EQ(question.buttons, (std::vector<TMessageButton>{TMessageButton::kYes, TMessageButton::kNo,
                                                              TMessageButton::kCancel, TMessageButton::kNoToAll,
                                                              TMessageButton::kYesToAll}));
    EXPECT_EQ(question.defaultButton, TMessageButton::kYes);
    EXPECT_EQ(question.escapeButton, TMessageButton::kCancel);
}

struct PromptCase {
    const char* name;
    bool exists;
    TOverwriteAnswers before;
    std::optional<TMessageButton> answer;  // nothing: no question is asked
    bool result;
    TOverwriteAnswers after;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name rather than the
    // raw bytes of the struct.
    friend void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }
};

class ConfirmOverwriteRows : public ::testing::TestWithParam<PromptCase> {};

TEST_P(ConfirmOverwriteRows, Answers) {
    const PromptCase& c = GetParam();
    TempDir dir;
    if (c.exists) test::WriteFileBytes(dir / "out.zip", test::ToBytes("old"));
    ScriptedDialogs dialogs;
    if (c.answer) dialogs.answers.push_back(*c.answer);
    TOverwriteAnswers answers = c.before;
    // Rows that ask nothing also expect false afterwards, so the flag has to be cleared before the
    // missing-file and to-all shortcuts return.
    answers.cancel = true;  // each question starts by clearing it
    EXPECT_EQ(ConfirmOverwrite(dialogs, dir / "out.zip", answers), c.result);
    EXPECT_EQ(dialogs.messages.size(), c.answer ? 1u : 0u);
    EXPECT_EQ(answers.yesToAll, c.after.yesToAll);
    EXPECT_EQ(answers.noToAll, c.after.noToAll);
    EXPECT_EQ(answers.cancel, c.after.cancel);
}

// The first two rows set both to-all flags: a missing file still gives true, so existence is
// tested ahead of them, and an existing one gives false, so noToAll beats yesToAll. Cancel returns
// true with cancel set, so the result alone does not tell it apart from Yes.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfirmOverwriteRows,
    ::testing::Values(
        PromptCase{"MissingFileNeedsNoQuestion", false, {true, true, false}, std::nullopt, true, {true, true, false}},
        PromptCase{"NoToAllIsTestedFirst", true, {true, true, false}, std::nullopt, false, {true, true, false}},
        PromptCase{"YesToAllAnswersAlone", true, {true, false, false}, std::nullopt, true, {true, false, false}},
        PromptCase{"Yes", true, {}, TMessageButton::kYes, true, {}},
        PromptCase{"No", true, {}, TMessageButton::kNo, false, {}},
        PromptCase{"NoToAll", true, {}, TMessageButton::kNoToAll, false, {false, true, false}},
        PromptCase{"YesToAll", true, {}, TMessageButton::kYesToAll, true, {true, false, false}},
        PromptCase{"CancelGoesAheadWithCancelSet", true, {}, TMessageButton::kCancel, true, {false, false, true}}),
    test::RowName());

}  // namespace
}  // namespace kelvane
