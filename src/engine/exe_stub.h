// The two steps of the salvage pass that make its output a self-extracting
// file: the executable stub in front of the first entry and the zero padding
// behind the end record. Both act only when the output's name ends in .exe;
// a plain archive gets neither, and no log line.
#pragma once

#include <cstdint>

namespace kelvane {

class TFileBufferedStream64;
class TFileStream64;
struct TCopyWatch;
struct TRepairHost;

// Run once the first local header is found, before anything of that entry
// is written. From a damaged .exe with TovikStub off, everything in front of
// that header (at `headerStart`) is the stub, copied as it stands; otherwise
// the stub is one this program carries: the Windows stub (resource SFXPE
// 102) for a damaged PE program, the Linux stub (SFX 102) for a damaged ELF
// program, and for anything else the stub of the system this program runs
// on. Logs "Add Exe Stub." (or "Fail to Add Exe Stub, Ignore." when the
// copy broke off), which stub it wrote, and the separator. The source's
// position is left as it was. Raises EResNotFound when the stub needed is
// not carried (the output could not run where it should), EFWriteError when the target took less than it was given.
void WriteExeStub(TFileBufferedStream64& source, TFileStream64& target, int64_t headerStart, TRepairHost& host,
                  const TCopyWatch& watch);

// Run after the end record, with AddPadding on and a damaged .exe: where the
// output is shorter than the executable image the damaged file's headers
// describe (GetExeImageEnd), zeros make up the difference. Logs "Add Extra
// Paddings." or, when the zeros could not all be written (a Stop, a full
// disk), "Error when Adding Extra Paddings, Ignore."; nothing when no
// padding is due.
void AddExtraPadding(TFileBufferedStream64& source, TFileStream64& target, TRepairHost& host,
                     const TCopyWatch& watch);

}  // namespace kelvane
