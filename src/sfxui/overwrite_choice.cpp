/*
 * Keeps the overwrite choice in the registry store: saving false writes the string "0", which
 * FindInteger reads back as 0, so loading gives false.
 */
#include "sfxui/overwrite_choice.h"

namespace kelvane {

bool LoadOverwriteChoice(const TRegistryStore& store) {
    return store.ReadCreatingKey(kSfxKey).FindInteger(kSfxKey, kOverwriteName).value_or(1) != 0;
}

void SaveOverwriteChoice(const TRegistryStore& store, bool overwrite) {
    store.Update([overwrite](TRegistryTree& tree) { tree.SetString(kSfxKey, kOverwriteName, overwrite ? "1" : "0"); });
}

}  // namespace kelvane
