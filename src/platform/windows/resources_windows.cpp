// Resources are the program's own, in its resource section, found through
// the resource API: FindResource, LoadResource, LockResource. They live as
// long as the program's image, so the span stays valid.
#include <windows.h>
// windows.h names its -A/-W pair FindResource too.
#undef FindResource

#include "platform/resources.h"
#include "platform/windows/wide_text.h"

namespace kelvane {

std::span<const uint8_t> FindResource(std::string_view type, int32_t id) {
    const std::wstring typeName = WideOf(type);
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), typeName.c_str());
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = loaded != nullptr ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr) return {};
    return {bytes, SizeofResource(nullptr, found)};
}

}  // namespace kelvane
