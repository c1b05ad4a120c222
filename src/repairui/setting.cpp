/*
 * Loads the settings from the registry store and saves them back. Two tables pair value names with
 * members of TSetting, so both directions loop over the same rows; the remaining values are
 * handled one by one. Loading starts from the struct's defaults and replaces what it finds stored,
 * while saving writes every value inside a single Update.
 */
#include "repairui/setting.h"

#include "engine/file_name_rules.h"

namespace kelvane {

namespace {

// A name with a pointer to member: a row added to the table is both loaded and saved without
// further code.
struct TBooleanField {
    const char* name;
    bool TSetting::*member;
};

// In the order SaveSetting writes them.
constexpr TBooleanField kBooleanFields[] = {
    {"ChkText", &TSetting::ChkText},     {"TovikStub", &TSetting::TovikStub}, {"AddPadding", &TSetting::AddPadding},
    {"FixCRC", &TSetting::FixCRC},       {"CrossRef", &TSetting::CrossRef},   {"RepairGap", &TSetting::RepairGap},
    {"OpenFixed", &TSetting::OpenFixed},
};

struct TIndexField {
    const char* name;
    int32_t TSetting::*member;
};

constexpr TIndexField kIndexFields[] = {
    {"OpenFilterIndex", &TSetting::OpenFilterIndex},
    {"SaveFilterIndex", &TSetting::SaveFilterIndex},
};

constexpr const char* kTempDirName = "TempDir";
// Written after the fields above, which keep the order older versions wrote.
constexpr const char* kRescueFolderName = "RescueFolder";
// Kept out of kIndexFields because it is written last and range-checked on loading.
constexpr TIndexField kThreadsField = {"Threads", &TSetting::Threads};

int32_t ReadInteger(const TRegistryTree& tree, const char* name, int32_t fallback) {
    // The fallback stands in whenever FindInteger gives no number for the name.
    return tree.FindInteger(kSettingKey, name).value_or(fallback);
}

std::string ReadString(const TRegistryTree& tree, const char* name, const std::string& fallback) {
    const TRegistryValue* value = tree.Find(kSettingKey, name);
    if (value == nullptr) return fallback;
    switch (value->type) {
    case TRegistryValue::TType::kString:
        return value->text;
    case TRegistryValue::TType::kDword:
        // The cast brings the sign back: a DWORD of 0xFFFFFFFF reads as "-1".
        return std::to_string(static_cast<int32_t>(value->dword));
    case TRegistryValue::TType::kOther:
        break;
    }
    return fallback;
}

// A DWORD, or a decimal string where a string of that name is already stored.
void WriteInteger(TRegistryTree& tree, const char* name, int32_t value) {
    const TRegistryValue* stored = tree.Find(kSettingKey, name);
    if (stored != nullptr && stored->type == TRegistryValue::TType::kString) {
        tree.SetString(kSettingKey, name, std::to_string(value));
    } else {
        // A negative value is stored as its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
        tree.SetDword(kSettingKey, name, static_cast<uint32_t>(value));
    }
}

}  // namespace

TSetting LoadSetting(const TRegistryStore& store) {
    const TRegistryTree tree = store.ReadCreatingKey(kTovikKey);
    TSetting setting;
    for (const auto& field : kBooleanFields) {
        // The member's current value is its default, passed as 1 or 0; anything stored other than
        // 0 counts as true.
        setting.*field.member = ReadInteger(tree, field.name, setting.*field.member ? 1 : 0) != 0;
    }
    setting.TempDir = ReadString(tree, kTempDirName, GetTempDir());
    for (const auto& field : kIndexFields) {
        setting.*field.member = ReadInteger(tree, field.name, setting.*field.member);
    }
    setting.RescueFolder = ReadString(tree, kRescueFolderName, setting.RescueFolder);
    // A count no one could mean reads as the default: one thread a core.
    const int32_t threads = ReadInteger(tree, kThreadsField.name, setting.Threads);
    // With -1 or a number above kMaxThreads the setting becomes 0; the limit itself is still
    // accepted.
    setting.Threads = threads >= 0 && threads <= kMaxThreads ? threads : 0;
    return setting;
}

void SaveSetting(const TRegistryStore& store, const TSetting& setting) {
    store.Update([&setting](TRegistryTree& tree) {
        tree.CreateKey(kTovikKey);
        // Booleans go out as the strings "1" and "0" whatever type was stored, but are read
        // through FindInteger, so loading relies on it accepting decimal strings.
        for (const auto& field : kBooleanFields) tree.SetString(kSettingKey, field.name, setting.*field.member ? "1" : "0");
        tree.SetString(kSettingKey, kTempDirName, setting.TempDir);
        for (const auto& field : kIndexFields) WriteInteger(tree, field.name, setting.*field.member);
        tree.SetString(kSettingKey, kRescueFolderName, setting.RescueFolder);
        // Written unchecked; the range is enforced on the next load.
        WriteInteger(tree, kThreadsField.name, setting.Threads);
    });
}

}  // namespace kelvane
