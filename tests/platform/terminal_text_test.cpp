// What a terminal is shown of a text: control characters written out, all
// else as it is.
#include <gtest/gtest.h>

#include "platform/terminal_text.h"

namespace kelvane {
namespace {

TEST(TerminalText, WritesOutControlCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"LineBreaksAndTabs", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"EscapeSequenceAndBell", "\x1b]0;title\a", "\\x1b]0;title\\x07"},
        {"NulAndDelete", std::string("x\0y\x7f", 4), "x\\x00y\\x7f"},
        {"BackslashAsItIs", "dir\\name\\n", "dir\\name\\n"},
        {"C1ControlsInUtf8", "a\xc2\x9b" "31mb\xc2\x85", "a\\u009b31mb\\u0085"},
        {"OtherUtf8Kept", "caf\xc3\xa9 \xc2\xa0\xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0\xe2\x82\xac"},
        {"C1BytesOfTextThatIsNotUtf8Kept", "\xff\xc2\x9b", "\xff\xc2\x9b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText(c.text), c.shown);
    }
}

}  // namespace
}  // namespace kelvane
