// Named raw-data resources, and the message tables built into this program.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvane {

struct TKzRawResource {
    std::string_view name;
    std::span<const uint8_t> data;
};

// A module's raw-data resources, searched by name.
using TKzResourceModule = std::span<const TKzRawResource>;

// KZSRMGR_STRINGS and KZ_STRINGS_ENGLISH, generated at build time from
// messages/*.txt (tools/make_message_tables.cpp).
std::span<const TKzRawResource> MessageTableResources();

}  // namespace kelvane
