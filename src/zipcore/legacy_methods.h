// The early ZIP methods, run by TKzUnzipHelper inside its frame: shrunk
// (method 1), reduced (2 to 5) and imploded (6), as PKWARE's APPNOTE
// describes them. None raises anything of its own: running out of compressed
// data ends them, and data that would overrun a table ends them too (the
// output then falls short and the caller sees a CRC that differs).
#pragma once

namespace kelvane {

class TUnzipFrame;

// Dynamic LZW with partial clearing; runs to the end of the compressed data.
void Unshrink(TUnzipFrame& frame);
// Follower sets and DLE-coded matches with compression factor 1 to 4; stops
// at the end of the data or once UnpackedSize bytes are out.
void Unreduce(TUnzipFrame& frame, int factor);
// Shannon-Fano coded literals and matches in a 4 KB (6 low distance bits) or
// 8 KB (7) dictionary, with or without a literal tree; stops like Unreduce.
void Explode(TUnzipFrame& frame, int lowDistanceBits, bool literalTree);

}  // namespace kelvane
