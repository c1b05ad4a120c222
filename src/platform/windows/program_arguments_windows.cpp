/*
 * Builds the argument list as UTF-8 from the process's UTF-16 command line instead of the narrow
 * argv, leaving out the program name at index 0.
 */
#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/program_arguments.h"
#include "platform/windows/wide_text.h"

namespace kelvane {

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        std::string arg = Utf8Of(wide[i]);
        // Applies to options as well as paths: a\b becomes a/b.
        std::replace(arg.begin(), arg.end(), '\\', '/');
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}

void KeepRunningWithoutReader() {}

}  // namespace kelvane
