// The reader of "STR0" message tables (layout in tools/make_message_tables.cpp)
// and the two readers every program has: the reader's own messages and the
// ZIP library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "zipcore/message_tables.h"

namespace kelvane {

// A broken or missing message table; its texts come from KZSRMGR_STRINGS.
class EStringResourceError : public Exception {
public:
    using Exception::Exception;
};

class TKzStringResource {
public:
    // Takes the raw-data resource `resourceName` of `module`, or, when the
    // module lacks it, of this program (MessageTableResources). Raises
    // EStringResourceError when neither has it ("String resource not found:
    // %s") or when it is not a well-formed table ("Invalid string resource").
    TKzStringResource(TKzResourceModule module, std::string_view resourceName);

    // The text of `id` in UTF-8; an id that is not in the table gives the
    // empty string, or, with RaiseOnMissing, EStringResourceError.
    std::string LookupMessage(int32_t id) const;
    // The same text, shortened by whole UTF-16 units until it fits below
    // `bufferSize` bytes, written to `buffer` with a terminating zero.
    // Returns `buffer`; a `bufferSize` of 0 writes nothing.
    char* LookupMessage(int32_t id, char* buffer, size_t bufferSize) const;

    bool RaiseOnMissing = false;

private:
    std::u16string Find(int32_t id) const;

    std::span<const uint8_t> data_;
    uint32_t count_ = 0;
};

// The program's two readers, built on first use and kept for the whole run.
const TKzStringResource& KzSrMgrStrings();
const TKzStringResource& KzStrings();

// Fills "%d" and "%s" of `format` with `args` in order ("%%" is one '%').
std::string FormatMessage(std::string_view format, std::initializer_list<std::string> args);

}  // namespace kelvane
