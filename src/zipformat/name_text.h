// Entry names as text for the log: stored names are bytes, either UTF-8 or,
// from old DOS tools, code page 437.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelvane {

// The bytes themselves when they are valid UTF-8, else their CP437 reading
// converted to UTF-8.
std::string NameToDisplayText(std::span<const uint8_t> name);

// An entry's name as text, by what its central record says of it: UTF-8 as
// stored when general purpose bit 11 says so, or when the bytes are valid
// UTF-8 written on a Unix host (version made by, high byte 3); CP437
// converted to UTF-8 otherwise.
std::string StoredNameToText(std::span<const uint8_t> name, uint16_t flag, uint16_t versionMadeBy);

}  // namespace kelvane
