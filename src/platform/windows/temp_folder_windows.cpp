/*
 * Gives the system's temporary folder as UTF-8 with forward slashes, or "." when the call fails or
 * the path exceeds MAX_PATH.
 */
#include <windows.h>

#include <algorithm>

#include "platform/temp_file.h"
#include "platform/windows/wide_text.h"

namespace kelvane {

std::string SystemTempFolder() {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    std::string folder = length > 0 && length <= MAX_PATH ? Utf8Of(std::wstring_view(path, length)) : ".";
    std::replace(folder.begin(), folder.end(), '\\', '/');
    return folder;
}

}  // namespace kelvane
