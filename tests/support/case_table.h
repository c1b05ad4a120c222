// Names parametrized tests after their rows: each row struct has a `name`
// and a PrintTo friend, so a failure shows the row, not its raw bytes.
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
