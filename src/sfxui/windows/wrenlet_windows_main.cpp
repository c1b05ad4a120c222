// wrenlet.exe: the self-extractor for Windows. It opens its own executable
// as the archive appended to it. Started without arguments it shows its
// window (Win32, no class library: the stub stays small); with --console or
// any other of its options it runs in the console, as the Linux stub does.
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/program_arguments.h"
#include "platform/program_path.h"
#include "platform/terminal_echo.h"
#include "sfxui/console_mode.h"
#include "sfxui/windows/sfx_window.h"

namespace {

// A program built for the windows has no console of its own: the console
// mode writes to the one it was started from, if any.
void UseParentConsole() {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* ignored = nullptr;
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN) freopen_s(&ignored, "CONOUT$", "w", stdout);
    if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_UNKNOWN) freopen_s(&ignored, "CONOUT$", "w", stderr);
    if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_UNKNOWN) freopen_s(&ignored, "CONIN$", "r", stdin);
}

int RunConsole(const std::vector<std::string>& args) {
    using namespace kelvane;
    UseParentConsole();
    SetConsoleOutputCP(CP_UTF8);
    std::string error;
    const auto options = ParseConsoleOptions(args, error);
    if (!options) {
        std::cerr << "wrenlet: " << error << '\n' << kConsoleUsage;
        return 2;
    }
    if (options->action == TConsoleAction::kHelp) {
        std::cout << kConsoleUsage;
        return 0;
    }
    TConsole console{std::cin, std::cout, std::cerr, StandardInputIsTerminal()};
    return RunConsoleMode(*options, RunningProgramPath(), console);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    const std::vector<std::string> args = kelvane::ProgramArguments(0, nullptr);
    if (!args.empty()) return RunConsole(args);
    return kelvane::RunSfxWindow(instance, show);
}
