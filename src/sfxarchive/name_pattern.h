// Which entries an extraction mask selects.
#pragma once

#include <string>

namespace kelvane {

// Whether the entry name matches `mask`, both with "\" and "/" alike and
// ASCII letters compared without case. A mask with a folder part (up to its
// last separator) must match the name's folder part; then the file-name
// parts must match. "*" matches any run of characters, "?" exactly one; the
// patterns "*" and "*.*" match any non-empty file-name part, and an empty
// part matches only an empty pattern. A leading drive ("C:" and one
// separator) or server-and-share prefix of the mask is ignored.
bool NameMatchesPattern(const std::string& name, const std::string& mask);

}  // namespace kelvane
