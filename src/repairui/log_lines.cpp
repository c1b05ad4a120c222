/*
 * Keeps all lines in one string and marks where each ends, so a line is cut out by two offsets.
 */
#include "repairui/log_lines.h"

namespace kelvane {

void TLogLines::Append(std::string_view line) {
    text_.append(line);
    ends_.push_back(text_.size());
}

void TLogLines::Clear() {
    text_.clear();
    ends_.clear();
}

// After "ab", "" and "cde" the ends are 2, 2, 5. The view holds only until the next Append or
// Clear.
std::string_view TLogLines::operator[](size_t index) const {
    const size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
}

std::vector<std::string> TLogLines::Strings() const {
    std::vector<std::string> lines;
    lines.reserve(Size());
    for (size_t i = 0; i < Size(); ++i) lines.emplace_back((*this)[i]);
    return lines;
}

}  // namespace kelvane
