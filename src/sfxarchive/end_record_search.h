// The backward search for the end of central directory record.
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace kelvane {

// The position of the end record's signature nearest the end of the stream,
// or -1; on success the stream is left there. The search looks at windows
// stepping back 28 bytes at a time: the k-th window starts 28·k bytes before
// the end and is 28 bytes long for k = 1 and 32 bytes for every later k, so
// consecutive windows overlap by 4 bytes and a signature across their border
// is still seen. Within a window the first signature wins. Windows are taken
// only while 28·k is less than the stream's size: the first bytes of a file
// (up to 28) are never looked at, and a file of 28 bytes or less never holds
// an end record. There is no distance limit, so neither a long comment nor
// padding of any length behind the record hides it.
int64_t FindEndRecord(TStream& stream);

}  // namespace kelvane
