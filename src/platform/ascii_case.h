// Letter case as the file-name rules and the settings store see it: only the
// ASCII letters a to z change, so names in any other script compare as bytes.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

inline std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

inline bool AsciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

}  // namespace kelvane
