/*
 * Translates mode words into access and sharing sets built from the same two flags, and turns a
 * failed open into an exception.
 */
#include "platform/file_handle_shared.h"

#include "platform/exceptions.h"
#include "platform/file_handle.h"

namespace kelvane {

// kCreateMode goes first because 0xFFFF & 3 is 3, which the switch would take as read only. By
// contrast 0x0022 gives 2, read and write.
unsigned AccessOfMode(uint16_t mode) {
    if (mode == kCreateMode) return kAccessRead | kAccessWrite;
    switch (mode & 3) {
    case fmOpenWrite: return kAccessWrite;
    case fmOpenReadWrite: return kAccessRead | kAccessWrite;
    default: return kAccessRead;
    }
}

unsigned ShareOfMode(uint16_t mode) {
    if (mode == kCreateMode) return 0;
    switch (mode & 0xF0) {
    case fmShareDenyWrite: return kAccessRead;
    case fmShareDenyRead: return kAccessWrite;
    case fmShareDenyNone: return kAccessRead | kAccessWrite;
    default: return 0;  // compatibility and exclusive modes share nothing
    }
}

TFileHandle TFileHandle::Open(const std::string& name, uint16_t mode) {
    TFileHandle handle(OpenFileHandle(name, mode));
    if (handle.Get() < 0) {
        if (mode == kCreateMode) throw EFCreateError(name, errno);
        throw EFOpenError(name, errno);
    }
    return handle;
}

}  // namespace kelvane
