#include "zipcore/crc32.h"

#include <bit>
#include <cstring>

#include "zipcore/crc32_fold.h"

namespace kelvane {
namespace {

// Long buffers are taken as kLanes interleaved streams of 8-byte words, each
// lane carrying its own partial register, so that the lanes' table lookups
// do not wait on each other (a single register makes every step wait for
// the previous one).
//
// The CRC register is linear: feeding bytes into a register equals the XOR
// of feeding each byte alone. A lane's word w (its register XOR the data) at
// the start of a round contributes, for its byte k with value b, T[b]
// advanced through the 8·kLanes − 1 − k zero bytes that follow it until the
// lane's next word: kLaneTables[k][b]. Zero bytes advance a register by the
// one-byte step with data 0. After the last round the lanes are folded into
// one register word by word, in stream order, with the one-byte step.
constexpr int kLanes = 5;
constexpr int kWordBytes = 8;
constexpr int kRoundBytes = kLanes * kWordBytes;

constexpr uint32_t ZeroByteStep(uint32_t v) { return kCrc32Table[v & 0xFF] ^ (v >> 8); }

constexpr auto kLaneTables = [] {
    std::array<std::array<uint32_t, 256>, kWordBytes> tables{};
    for (int k = 0; k < kWordBytes; ++k) {
        for (int b = 0; b < 256; ++b) {
            uint32_t v = kCrc32Table[b];
            for (int zero = 0; zero < kRoundBytes - 1 - k; ++zero) v = ZeroByteStep(v);
            tables[k][b] = v;
        }
    }
    return tables;
}();
// A byte in the last position of a round's last word is followed by nothing.
static_assert(kLaneTables[kWordBytes - 1][1] != 0);

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline uint32_t LaneStep(uint64_t word) {
    const auto& t = kLaneTables;
    return t[0][word & 0xFF] ^ t[1][(word >> 8) & 0xFF] ^ t[2][(word >> 16) & 0xFF] ^ t[3][(word >> 24) & 0xFF] ^
           t[4][(word >> 32) & 0xFF] ^ t[5][(word >> 40) & 0xFF] ^ t[6][(word >> 48) & 0xFF] ^ t[7][word >> 56];
}

// Feeds the eight bytes of `word` (already XORed with the register) into a
// register of zero: eight one-byte steps.
inline uint32_t FoldWord(uint64_t word) {
    for (int i = 0; i < kWordBytes; ++i) word = (word >> 8) ^ kCrc32Table[word & 0xFF];
    return static_cast<uint32_t>(word);
}

}  // namespace

void AccumulateCrc32(uint32_t& crc, const void* buffer, size_t length) {
    if (length < kFoldMinimum || !CarrylessFoldAvailable()) {
        AccumulateCrc32Sliced(crc, buffer, length);
        return;
    }
    const size_t folded = length - length % kFoldBlock;
    const auto* p = static_cast<const uint8_t*>(buffer);
    crc = folded >= kWideFoldMinimum && WideCarrylessFoldAvailable() ? FoldCrc32Wide(crc, p, folded)
                                                                     : FoldCrc32(crc, p, folded);
    AccumulateCrc32Sliced(crc, p + folded, length - folded);
}

void AccumulateCrc32Sliced(uint32_t& crc, const void* buffer, size_t length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t c = crc;
    if (length >= 2 * kRoundBytes) {
        size_t rounds = length / kRoundBytes;
        length -= rounds * kRoundBytes;
        std::array<uint32_t, kLanes> lane{c};
        for (; rounds > 1; --rounds, p += kRoundBytes) {
            for (int i = 0; i < kLanes; ++i) lane[i] = LaneStep(lane[i] ^ LoadLittleEndian64(p + kWordBytes * i));
        }
        c = 0;
        for (int i = 0; i < kLanes; ++i) c = FoldWord(lane[i] ^ c ^ LoadLittleEndian64(p + kWordBytes * i));
        p += kRoundBytes;
    }
    while (length-- > 0) c = AccumulateCrc32Byte(*p++, c);
    crc = c;
}

namespace {

// Polynomials modulo P in the reflected order of the register: the bit of
// x^0 is the top bit, that of x^31 the lowest.
constexpr uint32_t kXToThe0 = 0x80000000u;

// a·b modulo P.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = kXToThe0; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// Entry k is x^(2^k) modulo P; x^(2^k) for k >= 32 repeats them.
constexpr auto kXToThePowersOfTwo = [] {
    std::array<uint32_t, 32> powers{};
    powers[0] = kXToThe0 >> 1;
    for (size_t k = 1; k < powers.size(); ++k) powers[k] = MultiplyModP(powers[k - 1], powers[k - 1]);
    return powers;
}();

}  // namespace

uint32_t AdvanceCrc32OverZeros(uint32_t crc, uint64_t count) {
    uint32_t power = kXToThe0;  // x^(8·count), built from the bits of 8·count
    for (size_t k = 3; count != 0; count >>= 1, ++k) {
        if (count & 1) power = MultiplyModP(kXToThePowersOfTwo[k % 32], power);
    }
    return MultiplyModP(power, crc);
}

uint32_t MultiplyCrc32ModP(uint32_t a, uint32_t b) { return MultiplyModP(a, b); }

}  // namespace kelvane
