// Texts more than one part of the main window uses, and the boxes they
// show: the window's title, the dialogs' filters, the Start button's two
// captions.
#pragma once

#include <string>

namespace kelvane {

class TDialogs;

inline constexpr const char* kApplicationTitle = "Kelvane v1.5";
inline constexpr const char* kInformationCaption = "System Information";
// Shared by the Repair and the Batch Repair page.
inline constexpr const char* kOpenFilter =
    "Zip files (*.zip)|*.zip|Self extracting files (*.exe)|*.exe|All files (*.*)|*.*";
inline constexpr const char* kStartCaption = "&Start Repair";
inline constexpr const char* kStopCaption = "&Stop Repair";

// "System Information" with the information icon.
void ShowInformation(TDialogs& dialogs, const std::string& text);
// The window's title as the caption, with the error icon.
void ShowError(TDialogs& dialogs, const std::string& text);
// What the shell could not open or run: a repaired file, the help page.
void ShowOpenFailure(TDialogs& dialogs, const std::string& target);

}  // namespace kelvane
