#include "engine/exe_stub.h"

#include "engine/entry_writer.h"
#include "engine/exe_image.h"
#include "engine/file_name_rules.h"
#include "engine/repair_host.h"
#include "platform/exceptions.h"
#include "platform/resources.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"

namespace kelvane {

namespace {

// The program carries a self-extractor for each system it can: "SFX" 102
// is the Linux stub (an ELF program), "SFXPE" 102 the Windows one (a PE
// program), each present when the build could make it.
constexpr int32_t kStubId = 102;

struct TStubKind {
    const char* resourceType;
    const char* logLine;
};

constexpr TStubKind kLinuxStub{"SFX", "Self-extractor stub: Linux (ELF)."};
constexpr TStubKind kWindowsStub{"SFXPE", "Self-extractor stub: Windows (PE)."};

#ifdef _WIN32
constexpr TStubKind kOwnSystemStub = kWindowsStub;
#else
constexpr TStubKind kOwnSystemStub = kLinuxStub;
#endif

// The stub follows the damaged file: a damaged Windows program gets the
// Windows stub and a damaged Linux program the Linux one, so the repaired
// file runs where the damaged one came from. A damaged file that is no
// program (a plain archive) gets the stub of the system this program runs on.
const TStubKind& StubKindFor(TFileBufferedStream64& source) {
    switch (ExeSystemOf(source)) {
    case TExeSystem::kWindows: return kWindowsStub;
    case TExeSystem::kLinux: return kLinuxStub;
    case TExeSystem::kUnknown: break;
    }
    return kOwnSystemStub;
}

bool IsExe(const std::string& name) { return IsFileExt(name, ".EXE"); }

// The damaged file's own stub: its bytes [0, headerStart).
bool CopyOwnStub(TFileBufferedStream64& source, TFileStream64& target, int64_t headerStart, const TCopyWatch& watch) {
    const TKeptPosition kept(source);
    source.SetPosition(0);
    return CopyStreamPrefix(source, target, headerStart, watch);
}

// Never a stub for the wrong system: without the right one the pass fails.
void WriteProgramStub(const TStubKind& kind, TFileStream64& target) {
    const std::span<const uint8_t> stub = FindResource(kind.resourceType, kStubId);
    if (stub.empty()) throw EResNotFound(kind.resourceType, kStubId);
    target.Write(stub.data(), static_cast<int32_t>(stub.size()));
}

}  // namespace

void WriteExeStub(TFileBufferedStream64& source, TFileStream64& target, int64_t headerStart, TRepairHost& host,
                  const TCopyWatch& watch) {
    if (!IsExe(target.FileName())) return;
    bool added = true;
    const TStubKind* programStub = nullptr;
    if (IsExe(source.FileName()) && !host.Options.TovikStub && headerStart > 0) {
        added = CopyOwnStub(source, target, headerStart, watch);
    } else {
        programStub = &StubKindFor(source);
        WriteProgramStub(*programStub, target);
    }
    RequireCompleteWrites(target);
    host.RepairLog->Append(added ? "Add Exe Stub." : "Fail to Add Exe Stub, Ignore.");
    if (programStub != nullptr) host.RepairLog->Append(programStub->logLine);
    host.RepairLog->Append(kLogSeparator);
}

void AddExtraPadding(TFileBufferedStream64& source, TFileStream64& target, TRepairHost& host,
                     const TCopyWatch& watch) {
    if (!host.Options.AddPadding || !IsExe(source.FileName()) || !IsExe(target.FileName())) return;
    const int64_t imageEnd = GetExeImageEnd(source);
    const int64_t position = target.Position();
    if (position >= imageEnd) return;
    // Zeros behind the end record cannot spoil the archive: a padding cut
    // short, by a full disk too, is told in the log and the pass goes on.
    const bool written = WriteZeros(target, imageEnd - position, watch);
    target.Flush();
    const bool padded = written && target.WriteError() == 0;
    host.RepairLog->Append(padded ? "Add Extra Paddings." : "Error when Adding Extra Paddings, Ignore.");
}

}  // namespace kelvane
