// Text on its way to a terminal. Entry names come from damaged archives and
// file names from anyone: a newline in one could print a line the program
// never wrote, an escape sequence could recolour or retitle the terminal.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

// `text` with every control character written out: bytes below 0x20 and
// 0x7F as \n, \t, \r or \xHH (\x1b), and, when the whole text is valid UTF-8,
// the C1 controls U+0080-U+009F as \u0080-\u009f. A backslash stays as it
// is; the result is for reading, not for turning back into the text.
std::string TerminalText(std::string_view text);

}  // namespace kelvane
