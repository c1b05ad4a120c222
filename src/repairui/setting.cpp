#include "repairui/setting.h"

#include "engine/file_name_rules.h"

namespace kelvane {

namespace {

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

int32_t ReadInteger(const TRegistryTree& tree, const char* name, int32_t fallback) {
    return tree.FindInteger(kSettingKey, name).value_or(fallback);
}

std::string ReadString(const TRegistryTree& tree, const char* name, const std::string& fallback) {
    const TRegistryValue* value = tree.Find(kSettingKey, name);
    if (value == nullptr) return fallback;
    switch (value->type) {
    case TRegistryValue::TType::kString:
        return value->text;
    case TRegistryValue::TType::kDword:
        return std::to_string(static_cast<int32_t>(value->dword));
    case TRegistryValue::TType::kOther:
        break;
    }
    return fallback;
}

}  // namespace

TSetting LoadSetting(const TRegistryStore& store) {
    const TRegistryTree tree = store.ReadCreatingKey(kTovikKey);
    TSetting setting;
    for (const auto& field : kBooleanFields) {
        setting.*field.member = ReadInteger(tree, field.name, setting.*field.member ? 1 : 0) != 0;
    }
    setting.TempDir = ReadString(tree, kTempDirName, GetTempDir());
    for (const auto& field : kIndexFields) {
        setting.*field.member = ReadInteger(tree, field.name, setting.*field.member);
    }
    return setting;
}

void SaveSetting(const TRegistryStore& store, const TSetting& setting) {
    store.Update([&setting](TRegistryTree& tree) {
        tree.CreateKey(kTovikKey);
        for (const auto& field : kBooleanFields) tree.SetString(kSettingKey, field.name, setting.*field.member ? "1" : "0");
        tree.SetString(kSettingKey, kTempDirName, setting.TempDir);
        for (const auto& field : kIndexFields) {
            const int32_t value = setting.*field.member;
            const TRegistryValue* stored = tree.Find(kSettingKey, field.name);
            if (stored != nullptr && stored->type == TRegistryValue::TType::kString) {
                tree.SetString(kSettingKey, field.name, std::to_string(value));
            } else {
                tree.SetDword(kSettingKey, field.name, static_cast<uint32_t>(value));
            }
        }
    });
}

}  // namespace kelvane
