// The stored option set of the repair program: key "Software\Tovik",
// subkey "Misc", one value per field of TSetting, named like the field.
#pragma once

#include "engine/repair_host.h"
#include "platform/registry_store.h"

namespace kelvane {

inline constexpr std::string_view kTovikKey = "Software\\Tovik";
inline constexpr std::string_view kSettingKey = "Software\\Tovik\\Misc";
// The most worker threads the Threads option offers.
inline constexpr int32_t kMaxThreads = 256;

// Every field from the store, each with its default when it is missing or
// cannot be read as its type; the default folder comes from GetTempDir.
// Creates the empty key "Software\Tovik" when there is none, as far as the
// store can be written; loading itself never fails.
TSetting LoadSetting(const TRegistryStore& store);

// Writes every field: the Booleans as the strings "0" and "1", TempDir and
// RescueFolder as strings, the filter indexes and Threads as DWORDs, or as
// decimal strings where a string of that name is already stored. Raises
// what TRegistryStore::Update raises.
void SaveSetting(const TRegistryStore& store, const TSetting& setting);

}  // namespace kelvane
