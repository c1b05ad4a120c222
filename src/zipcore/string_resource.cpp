/*
 * Looks up message texts by id in a binary table and turns them from UTF-16 into UTF-8. The
 * constructor finds the table by name and checks it once, and Find then relies on that check and
 * reads without bounds tests of its own. Both LookupMessage forms go through Find and ToUtf8.
 * Errors take their wording from a table of the same kind, through KzSrMgrStrings and
 * FormatMessage.
 */
#include "zipcore/string_resource.h"

#include <algorithm>

#include "platform/utf8.h"

namespace kelvane {
namespace {

constexpr size_t kHeaderSize = 8;      // magic and entry count
constexpr size_t kIndexEntrySize = 12;  // id, text offset, text length

// Reads four bytes, lowest first, so 2C 01 00 00 gives 300. The caller makes sure that at + 3 is
// still inside the data.
int32_t Load32(std::span<const uint8_t> data, size_t at) {
    return static_cast<int32_t>(uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
                                uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24);
}

// Error texts of the reader itself, by id in KZSRMGR_STRINGS.
constexpr int32_t kStringNotFound = 1;
constexpr int32_t kResourceNotFound = 3;
constexpr int32_t kInvalidResource = 5;

// The shared reader is const and has RaiseOnMissing off, so an id missing from its table gives an
// empty message instead of coming back here.
EStringResourceError ReaderError(int32_t id, std::initializer_list<std::string> args = {}) {
    return EStringResourceError(FormatMessage(KzSrMgrStrings().LookupMessage(id), args));
}

const TKzRawResource* FindResource(TKzResourceModule module, std::string_view name) {
    const auto it = std::find_if(module.begin(), module.end(),
                                 [&](const TKzRawResource& r) { return r.name == name; });
    return it == module.end() ? nullptr : &*it;
}

// True when the magic is right and every index entry's text lies inside the
// data, so that lookups never read outside it.
bool IsWellFormed(std::span<const uint8_t> data) {
    // The size test has to come first, because the magic and the count are read from those eight
    // bytes.
    if (data.size() < kHeaderSize || !std::equal(data.begin(), data.begin() + 4, "STR0")) return false;
    const auto count = static_cast<uint32_t>(Load32(data, 4));
    // Dividing avoids a product that could overflow for a huge count. With 32 bytes of data, (32 -
    // 8) / 12 allows two entries.
    if (count > (data.size() - kHeaderSize) / kIndexEntrySize) return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = kHeaderSize + i * kIndexEntrySize;
        // In 64 bits the sum below cannot overflow; stored values above 0x7FFFFFFF load as
        // negative and are refused.
        const int64_t offset = Load32(data, entry + 4);
        const int64_t units = Load32(data, entry + 8);
        if (offset < 0 || units < 0 || offset + 2 * units > static_cast<int64_t>(data.size())) return false;
    }
    return true;
}

// UTF-16 to UTF-8 (this system's ANSI code page); a lone surrogate becomes
// U+FFFD.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace

TKzStringResource::TKzStringResource(TKzResourceModule module, std::string_view resourceName) {
    const TKzRawResource* found = FindResource(module, resourceName);
    if (found == nullptr) found = FindResource(MessageTableResources(), resourceName);
    if (found == nullptr) throw ReaderError(kResourceNotFound, {std::string(resourceName)});
    if (!IsWellFormed(found->data)) throw ReaderError(kInvalidResource);
    // Only a view is kept, so the resource's bytes must outlive this reader.
    data_ = found->data;
    count_ = static_cast<uint32_t>(Load32(data_, 4));
}

// Binary search, which needs the ids in ascending order as signed numbers.
std::u16string TKzStringResource::Find(int32_t id) const {
    int64_t low = 0;
    // Signed arithmetic makes this -1 for an empty table, so the loop is skipped.
    int64_t high = static_cast<int64_t>(count_) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const size_t entry = kHeaderSize + static_cast<size_t>(middle) * kIndexEntrySize;
        const int32_t entryId = Load32(data_, entry);
        if (entryId == id) {
            const auto offset = static_cast<size_t>(Load32(data_, entry + 4));
            const auto units = static_cast<size_t>(Load32(data_, entry + 8));
            std::u16string text(units, u'\0');
            for (size_t i = 0; i < units; ++i) {
                text[i] = static_cast<char16_t>(data_[offset + 2 * i] | data_[offset + 2 * i + 1] << 8);
            }
            return text;
        }
        if (entryId < id) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    if (RaiseOnMissing) throw ReaderError(kStringNotFound, {std::to_string(id)});
    return {};
}

std::string TKzStringResource::LookupMessage(int32_t id) const { return ToUtf8(Find(id)); }

char* TKzStringResource::LookupMessage(int32_t id, char* buffer, size_t bufferSize) const {
    if (bufferSize == 0) return buffer;
    std::u16string text = Find(id);
    std::string converted = ToUtf8(text);
    // Cutting the UTF-16 text and converting again keeps every UTF-8 sequence whole, and >=
    // reserves the byte for the zero. Three characters of 3 bytes each in a buffer of 8 go from 9
    // bytes to 6. The loop ends at the latest with an empty text, as bufferSize is at least 1
    // here.
    while (converted.size() >= bufferSize) {
        text.pop_back();
        converted = ToUtf8(text);
    }
    std::copy(converted.begin(), converted.end(), buffer);
    buffer[converted.size()] = '\0';
    return buffer;
}

const TKzStringResource& KzSrMgrStrings() {
    // The empty module holds no resources, so the constructor falls through to the program's own
    // tables.
    static const TKzStringResource reader({}, "KZSRMGR_STRINGS");
    return reader;
}

const TKzStringResource& KzStrings() {
    static const TKzStringResource reader({}, "KZ_STRINGS_ENGLISH");
    return reader;
}

// Arguments arrive as text, so %d and %s act alike. A placeholder with no argument left, an
// unknown letter or a final % is copied as it stands, and surplus arguments are ignored. Inserted
// text is not scanned again, so a % inside an argument stays literal.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        const bool placeholder = format[i] == '%' && i + 1 < format.size();
        if (placeholder && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (placeholder && (format[i + 1] == 'd' || format[i + 1] == 's') && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace kelvane
