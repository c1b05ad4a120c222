// The process-wide hook through which long work lets a window handle its
// pending events. It does nothing until a front end installs one.
#pragma once

#include <functional>

namespace kelvane {

void SetProcessEventsHook(std::function<void()> hook);
void ProcessPendingEvents();

}  // namespace kelvane
