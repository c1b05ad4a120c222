#include "zipcore/crc32_fold.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelvane {

namespace {

// The method: a 128-bit block A followed by n more bits of data has the same
// CRC as (A · x^n mod P) XORed into those bits, and A · x^n mod P is two
// 64x64-bit carry-less products of A's halves with x^(n+64) mod P and
// x^n mod P. Four blocks run side by side, each folded 512 bits ahead; then
// they fold into one, which folds 128 bits at a time; the last 128 bits
// shrink to 64, and a Barrett reduction gives the 32-bit remainder. Bits are
// reflected throughout, as the CRC of ZIP is, so each constant is the
// reflected 32-bit remainder shifted left by one (the product of two
// reflected values is one bit short).
constexpr uint64_t kPolynomial = 0x104C11DB7;  // P(x), not reflected

// x^n mod P(x).
constexpr uint64_t PowerOfXModP(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32)) r ^= kPolynomial;
    }
    return r;
}

constexpr uint64_t Reflect(uint64_t value, int bits) {
    uint64_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((value >> i) & 1) << (bits - 1 - i);
    return r;
}

constexpr uint64_t FoldConstant(int n) { return Reflect(PowerOfXModP(n), 32) << 1; }

// floor(x^64 / P(x)), for the Barrett reduction: long division, one bit
// of the dividend at a time.
constexpr uint64_t Quotient64() {
    uint64_t q = 0;
    uint64_t remainder = 0;
    for (int bit = 64; bit >= 0; --bit) {
        remainder = (remainder << 1) | (bit == 64 ? 1 : 0);
        if (remainder & (uint64_t{1} << 32)) {
            q |= uint64_t{1} << bit;
            remainder ^= kPolynomial;
        }
    }
    return q;
}

constexpr uint64_t kFold512Low = FoldConstant(4 * 128 + 32);
constexpr uint64_t kFold512High = FoldConstant(4 * 128 - 32);
constexpr uint64_t kFold1024Low = FoldConstant(8 * 128 + 32);
constexpr uint64_t kFold1024High = FoldConstant(8 * 128 - 32);
constexpr uint64_t kFold256Low = FoldConstant(2 * 128 + 32);
constexpr uint64_t kFold256High = FoldConstant(2 * 128 - 32);
constexpr uint64_t kFold128Low = FoldConstant(128 + 32);
constexpr uint64_t kFold128High = FoldConstant(128 - 32);
constexpr uint64_t kFold64 = FoldConstant(64);
constexpr uint64_t kReflectedPolynomial = Reflect(kPolynomial, 33);
constexpr uint64_t kReflectedQuotient = Reflect(Quotient64(), 33);
// The values every published fold of this polynomial uses.
static_assert(kFold512Low == 0x154442BD4 && kFold512High == 0x1C6E41596);
static_assert(kFold128Low == 0x1751997D0 && kFold128High == 0x0CCAA009E);
static_assert(kFold64 == 0x163CD6124);
static_assert(kReflectedPolynomial == 0x1DB710641 && kReflectedQuotient == 0x1F7011641);

}  // namespace

#if defined(__x86_64__) || defined(__i386__)

bool CarrylessFoldAvailable() {
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}

bool WideCarrylessFoldAvailable() {
    static const bool available = CarrylessFoldAvailable() && __builtin_cpu_supports("avx2") &&
                                  __builtin_cpu_supports("vpclmulqdq");
    return available;
}

namespace {

using Vector = __m128i;
using WideVector = __m256i;

__attribute__((target("pclmul,sse4.1"))) inline Vector Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const Vector*>(p));
}

__attribute__((target("avx2"))) inline WideVector LoadWide(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const WideVector*>(p));
}

