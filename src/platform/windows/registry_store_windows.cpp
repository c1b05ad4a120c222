// The store is the current user's registry, reached through the registry
// API: the keys under "Software\Tovik" are read into a tree, and a change
// writes back the values it altered. The registry serialises each write
// itself, so the repair program and a running self-extractor never lose
// each other's values.
#include <windows.h>

#include <cstring>
#include <map>

#include "platform/exceptions.h"
#include "platform/registry_store.h"
#include "platform/windows/wide_text.h"

namespace kelvane {

namespace {

// Everything the programs store lives below this key.
constexpr std::string_view kRootKey = "Software\\Tovik";

// One open key, closed once.
class TKey {
public:
    // With `create` the key is opened for full access and made when missing; without it the key is
    // opened for reading and a missing one stays missing. Failure does not throw: Get() is then
    // null and Status() keeps the registry's code, so a caller tests Get() before using the
    // handle.
    TKey(const std::string& path, bool create) {
        const std::wstring wide = WideOf(path);
        const LONG status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, &key_, nullptr)
                                   : RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_READ, &key_);
        if (status != ERROR_SUCCESS) key_ = nullptr;
        status_ = status;
    }
    ~TKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;

    HKEY Get() const { return key_; }
    LONG Status() const { return status_; }

private:
    HKEY key_ = nullptr;
    LONG status_ = ERROR_SUCCESS;
};

// Copies the key's own values, not those of its subkeys. The key is entered in the tree first, so
// that one without values still appears there.
void ReadValues(const TKey& key, const std::string& path, TRegistryTree& tree) {
    tree.CreateKey(path);
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        // The call overwrites both lengths with what it found, so they are set to the full buffer
        // sizes again for each value.
        DWORD nameLength = std::size(name);
        DWORD type = 0;
        BYTE data[4096];
        DWORD dataSize = sizeof data;
        const LONG status = RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, data, &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) return;
        if (status != ERROR_SUCCESS) continue;
        const std::string valueName = Utf8Of(std::wstring_view(name, nameLength));
        // Values of types other than REG_DWORD and REG_SZ stay out of the tree, so Update leaves
        // them alone unless the change sets a value of the same name.
        if (type == REG_DWORD && dataSize == 4) {
            uint32_t value;
            std::memcpy(&value, data, 4);
            tree.SetDword(path, valueName, value);
        } else if (type == REG_SZ) {
            // dataSize counts bytes, and a stored string may come with or without its terminating
            // null. "ab" stored with one has 6 bytes, so 3 characters, and the trimming leaves 2.
            std::wstring_view text(reinterpret_cast<const wchar_t*>(data), dataSize / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
            tree.SetString(path, valueName, Utf8Of(text));
        }
    }
}

// Walks depth first: the key's values, then each subkey by recursion with its name appended to the
// path. A key that cannot be opened adds nothing, so a store that does not exist yet leaves the
// tree as it was.
void ReadKeyTree(const std::string& path, TRegistryTree& tree) {
    const TKey key(path, false);
    if (key.Get() == nullptr) return;
    ReadValues(key, path, tree);
    for (DWORD index = 0;; ++index) {
        // A key name has at most 255 characters, which leaves room for the null.
        wchar_t name[256];
        DWORD nameLength = std::size(name);
        const LONG status = RegEnumKeyExW(key.Get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return;
        ReadKeyTree(path + "\\" + Utf8Of(std::wstring_view(name, nameLength)), tree);
    }
}

// Opening with `create` makes missing keys along the path, so a value can be written below a key
// that did not exist. Failure to open the key and failure to set the value throw different
// exceptions, both carrying EACCES whatever the registry's own code was.
void WriteValue(std::string_view path, const TRegistryValue& value) {
    const TKey key(std::string(path), true);
    if (key.Get() == nullptr) throw EFCreateError("HKEY_CURRENT_USER\\" + std::string(path), EACCES);
    const std::wstring name = WideOf(value.name);
    LONG status = ERROR_SUCCESS;
    if (value.type == TRegistryValue::TType::kDword) {
        status = RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.dword), 4);
    } else if (value.type == TRegistryValue::TType::kString) {
        const std::wstring text = WideOf(value.text);
        // The size is in bytes and counts the terminating null: "ab" gives (2 + 1) * 2 = 6.
        status = RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    if (status != ERROR_SUCCESS) throw EFWriteError("HKEY_CURRENT_USER\\" + std::string(path), EACCES);
}

// A value's type and data as one comparable text.
std::string StoredForm(const TRegistryValue& value) {
    // The type leads the text so that the number 5 and the string "5" compare as different, and a
    // value that changes only its type is still written.
    const bool dword = value.type == TRegistryValue::TType::kDword;
    return std::to_string(static_cast<int>(value.type)) + ':' + (dword ? std::to_string(value.dword) : value.text);
}

using TFlatValues = std::map<std::pair<std::string, std::string>, std::string>;

TFlatValues Flattened(const TRegistryTree& tree) {
    TFlatValues values;
    tree.ForEachValue([&values](std::string_view path, const TRegistryValue& value) {
        values[{std::string(path), value.name}] = StoredForm(value);
    });
    return values;
}

}  // namespace

std::string TRegistryStore::UserStoreFile() { return "HKEY_CURRENT_USER"; }

TRegistryTree TRegistryStore::Read() const {
    TRegistryTree tree;
    ReadKeyTree(std::string(kRootKey), tree);
    return tree;
}

TRegistryTree TRegistryStore::ReadCreatingKey(std::string_view path) const {
    // The key is opened with full access and created when missing, also
    // only to read it.
    const TKey created{std::string(path), true};
    return Read();
}

// `change` edits a copy, which leaves `before` to compare with. A value is written when it is new
// or its stored form differs: if `change` sets one number from 1 to 2 and leaves another alone,
// only the first is written. Values go out one at a time, so when WriteValue throws, those before
// it are already stored.
void TRegistryStore::Update(const std::function<void(TRegistryTree&)>& change) const {
    const TRegistryTree before = Read();
    TRegistryTree after = before;
    change(after);
    const TFlatValues old = Flattened(before);
    after.ForEachValue([&old](std::string_view path, const TRegistryValue& value) {
        const auto kept = old.find({std::string(path), value.name});
        if (kept == old.end() || kept->second != StoredForm(value)) WriteValue(path, value);
    });
}

}  // namespace kelvane
