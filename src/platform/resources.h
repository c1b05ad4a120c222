// Binary resources built into this program: files embedded at build time
// with kelvane_embed_resource (cmake/embed_resource.cmake) and found by type
// and numeric id. Each embedded file adds one TResourceEntry to the linker
// section "kelvane_resources"; the linker gathers them from every object of
// the program, so a program carries exactly the resources its own build
// gave it and the library needs no list of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvane {

// One embedded file. The layout is the generated sources' business as much
// as ours: they include this header.
struct TResourceEntry {
    const char* type;
    int32_t id;
    const uint8_t* begin;
    const uint8_t* end;
};

// The bytes of resource `type`/`id` of this program; empty when the program
// carries none of that type and id.
std::span<const uint8_t> FindResource(std::string_view type, int32_t id);

}  // namespace kelvane
