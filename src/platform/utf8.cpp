/*
 * Turns code points into UTF-8 and checks text by the reverse path: the lead byte sets the length,
 * the following bytes add six bits each, and the resulting value is tested.
 */
#include "platform/utf8.h"

namespace kelvane {

// The lead byte takes the top bits and each later byte six more: U+00E9 gives C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t length = 1;
        uint32_t lowest = 0;
        if (lead >= 0xF0) {
            length = 4;
            lowest = 0x10000;
        } else if (lead >= 0xE0) {
            length = 3;
            lowest = 0x800;
        } else if (lead >= 0xC0) {
            length = 2;
            lowest = 0x80;
        } else if (lead >= 0x80) {
            return false;
        }
        // Tested first so that the loop stays within the text.
        if (lead > 0xF7 || text.size() - i < length) return false;
        // Drops the lead's length bits: for three bytes the mask is 0x0F, so E2 leaves 2.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // A value below `lowest` had a shorter form: C0 80 decodes to 0, under 0x80.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace kelvane
