// The per-user registry: a typed key-value store kept in one text file in the
// registry export syntax,
//
//     Windows Registry Editor Version 5.00
//
//     [Software\Tovik\Misc]
//     "ChkText"="1"
//     "OpenFilterIndex"=dword:00000001
//
// Several programs share the file (the repair program keeps its options under
// one key, the self-extractor its overwrite choice under another), so every
// change re-reads the file under a lock, edits only what it means to and
// writes the whole file anew through a temporary file and a rename. Whatever a
// program does not understand (other keys, other value types, hand-written
// comments, lines that are not the syntax at all) is carried over untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// One value as stored. Strings and DWORDs are understood; any other type
// (hex:, hex(2):, ...) keeps its data text as written, continuation lines
// included, and is read as neither.
struct TRegistryValue {
    enum class TType { kString, kDword, kOther };
    std::string name;  // empty for the key's default value, written "@"
    TType type = TType::kString;
    std::string text;    // kString: the string; kOther: the data as written
    uint32_t dword = 0;  // kDword
};

// The whole file in memory, in file order. Key paths and value names compare
// ignoring the case of a-z, as the registry does.
class TRegistryTree {
public:
    static TRegistryTree Parse(std::string_view fileText);
    std::string Serialize() const;

    bool HasKey(std::string_view path) const;
    // Adds the key (empty) unless it exists.
    void CreateKey(std::string_view path);
    // The value, or nullptr when the key or the value does not exist.
    const TRegistryValue* Find(std::string_view path, std::string_view name) const;
    // A string read as a decimal number with an optional sign, a DWORD as a
    // signed 32-bit number; nothing when the value is missing, of another
    // type, or a string that is not such a number.
    std::optional<int32_t> FindInteger(std::string_view path, std::string_view name) const;
    // Replace the value of that name (whatever its type) or add it at the
    // key's end; the key is created when missing.
    void SetString(std::string_view path, std::string_view name, std::string_view text);
    void SetDword(std::string_view path, std::string_view name, uint32_t value);
    // Every value understood or not, key by key in file order.
    void ForEachValue(const std::function<void(std::string_view path, const TRegistryValue&)>& visit) const;

private:
    // A line of a key that is not a value (a comment, a line not in the
    // syntax): kept in its place among the values.
    struct TLine {
        std::optional<TRegistryValue> value;
        std::string raw;
    };
    struct TKey {
        std::string path;
        std::vector<TLine> lines;
    };

    TKey* FindKey(std::string_view path);
    const TKey* FindKey(std::string_view path) const;
    TKey& KeyFor(std::string_view path);
    void Set(std::string_view path, TRegistryValue value);

    std::vector<std::string> preamble_;  // lines before the first key, other than the header
    std::vector<TKey> keys_;
};

class TRegistryStore {
public:
    explicit TRegistryStore(std::string fileName) : fileName_(std::move(fileName)) {}

    // ${XDG_CONFIG_HOME:-$HOME/.config}/Tovik/registry.reg; on Windows the
    // store is the current user's registry itself, and this its name,
    // "HKEY_CURRENT_USER".
    static std::string UserStoreFile();

    const std::string& FileName() const { return fileName_; }

    // The stored tree; an empty one when the file is missing or unreadable.
    TRegistryTree Read() const;

    // The stored tree, after creating the key `path` in the file when it has
    // none, as a program does that opens its key for writing even to read:
    // as far as the file can be written, for reading itself never fails.
    TRegistryTree ReadCreatingKey(std::string_view path) const;

    // Re-reads the file under the store's lock, lets `change` edit the tree
    // and replaces the file with the result in one rename, creating the
    // folder when missing. A file that exists but cannot be read is never
    // replaced. Raises EFCreateError (or EFWriteError) naming the file when
    // the change cannot be stored; the file is then as it was.
    void Update(const std::function<void(TRegistryTree&)>& change) const;

private:
    std::string fileName_;
};

}  // namespace kelvane
