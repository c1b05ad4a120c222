// What a repair writes for data the damaged file does not have: an entry cut
// off by the end of the file, or rebuilt from a gap shorter than its record
// says. Zeros keep such an entry at its stated length, but sizes read from a
// damaged header can claim gigabytes, so zeros are written only for sizes a
// surviving record confirms or that are plausible for what is there, and
// only within a budget that keeps every output within a small bound of its
// source. Otherwise the entry's sizes are cut to the bytes present.
#pragma once

#include <cstdint>

#include "zipformat/zip_records.h"

namespace kelvane {

class TZeroFillBudget {
public:
    // max(source size / 2, 32 MiB) zero bytes for the whole pass.
    explicit TZeroFillBudget(int64_t sourceSize);
    // True, with the bytes taken from the budget, when they are left.
    bool Take(uint64_t bytes);

private:
    uint64_t left_;
};

struct TMissingData {
    uint64_t zeroFilled = 0;  // zero bytes that stand for the missing part
    uint64_t dropped = 0;     // bytes the sizes were cut by
};

// Settles an entry whose stated compressed size may exceed the `present`
// bytes there are for it. `confirmed`: a central record states the same size.
TMissingData SettleMissingData(THeaderImage& header, uint64_t present, bool confirmed, TZeroFillBudget& budget);

}  // namespace kelvane
