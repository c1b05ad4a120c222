/*
 * Makes text printable on a terminal by turning control characters into visible escapes. The whole
 * text is checked as UTF-8 first, since that decides whether C2 80 to C2 9F count as controls; one
 * pass then copies or escapes byte by byte. Backslashes already in the text stay as they are, so
 * an escape in the result may also have been there before.
 */
#include "cli/terminal_text.h"

#include <cstdint>

namespace kelvane::cli {

namespace {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF. Only then are C2 80-9F read as C1
// controls; in other text those bytes belong to some other encoding.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t length = 1;
        // The smallest code a form of this length may carry. C0 AF decodes to 2F, below 80, and is
        // refused as overlong.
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
        // Checked before the loop below, which would otherwise read past the end of a text cut
        // inside a character.
        if (lead > 0xF7 || text.size() - i < length) return false;
        // The mask keeps the lead byte's own bits. For E2 82 AC it is 0F: E2 gives 2, 82 makes it
        // 82, and AC makes it 20AC.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

void AppendHex(std::string& out, uint8_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[value >> 4];
    out += kDigits[value & 0x0F];
}

void AppendControl(std::string& out, uint8_t byte) {
    switch (byte) {
    case '\n':
        out += "\\n";
        break;
    case '\t':
        out += "\\t";
        break;
    case '\r':
        out += "\\r";
        break;
    default:
        out += "\\x";
        AppendHex(out, byte);
        break;
    }
}

}  // namespace

std::string TerminalText(std::string_view text) {
    const bool utf8 = IsValidUtf8(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        // U+0080-U+009F are the two-byte forms C2 80 to C2 9F.
        const bool c1 = utf8 && byte == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F) {
            AppendControl(out, byte);
        } else if (c1) {
            out += "\\u00";
            AppendHex(out, static_cast<uint8_t>(text[++i]));
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace kelvane::cli
