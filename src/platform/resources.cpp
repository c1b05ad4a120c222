#include "platform/resources.h"

namespace kelvane {

// The linker defines these around the section when any object holds one.
// Weak, so that a program without resources links too: both are then null.
extern "C" {
[[gnu::weak]] extern const TResourceEntry __start_kelvane_resources[];
[[gnu::weak]] extern const TResourceEntry __stop_kelvane_resources[];
}

std::span<const uint8_t> FindResource(std::string_view type, int32_t id) {
    for (const TResourceEntry* e = __start_kelvane_resources; e != __stop_kelvane_resources; ++e) {
        if (e->id == id && type == e->type) return {e->begin, e->end};
    }
    return {};
}

}  // namespace kelvane
