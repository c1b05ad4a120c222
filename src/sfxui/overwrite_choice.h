// The self-extractor's one stored value: whether existing files are replaced
// without a question. It lives beside the repair program's options, key
// "Software\Tovik", subkey "SFX", value "Overwrite", a string "1" or "0".
#pragma once

#include <string_view>

#include "platform/registry_store.h"

namespace kelvane {

inline constexpr std::string_view kSfxKey = "Software\\Tovik\\SFX";
inline constexpr std::string_view kOverwriteName = "Overwrite";

// A string is read as a number, a DWORD as it stands; not zero means
// checked; missing, or a string that is no number, means checked. The key is
// created when missing, as far as the store can be written: reading itself
// never fails.
bool LoadOverwriteChoice(const TRegistryStore& store);

// Raises what TRegistryStore::Update raises.
void SaveOverwriteChoice(const TRegistryStore& store, bool overwrite);

}  // namespace kelvane
