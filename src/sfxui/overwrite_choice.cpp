#include "sfxui/overwrite_choice.h"

#include "platform/exceptions.h"

namespace kelvane {

bool LoadOverwriteChoice(const TRegistryStore& store) {
    const TRegistryTree tree = store.Read();
    if (!tree.HasKey(kSfxKey)) {
        try {
            store.Update([](TRegistryTree& stored) { stored.CreateKey(kSfxKey); });
        } catch (const Exception&) {
            // A store that cannot be written still gives the default.
        }
    }
    return tree.FindInteger(kSfxKey, kOverwriteName).value_or(1) != 0;
}

void SaveOverwriteChoice(const TRegistryStore& store, bool overwrite) {
    store.Update([overwrite](TRegistryTree& tree) { tree.SetString(kSfxKey, kOverwriteName, overwrite ? "1" : "0"); });
}

}  // namespace kelvane
