// The CRC-32 of ZIP entries (reflected, polynomial 0xEDB88320). The running
// value belongs to the caller, who presets it to 0xFFFFFFFF and complements
// it once at the end; the update routines do neither.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvane {

// Entry n is n put through eight steps of: shift right by one, and XOR with
// the polynomial when the bit shifted out was 1. Evaluated by the compiler,
// so the table is constant data of the program.
inline constexpr std::array<uint32_t, 256> kCrc32Table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int step = 0; step < 8; ++step) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[n] = c;
    }
    return table;
}();
static_assert(kCrc32Table[1] == 0x77073096u);
static_assert(kCrc32Table[255] == 0x2D02EF8Du);

// One step: the running value after byte `b`.
inline uint32_t AccumulateCrc32Byte(uint8_t b, uint32_t crc) {
    return kCrc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// Feeds `length` bytes to the running value `crc`. The result equals
// AccumulateCrc32Byte applied to each byte in order. Buffers of 64 bytes and
// more go through carry-less multiplication where the processor has it (on
// 256-bit registers from 128 bytes where it can), else through
// AccumulateCrc32Sliced.
void AccumulateCrc32(uint32_t& crc, const void* buffer, size_t length);

// The running value after `count` zero bytes, without feeding them: the
// register times x^(8·count) modulo the polynomial. Feeding is linear, so two
// messages of one length that differ by D have CRC-32s that differ by the
// value D gives from a running value of 0: with this, the difference of a few
// bytes far from the end costs no more than the bytes themselves.
uint32_t AdvanceCrc32OverZeros(uint32_t crc, uint64_t count);

// a·b modulo the polynomial, both in the register's reflected order (x^0 is
// the top bit). A difference D feeding from a running value of 0, followed
// by n zero bytes, gives D's value times x^(8·n): a weight that can be
// worked out once per offset and reused for any D placed there.
uint32_t MultiplyCrc32ModP(uint32_t a, uint32_t b);

// The same by tables alone, on any processor: long buffers are taken forty
// bytes a step in five independent lanes.
void AccumulateCrc32Sliced(uint32_t& crc, const void* buffer, size_t length);

}  // namespace kelvane
