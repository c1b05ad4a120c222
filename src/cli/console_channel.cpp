/*
 * Writes text to one handle until a write falls short, then keeps errno, or EIO when that is zero,
 * and writes no more.
 */
#include "cli/console_channel.h"

#include <cerrno>

#include "platform/file_handle.h"

namespace kelvane::cli {

void TConsoleChannel::Write(const std::string& text) {
    if (error_ != 0 || text.empty()) return;
    const auto size = static_cast<int64_t>(text.size());
    if (FileWrite(handle_, text.data(), size) < size) error_ = errno != 0 ? errno : EIO;
}

}  // namespace kelvane::cli
