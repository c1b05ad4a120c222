// Names parametrized tests after their rows: each row struct has a `name`
// (letters, digits and underscores) and a PrintTo friend that prints it,
// so failures show the row, not its raw bytes.
#pragma once

#include <string>

namespace kelvane::test {

struct RowName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

}  // namespace kelvane::test
