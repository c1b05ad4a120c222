// The lines of a repair log, kept end to end in one text. A pass over a
// large archive writes tens of thousands of short lines; as strings of
// their own each would cost an allocation, and the pages that hold them are
// touched once, when the line is copied in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class TLogLines {
public:
    void Append(std::string_view line);
    void Clear();
    size_t Size() const { return ends_.size(); }
    bool Empty() const { return ends_.empty(); }
    // The line at `index`, valid until the next Append or Clear.
    std::string_view operator[](size_t index) const;
    // Every line as a string of its own.
    std::vector<std::string> Strings() const;

private:
    std::string text_;
    std::vector<size_t> ends_;  // where each line ends in text_
};

}  // namespace kelvane
