// How the self-extractor's window shows its own dialogs modally. The program
// runs their event loop; a test answers the dialog in place instead, so no
// test waits on a modal window.
#pragma once

#include <QDialog>
#include <functional>

namespace kelvane {

// Shows `dialog` modally; returns how it closed (QDialog::Accepted or Rejected).
using TModalRun = std::function<int(QDialog& dialog)>;

inline int RunDialogLoop(QDialog& dialog) { return dialog.exec(); }

}  // namespace kelvane
