// Text here is UTF-8 (the system's "ANSI" code page); the conversions into it
// share this one encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, uint32_t cp);

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace kelvane
