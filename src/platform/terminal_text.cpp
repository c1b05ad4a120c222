#include "platform/terminal_text.h"

#include <cstdint>

#include "platform/utf8.h"

namespace kelvane {

namespace {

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
    // Only in well-formed UTF-8 are C2 80-9F read as C1 controls; in other
    // text those bytes belong to some other encoding.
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

}  // namespace kelvane
