/*
 * Writes the best content of one damaged entry to a file below the rescue folder. RescueIntoFolder
 * settles the path first, then describes the entry to RescueEntryData, and finally keeps or
 * unlinks the file by the kind of result. The failures it catches become a log line and an empty
 * return, so the caller's repair of the entry goes on; other exceptions pass through. MayBeDamaged
 * is the test the caller makes before it starts a rescue.
 */
#include "engine/rescue_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "streams/stream64.h"
#include "streams/stream_view.h"
#include "zipcore/entry_path.h"
#include "platform/file_handle.h"

namespace kelvane {

namespace {

// Reads uncompressedSize and holes from the report, so both must be filled in first. Ranges are
// half-open: holes 0-10 and 20-25 of a 100-byte entry give "15 of 100 bytes unknown in 2 holes".
std::string HolesText(const TEntryReport& report) {
    uint64_t unknown = 0;
    for (const TByteRange& hole : report.holes) unknown += static_cast<uint64_t>(hole.end - hole.start);
    return std::to_string(unknown) + " of " + std::to_string(report.uncompressedSize) + " bytes unknown in " +
           std::to_string(report.holes.size()) + (report.holes.size() == 1 ? " hole" : " holes");
}

// Rescues the entry into a new file at `path`; a write the file system
// refused (a full disk) raises EFWriteError.
TRescueResult RescueToFile(const TRescueEntry& entry, TStreamView& view, const std::string& path,
                           const TRescueOptions& options) {
    TFileStream64 out(path, kCreateMode);
    try {
        return RescueEntryData(entry, view, out, options);
    } catch (const EFilerError&) {
        // Only an error recorded on `out` itself becomes EFWriteError; any other stream error goes
        // on unchanged.
        if (out.WriteError() != 0) throw EFWriteError(path, out.WriteError());
        throw;
    }
}

}  // namespace

bool MayBeDamaged(const TEntryReport& report) {
    // An outcome such as kUnverifiable counts as doubt too, and a matching CRC does not settle it
    // when bytes were zero-filled or unreadable.
    return report.crc != TCrcOutcome::kMatched || report.zeroFilled != 0 || report.unreadable;
}

std::optional<std::string> RescueFileFor(const std::string& folder, const std::string& storedName) {
    const std::optional<std::string> relative = SafeRelativePath(storedName, true);
    if (!relative) return std::nullopt;
    const auto slash = relative->find_last_of('/');
    // For "a/b/c.txt" this makes "a/b" below the folder; a name without a slash needs no folder
    // made.
    if (slash != std::string::npos) CreateFolderPath(folder, relative->substr(0, slash));
    const std::string path = JoinPath(folder, *relative);
    struct stat st;
    // Creating the file through a link would write wherever the link leads.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

std::optional<uint64_t> RescueIntoFolder(const TRepairHost& host, const TEntryRecord& record, uint32_t storedCrc,
                                         TStreamView& view, TEntryReport& report, const TCopyWatch& watch) {
    const THeaderImage& h = record.header;
    const std::string name(record.fileName.begin(), record.fileName.end());
    // Refused before the path is worked out, so an encrypted entry leaves no new folders behind.
    if (h.flag & kFlagEncrypted) {
        host.RepairLog->Append("Cannot rescue the encrypted data of " + report.name + ".");
        return std::nullopt;
    }
    std::optional<std::string> path;
    try {
        path = RescueFileFor(host.Options.RescueFolder, name);
    } catch (const ECreateFolderError& e) {
        // A name too long for the file system, or a file where a folder
        // would go: the entry itself is still repaired.
        host.RepairLog->Append("Cannot rescue " + report.name + ": " + e.Message() + ".");
        return std::nullopt;
    }
    if (!path) {
        host.RepairLog->Append("Cannot rescue " + report.name + ": its name leads outside the rescue folder.");
        return std::nullopt;
    }
    TRescueEntry entry;
    entry.method = h.method;
    entry.compressedSize = h.compressedSize;
    entry.uncompressedSize = h.uncompressedSize;
    // The header's crc32 may have changed since the caller took storedCrc, so the earlier value is
    // the one to check against.
    entry.crc32 = storedCrc;
    entry.unreadable = [&view](uint64_t start, uint64_t end) { return view.TouchesUnreadable(start, end); };
    entry.keepGoing = [&watch] {
        // Ticking first lets a Stop that arrives with these events be seen in the same call.
        watch.Tick();
        return !watch.Stopped();
    };
    TRescueResult result;
    // The entry itself is still repaired, whatever ended its rescue.
    const auto noRescue = [&](const std::string& line) {
        host.RepairLog->Append(line);
        view.SetPosition(0);
        return std::nullopt;
    };
    try {
        result = RescueToFile(entry, view, *path, host.RescueOptions);
    } catch (const EFCreateError& e) {
        // No unlink here, unlike below: the file was never opened by this rescue.
        return noRescue("Cannot rescue " + report.name + ": " + e.Message() + ".");
    } catch (const EFWriteError& e) {
        unlink(path->c_str());
        return noRescue("Cannot rescue " + report.name + ": " + e.Message() + " (" + e.Cause() + ").");
    } catch (const TRescueStopped&) {
        unlink(path->c_str());
        return noRescue("Stopped rescuing " + report.name + ".");
    }
    view.SetPosition(0);
    if (result.kind == TRescueKind::kIntact || result.kind == TRescueKind::kNotRescuable) {
        unlink(path->c_str());
        if (result.kind == TRescueKind::kNotRescuable) {
            host.RepairLog->Append("Cannot rescue " + report.name + ": its compression method is not rescued.");
        }
        return std::nullopt;
    }
    // The rescue fields are set only once the file is sure to stay.
    report.rescuedTo = *path;
    result.holes.ForEach([&report](const TByteRange& hole) { report.holes.push_back(hole); });
    if (result.kind == TRescueKind::kCorrected) {
        report.corrected = true;
        host.RepairLog->Append("Corrected a flipped bit of the data (bit " + std::to_string(*result.correctedBit) +
                               "): the entry is exact; rescued to " + *path + ".");
        // The caller flips this bit in the written copy: bit 19 is bit 3 of byte 2.
        return result.correctedBit;
    }
    host.RepairLog->Append("Rescued the damaged data to " + *path + ": " + HolesText(report) + ".");
    return std::nullopt;
}

}  // namespace kelvane
