#include "engine/missing_data.h"

#include <algorithm>

namespace kelvane {

namespace {

constexpr uint64_t kLeastBudget = 32 << 20;
// A tail missing from an unconfirmed entry is believed up to the size of
// what is there, or this much: a cut-off download loses its tail, while a
// damaged size field claims any value at all.
constexpr uint64_t kPlausibleTail = 1 << 20;

}  // namespace

TZeroFillBudget::TZeroFillBudget(int64_t sourceSize)
    : left_(std::max<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(sourceSize, 0)) / 2, kLeastBudget)) {}

bool TZeroFillBudget::Take(uint64_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
}

TMissingData SettleMissingData(THeaderImage& header, uint64_t present, bool confirmed, TZeroFillBudget& budget) {
    if (header.compressedSize <= present) return {};
    const uint64_t missing = header.compressedSize - present;
    const bool plausible = confirmed || missing <= std::max(present, kPlausibleTail);
    if (plausible && budget.Take(missing)) return {missing, 0};
    header.compressedSize = present;
    // A stored entry's data is its content, after the 12-byte encryption header when there is one.
    const uint64_t header12 = (header.flag & kFlagEncrypted) ? 12 : 0;
    if (header.method == 0) header.uncompressedSize = present > header12 ? present - header12 : 0;
    return {0, missing};
}

}  // namespace kelvane
