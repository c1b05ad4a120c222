/*
 * Finds the running executable's full path as UTF-8, backslashes kept, and derives its folder by
 * cutting before the last separator.
 */
#include <windows.h>

#include "platform/program_path.h"
#include "platform/windows/wide_text.h"

namespace kelvane {

std::string RunningProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A length equal to the buffer's size means the path was cut short, so the buffer doubles,
        // 260 to 520, and the call repeats.
        if (length < path.size()) {
            path.resize(length);
            return Utf8Of(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string RunningProgramFolder() {
    const std::string path = RunningProgramPath();
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace kelvane
