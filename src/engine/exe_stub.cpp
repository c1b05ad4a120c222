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

constexpr const char* kStubType = "SFX";
constexpr int32_t kStubId = 102;

bool IsExe(const std::string& name) { return IsFileExt(name, ".EXE"); }

// The damaged file's own stub: its bytes [0, headerStart).
bool CopyOwnStub(TFileBufferedStream64& source, TFileStream64& target, int64_t headerStart, const TCopyWatch& watch) {
    const TKeptPosition kept(source);
    source.SetPosition(0);
    return CopyStreamPrefix(source, target, headerStart, watch);
}

void WriteProgramStub(TFileStream64& target) {
    const std::span<const uint8_t> stub = FindResource(kStubType, kStubId);
    if (stub.empty()) throw EResNotFound(kStubType, kStubId);
    target.Write(stub.data(), static_cast<int32_t>(stub.size()));
}

}  // namespace

void WriteExeStub(TFileBufferedStream64& source, TFileStream64& target, int64_t headerStart, TRepairHost& host,
                  const TCopyWatch& watch) {
    if (!IsExe(target.FileName())) return;
    bool added = true;
    if (IsExe(source.FileName()) && !host.Options.TovikStub && headerStart > 0) {
        added = CopyOwnStub(source, target, headerStart, watch);
    } else {
        WriteProgramStub(target);
    }
    RequireCompleteWrites(target);
    host.RepairLog->Append(added ? "Add Exe Stub." : "Fail to Add Exe Stub, Ignore.");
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
