// wrenlet.exe: the self-extractor for Windows. It opens its own executable
// as the archive appended to it. Started without arguments it shows its
// window (Win32, no class library: the stub stays small); with --console or
// any other of its options it runs in the console, as the Linux stub does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/program_arguments.h"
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
    UseParentConsole();
    SetConsoleOutputCP(CP_UTF8);
    return kelvane::RunConsoleProgram(args, kelvane::StandardInputIsTerminal());
}

}  // namespace

// An exception that nothing caught ends the stub at once. The standard
// library's own handler would first name the exception's type, which links
// in its demangler: 45 KiB, an eighth of the stub, for a line that a program
// started from its window has no console to show.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    const std::vector<std::string> args = kelvane::ProgramArguments(0, nullptr);
    if (!args.empty()) return RunConsole(args);
    return kelvane::RunSfxWindow(instance, show);
}
