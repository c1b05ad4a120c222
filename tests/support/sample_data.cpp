/*
 * Draws sample bytes from std::mt19937, whose sequence the C++ standard fixes for a given seed.
 * Plain casts and remainders are used on it, as the library's distributions may differ between
 * implementations.
 */
#include "support/sample_data.h"

#include <random>
#include <string>

namespace kelvane::test {

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    return b;
}

Bytes Text(size_t size, uint32_t seed) {
    static const char* const words[] = {"the", "archive", "entry", "of", "central", "directory", "repair", "a",
                                        "header", "local", "data", "is", "compressed", "and", "with", "CRC"};
    std::mt19937 random(seed);
    Bytes b;
    while (b.size() < size) {
        // The divisor must equal the number of words in the table.
        const std::string w = words[random() % 16];
        b.insert(b.end(), w.begin(), w.end());
        b.push_back(random() % 11 == 0 ? '\n' : ' ');
    }
    // Cuts the overshoot, so the last word may be incomplete.
    b.resize(size);
    return b;
}

}  // namespace kelvane::test
