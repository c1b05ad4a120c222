// The self-extractor's windows on Windows, written against the Win32 API:
// the main dialog, the folder chooser, the password and overwrite
// questions and the About box. The unzip run behind them is the one the
// console mode and the Linux windows share.
#pragma once

#include <windows.h>

namespace kelvane {

// Shows the main window and runs the message loop until it closes; returns
// the program's exit status.
int RunSfxWindow(HINSTANCE instance, int show);

}  // namespace kelvane
