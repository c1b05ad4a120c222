// Entry names as text for the log: stored names are bytes, either UTF-8 or,
// from old DOS tools, code page 437.
#pragma once

#include <span>
#include <string>

namespace kelvane {

// The bytes themselves when they are valid UTF-8, else their CP437 reading
// converted to UTF-8.
std::string NameToDisplayText(std::span<const uint8_t> name);

}  // namespace kelvane
