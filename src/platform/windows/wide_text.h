// Names cross into the Windows API as UTF-16 and come back as UTF-8, the
// text of everything above the platform.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

std::wstring WideOf(std::string_view utf8);
std::string Utf8Of(std::wstring_view wide);

// The errno value nearest to a GetLastError() code.
int ErrnoOfWindowsError(unsigned long error);

}  // namespace kelvane