// `block` carried 128 bits further (by the constants in `k`) and XORed into `next`.
__attribute__((target("pclmul,sse4.1"))) inline Vector FoldInto(Vector block, Vector k, Vector next) {
    const Vector low = _mm_clmulepi64_si128(block, k, 0x00);
    const Vector high = _mm_clmulepi64_si128(block, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// The same on two 128-bit blocks side by side.
__attribute__((target("vpclmulqdq,avx2"))) inline WideVector FoldInto(WideVector block, WideVector k,
                                                                       WideVector next) {
    const WideVector low = _mm256_clmulepi64_epi128(block, k, 0x00);
    const WideVector high = _mm256_clmulepi64_epi128(block, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(high, low), next);
}

__attribute__((target("pclmul,sse4.1"))) inline Vector Constants(uint64_t high, uint64_t low) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// Folds the `length` bytes at `p` (a multiple of 16) into the 128-bit
// remainder `x1` of everything before them, and reduces the result to the
// 32-bit CRC.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishFold(Vector x1, const uint8_t* p, size_t length) {
    const Vector k128 = Constants(kFold128High, kFold128Low);
    for (; length >= 16; p += 16, length -= 16) x1 = FoldInto(x1, k128, Load(p));

    // 128 bits to 64: the low half carried 64 bits on, into the high half.
    const Vector low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k128, 0x10));
    // 64 bits to 32 more: the low 32 bits carried 32 bits on.
    const Vector k64 = Constants(0, kFold64);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k64, 0x00));

    // Barrett: the remainder is x1 minus the quotient's multiple of P.
    const Vector barrett = Constants(kReflectedQuotient, kReflectedPolynomial);
    Vector t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

}  // namespace

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCrc32(uint32_t crc, const uint8_t* p, size_t length) {
    Vector x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    Vector x2 = Load(p + 16);
    Vector x3 = Load(p + 32);
    Vector x4 = Load(p + 48);
    p += 64;
    length -= 64;

    const Vector k512 = Constants(kFold512High, kFold512Low);
    for (; length >= 64; p += 64, length -= 64) {
        x1 = FoldInto(x1, k512, Load(p));
        x2 = FoldInto(x2, k512, Load(p + 16));
        x3 = FoldInto(x3, k512, Load(p + 32));
        x4 = FoldInto(x4, k512, Load(p + 48));
    }

    const Vector k128 = Constants(kFold128High, kFold128Low);
    x1 = FoldInto(x1, k128, x2);
    x1 = FoldInto(x1, k128, x3);
    x1 = FoldInto(x1, k128, x4);
    return FinishFold(x1, p, length);
}

// As FoldCrc32 with eight blocks in flight, two to a 256-bit register: the
// carry-less multiplier takes two blocks per instruction.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) uint32_t FoldCrc32Wide(uint32_t crc, const uint8_t* p,
                                                                                 size_t length) {
    WideVector x1 = _mm256_xor_si256(LoadWide(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(crc)));
    WideVector x2 = LoadWide(p + 32);
    WideVector x3 = LoadWide(p + 64);
    WideVector x4 = LoadWide(p + 96);
    p += 128;
    length -= 128;

    const WideVector k1024 = _mm256_broadcastsi128_si256(Constants(kFold1024High, kFold1024Low));
    for (; length >= 128; p += 128, length -= 128) {
        x1 = FoldInto(x1, k1024, LoadWide(p));
        x2 = FoldInto(x2, k1024, LoadWide(p + 32));
        x3 = FoldInto(x3, k1024, LoadWide(p + 64));
        x4 = FoldInto(x4, k1024, LoadWide(p + 96));
    }

    const WideVector k256 = _mm256_broadcastsi128_si256(Constants(kFold256High, kFold256Low));
    x1 = FoldInto(x1, k256, x2);
    x1 = FoldInto(x1, k256, x3);
    x1 = FoldInto(x1, k256, x4);
    const Vector k128 = Constants(kFold128High, kFold128Low);
    const Vector x = FoldInto(_mm256_castsi256_si128(x1), k128, _mm256_extracti128_si256(x1, 1));
    return FinishFold(x, p, length);
}

#else

bool CarrylessFoldAvailable() { return false; }
bool WideCarrylessFoldAvailable() { return false; }

uint32_t FoldCrc32(uint32_t crc, const uint8_t*, size_t) { return crc; }
uint32_t FoldCrc32Wide(uint32_t crc, const uint8_t*, size_t) { return crc; }

#endif

}  // namespace kelvane
