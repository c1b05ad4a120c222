// Guessing the bytes a damaged stretch destroyed from the copies made of
// them. A match of the tail that reaches back into the lost stretch copies
// its bytes: each copy is an unknown byte amid known ones, and every copy of
// one lost byte is one more context to guess it from, by looking up where
// the entry's known bytes show the same context. The guesses stay in the
// holes; they only make the filler likelier to be right.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane {

// The unknown byte at index `copy` of a stretch of output copies the lost
// byte at index `origin` of the same stretch.
struct TLostByteCopy {
    uint32_t copy;
    uint32_t origin;
};

// The most bytes GuessLostBytes looks at.
constexpr size_t kMostGuessedBytes = size_t{1} << 24;

// Gives every lost byte that `copies` name its likeliest value, from the
// known bytes of `bytes` (`known` nonzero), and writes it to the byte and
// to each of its copies. Unknown bytes hold a guess already: a lost byte's
// own stands where the known bytes show nothing better, and where its
// guess is likely right (`likelyRight` nonzero; decoded before anything
// showed the damage, or from the data's own codes past it), it gives way
// only to the votes of more than two copies. An empty `likelyRight` says
// none is. `bytes` holds at most kMostGuessedBytes.
void GuessLostBytes(std::span<uint8_t> bytes, std::span<const uint8_t> known, std::vector<TLostByteCopy> copies,
                    std::span<const uint8_t> likelyRight);

}  // namespace kelvane
