// Text here is UTF-8 (the system's "ANSI" code page); the conversions into it
// share this one encoder.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace kelvane
