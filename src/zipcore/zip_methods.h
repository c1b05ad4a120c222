// What this system knows of ZIP compression methods: their names, which
// ones it decodes, and the rule by which an extractor accepts an entry.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvane {

// Method numbers that the code refers to by name.
enum TZipMethod : uint16_t {
    kMethodStored = 0,
    kMethodDeflated = 8,
    kMethodDeflate64 = 9,
    kMethodBzip2 = 12,
    kMethodLzma = 14,
    kMethodZstandard = 93,
    kMethodXz = 95,
    kMethodPpmd = 98,
    kMethodAes = 99,
};

// The method's name as people know it ("deflated", "bzip2", "PPMd");
// "unknown" for a number no published method uses.
std::string_view MethodName(uint16_t method);

// Whether the decompressor has a decoder for the method. The whole 16-bit
// number counts: 264 is not Deflate.
bool MethodDecodes(uint16_t method);

// The highest version-needed value whose features this system knows; an
// entry asking for more may use something nobody here has heard of.
inline constexpr uint8_t kHighestVersionUnderstood = 63;

// An extractor's check of one entry, made before it asks for a password or
// creates a file: raises EKzZipInvalidMethod naming the method ("Method 98
// (PPMd) is not supported.") when the method does not decode here, and
// EKzZipVersion when the low byte of the version needed is above
// kHighestVersionUnderstood. The version needed stays advice otherwise: a
// method that decodes is extracted whatever version its writer asked for.
void RequireExtractable(uint16_t method, uint16_t versionNeeded);

}  // namespace kelvane
