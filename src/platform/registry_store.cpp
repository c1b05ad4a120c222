/*
 * Parses registry export text into an ordered tree, edits it and writes it back. Parse takes the
 * text line by line: a bracketed line selects a key, a line ParseValue understands becomes a typed
 * value, and other non-empty lines stay raw in the current key, or in the preamble before the
 * first one. Serialize walks the same lists in the same order, which is what keeps foreign lines
 * in place. Lookups and edits are linear scans over keys and their lines, and both Parse and the
 * setters store through Set, so a name occurs once per key.
 */
#include "platform/registry_store.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/ascii_case.h"
#include "platform/exceptions.h"

namespace kelvane {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kDwordPrefix = "dword:";

// Removing "\r" lets text with Windows line ends match the headers and the closing "]".
std::string_view TrimRight(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

// Hands out the lines of a text one by one, without their "\n"; a last
// line without one counts, an empty end does not.
class TLineReader {
public:
    // The lines handed out are views into `text`, which has to outlive them.
    explicit TLineReader(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> Next() {
        if (rest_.empty()) return std::nullopt;
        // Without a "\n" find returns npos, and the minimum makes that the text's length. "a\nb"
        // gives "a", then "b", then nothing.
        const size_t end = std::min(rest_.find('\n'), rest_.size());
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(std::min(end + 1, rest_.size()));
        return line;
    }

private:
    std::string_view rest_;
};

// Reads a quoted string with \\ and \" escapes from the start of `text`;
// `text` is left behind the closing quote. Nothing when it is not one.
std::optional<std::string> TakeQuoted(std::string_view& text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string result;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return result;
        }
        // A backslash makes the next character literal, whichever it is, so an escaped quote does
        // not end the string. Running out of text before a closing quote returns nothing and
        // leaves `text` unmoved.
        result += c == '\\' && i + 1 < text.size() ? text[++i] : c;
    }
    return std::nullopt;
}

std::string Quoted(std::string_view text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + '"';
}

std::optional<uint32_t> ParseDword(std::string_view digits) {
    // Eight hex digits fill 32 bits exactly, so the shift below never pushes a set bit out. "1F"
    // gives 1, then 1 << 4 | 15 = 31.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

// `"name"=data` or `@=data`, with the data of a string or DWORD understood
// and any other data kept as written. Nothing when the line is not a value.
std::optional<TRegistryValue> ParseValue(std::string_view line) {
    TRegistryValue value;
    // "@" leaves the name empty, which FormatValue turns back into "@".
    if (line.starts_with("@")) {
        line.remove_prefix(1);
    } else {
        auto name = TakeQuoted(line);
        if (!name) return std::nullopt;
        value.name = std::move(*name);
    }
    if (!line.starts_with("=")) return std::nullopt;
    line.remove_prefix(1);
    if (line.starts_with("\"")) {
        auto text = TakeQuoted(line);
        // Text behind the closing quote makes the line no value at all; Parse then keeps it raw
        // instead of losing the rest.
        if (!text || !line.empty()) return std::nullopt;
        value.text = std::move(*text);
        return value;
    }
    if (line.starts_with(kDwordPrefix)) {
        const auto dword = ParseDword(line.substr(kDwordPrefix.size()));
        if (!dword) return std::nullopt;
        value.type = TRegistryValue::TType::kDword;
        value.dword = *dword;
        return value;
    }
    value.type = TRegistryValue::TType::kOther;
    value.text = std::string(line);
    return value;
}

std::string FormatValue(const TRegistryValue& value) {
    std::string line = value.name.empty() ? "@=" : Quoted(value.name) + "=";
    switch (value.type) {
    case TRegistryValue::TType::kString:
        return line + Quoted(value.text);
    case TRegistryValue::TType::kDword: {
        // Eight digits and the terminating zero; a value of 1 becomes "00000001".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", value.dword);
        return line + std::string(kDwordPrefix) + digits;
    }
    case TRegistryValue::TType::kOther:
        break;
    }
    return line + value.text;
}

}  // namespace

TRegistryTree TRegistryTree::Parse(std::string_view fileText) {
    TRegistryTree tree;
    TKey* key = nullptr;
    bool headerSeen = false;
    TLineReader lines(fileText);
    while (const auto rawLine = lines.Next()) {
        std::string_view line = TrimRight(*rawLine);
        if (line.empty()) continue;
        // The header is recognised only before any other content and is not stored, since
        // Serialize writes its own. A file with the old header therefore comes out with the new
        // one.
        if (!headerSeen && key == nullptr && tree.preamble_.empty() && (line == kHeader || line == kOldHeader)) {
            headerSeen = true;
            continue;
        }
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']' && line[1] != '-') {
            // The pointer is good only until keys_ grows. Growth during parsing happens just here,
            // where it is assigned again: the Set below finds this key by its own path and adds
            // none. A key listed twice is merged into its first place.
            key = &tree.KeyFor(line.substr(1, line.size() - 2));
            continue;
        }
        std::optional<TRegistryValue> value = key != nullptr ? ParseValue(line) : std::nullopt;
        if (!value) {
            (key != nullptr ? key->lines.push_back({std::nullopt, std::string(line)})
                            : tree.preamble_.push_back(std::string(line)));
            continue;
        }
        // Data of other types may run on over lines ending in a backslash.
        while (value->type == TRegistryValue::TType::kOther && value->text.ends_with('\\')) {
            const auto nextLine = lines.Next();
            if (!nextLine) break;
            // Continuation lines are taken straight from the reader, so one that looks like a key
            // or a value is still data. The embedded "\n" makes Serialize write them as separate
            // lines again.
            value->text += '\n';
            value->text += TrimRight(*nextLine);
        }
        // When a name is repeated within a key, the later value wins but takes the earlier one's
        // place.
        tree.Set(key->path, std::move(*value));
    }
    return tree;
}

std::string TRegistryTree::Serialize() const {
    std::string text = std::string(kHeader) + "\n";
    for (const auto& line : preamble_) text += line + "\n";
    for (const auto& key : keys_) {
        // Parse skips empty lines, so the blank line put before each key does not pile up over
        // repeated rewrites.
        text += "\n[" + key.path + "]\n";
        for (const auto& line : key.lines) text += (line.value ? FormatValue(*line.value) : line.raw) + "\n";
    }
    return text;
}

// The result points into keys_ and is invalid once a key is added.
TRegistryTree::TKey* TRegistryTree::FindKey(std::string_view path) {
    for (auto& key : keys_) {
        if (AsciiEqualsIgnoringCase(key.path, path)) return &key;
    }
    return nullptr;
}

const TRegistryTree::TKey* TRegistryTree::FindKey(std::string_view path) const {
    // Casting const away is sound because the other overload changes nothing itself.
    return const_cast<TRegistryTree*>(this)->FindKey(path);
}

TRegistryTree::TKey& TRegistryTree::KeyFor(std::string_view path) {
    if (TKey* key = FindKey(path)) return *key;
    keys_.push_back({std::string(path), {}});
    return keys_.back();
}

bool TRegistryTree::HasKey(std::string_view path) const { return FindKey(path) != nullptr; }

void TRegistryTree::CreateKey(std::string_view path) { KeyFor(path); }

// The result points into the tree; use it before the tree is changed or destroyed.
const TRegistryValue* TRegistryTree::Find(std::string_view path, std::string_view name) const {
    const TKey* key = FindKey(path);
    if (key == nullptr) return nullptr;
    for (const auto& line : key->lines) {
        if (line.value && AsciiEqualsIgnoringCase(line.value->name, name)) return &*line.value;
    }
    return nullptr;
}

std::optional<int32_t> TRegistryTree::FindInteger(std::string_view path, std::string_view name) const {
    const TRegistryValue* value = Find(path, name);
    if (value == nullptr) return std::nullopt;
    switch (value->type) {
    case TRegistryValue::TType::kString: {
        const char* first = value->text.data();
        const char* last = first + value->text.size();
        // from_chars takes a leading "-" but not a "+", so the plus is skipped by hand.
        if (first != last && *first == '+') ++first;
        int32_t number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        // The whole string has to be the number: "12" gives 12, while "12x" stops early and
        // "2147483648" is out of range, and both give nothing.
        if (error != std::errc() || end != last || first == last) return std::nullopt;
        return number;
    }
    case TRegistryValue::TType::kDword:
        // The bits are reinterpreted, not clamped: 0xFFFFFFFF reads as -1.
        return static_cast<int32_t>(value->dword);
    case TRegistryValue::TType::kOther:
        break;
    }
    return std::nullopt;
}

void TRegistryTree::Set(std::string_view path, TRegistryValue value) {
    TKey& key = KeyFor(path);
    for (auto& line : key.lines) {
        if (line.value && AsciiEqualsIgnoringCase(line.value->name, value.name)) {
            // The new value brings its own type and spelling of the name but keeps the line's
            // position, so an edit does not reorder the file.
            line.value = std::move(value);
            return;
        }
    }
    key.lines.push_back({std::move(value), {}});
}

void TRegistryTree::SetString(std::string_view path, std::string_view name, std::string_view text) {
    Set(path, {std::string(name), TRegistryValue::TType::kString, std::string(text), 0});
}

void TRegistryTree::ForEachValue(const std::function<void(std::string_view, const TRegistryValue&)>& visit) const {
    for (const TKey& key : keys_) {
        for (const TLine& line : key.lines) {
            // Raw lines hold no value and are passed over.
            if (line.value) visit(key.path, *line.value);
        }
    }
}

void TRegistryTree::SetDword(std::string_view path, std::string_view name, uint32_t value) {
    Set(path, {std::string(name), TRegistryValue::TType::kDword, {}, value});
}

}  // namespace kelvane
