#include "sfxarchive/entry_extraction.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include "sfxarchive/base_folder.h"
#include "sfxarchive/entry_output.h"
#include "zipcore/archive_exceptions.h"
#include "zipcore/unzip_helper.h"
#include "zipcore/zip_methods.h"

namespace kelvane {

namespace {

constexpr uint8_t kHostUnix = 3;
constexpr uint32_t kDosReadOnly = 0x01;
// The longest link text made into a link; a longer one cannot be a path.
constexpr uint64_t kLongestLinkText = 4095;
// What a link entry becomes when it cannot be a link: a file readable by
// everyone and writable by its owner only.
constexpr mode_t kLinkAsFileMode = 0644;

// Something other than a folder has the name: a file, a link, a FIFO.
bool TakenByNonFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The Unix mode of the high half of the attributes, when a Unix host wrote it.
std::optional<mode_t> UnixMode(const TKzZipItem& item) {
    const mode_t mode = item.ExternalAttributes() >> 16;
    if (item.VersionMadeBy() >> 8 != kHostUnix || mode == 0) return std::nullopt;
    return mode;
}

bool IsLinkEntry(const TKzZipItem& item) {
    const auto mode = UnixMode(item);
    return mode && S_ISLNK(*mode);
}

// The DOS date (high half) and time (low half) as local time; none when a
// field is out of its range.
std::optional<time_t> DosDateTimeToTime(uint16_t date, uint16_t time) {
    std::tm tm{};
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) {
        return std::nullopt;
    }
    const int requestedDay = tm.tm_mday;
    const time_t result = mktime(&tm);
    // mktime carries 31 February into March: such a date is not valid.
    if (result == -1 || tm.tm_mday != requestedDay) return std::nullopt;
    return result;
}

// Permission bits only: a Unix mode's, never with set-id or sticky bits and
// never a file type; from other hosts an ordinary new file's, less the write
// bits for the DOS read-only attribute.
mode_t FileMode(const TKzZipItem& item) {
    if (const auto mode = UnixMode(item)) return PermissionsUnderUmask(*mode);
    const mode_t permissions = PermissionsUnderUmask(0666);
    return (item.ExternalAttributes() & kDosReadOnly) != 0 ? permissions & 0555 : permissions;
}

// A folder entry makes its folder. A folder it made gets the entry's
// permission bits, the owner's always kept, so the entries that go into it
// can still be written; a folder that was there keeps its own.
TKzItemOutcome MakeFolderEntry(TKzZipArchive& archive, const TKzZipItem& item, const std::string& relative) {
    const std::string& base = archive.BaseFolder();
    if (FolderPathExists(base, relative)) return TKzItemOutcome::kFolderMade;
    CreateFolderPath(base, relative);
    if (const auto mode = UnixMode(item)) chmod(JoinPath(base, relative).c_str(), PermissionsUnderUmask(*mode) | S_IRWXU);
    return TKzItemOutcome::kFolderMade;
}

// A link entry becomes a link only where that is safe: its text is a
// relative path that stays inside the base folder (from the link's own
// folder, counting ".." parts). Nothing this program does ever follows a
// link (folders are walked refusing them, files are renamed over them), so
// such a link cannot lead a later entry anywhere; a link that points
// outside could still lead the user there, so it becomes a plain file
// holding its text. True when the link was made.
bool PlaceLink(TEntryOutputFile& file, const TKzZipItem& item, const std::string& relative) {
    if (item.UncompressedSize() > kLongestLinkText) return false;
    const std::string text = file.Head(static_cast<size_t>(item.UncompressedSize()));
    if (!LinkStaysInside(relative, text)) return false;
    return file.CommitAsLink(text);
}

// A ZIP64 size as the decompressor counts it; one beyond any file is as good.
int64_t AsInt64(uint64_t size) { return static_cast<int64_t>(std::min<uint64_t>(size, std::numeric_limits<int64_t>::max())); }

std::string OwnerName(TKzZipArchive& archive, int32_t owner) {
    if (owner == TEntrySpans::kDirectory) return "the central directory";
    return archive.ItemName(owner);
}

}  // namespace

TKzItemOutcome ExtractEntryToFile(TKzZipArchive& archive, TKzZipItem& item, const std::string& name) {
    const bool restorePath = (archive.ExtractOptions & eoRestorePath) != 0;
    if (const auto folder = SafeRelativeFolder(name, restorePath)) return MakeFolderEntry(archive, item, *folder);
    const std::optional<std::string> relative = SafeRelativePath(name, restorePath);
    if (!relative) return TKzItemOutcome::kUnsafeName;
    // An entry nothing here decodes fails before the overwrite question:
    // agreeing to replace a file that could never be written helps nobody.
    RequireExtractable(item.CompressionMethod(), item.VersionNeeded());
    const std::string& base = archive.BaseFolder();
    const auto slash = relative->find_last_of('/');
    if (slash != std::string::npos) {
        const std::string folder = relative->substr(0, slash);
        if (!FolderPathExists(base, folder)) {
            if ((archive.ExtractOptions & eoCreateDirs) == 0) throw EKzNoSuchDirectory();
            CreateFolderPath(base, folder);
        }
    }
    std::string target = JoinPath(base, *relative);
    bool confirm = true;
    if (TakenByNonFolder(target) && archive.ConfirmOverwriteHook) archive.ConfirmOverwriteHook(target, confirm);
    if (!confirm) return TKzItemOutcome::kDeclined;

    // Whatever goes wrong from here on, the file's destructor removes what
    // was written and the old file stays as it was.
    TEntryOutputFile file(target, item.UncompressedSize());
    try {
        ExtractEntryToStream(archive, item, file);
    } catch (const EKzUserAbort&) {
        archive.MarkUnusable();
        throw;
    }
    if (IsLinkEntry(item)) {
        if (PlaceLink(file, item, *relative)) return TKzItemOutcome::kDone;
        file.Commit(DosDateTimeToTime(item.Date(), item.Time()), PermissionsUnderUmask(kLinkAsFileMode));
        return TKzItemOutcome::kDone;
    }
    file.Commit(DosDateTimeToTime(item.Date(), item.Time()), FileMode(item));
    return TKzItemOutcome::kDone;
}

void ExtractEntryToStream(TKzZipArchive& archive, TKzZipItem& item, TStream& output) {
    // Asking for the password of an entry that cannot be decoded anyway
    // would only end in "invalid password".
    RequireExtractable(item.CompressionMethod(), item.VersionNeeded());
    TStream* const* source = archive.StreamVariable();
    (*source)->SetPosition(static_cast<int64_t>(item.LocalHeaderOffset()));
    TKzZipLocalFileHeader local;
    local.ReadAndSkipNames(**source);
    if (!local.SignatureIs(kLocalHeaderSignature)) throw EKzZipInvalid();
    // More than the file holds is a read failure later; the span only
    // covers what is there.
    const int64_t dataStart = (*source)->Position();
    const int64_t packedSize =
        static_cast<int64_t>(std::min<uint64_t>(item.CompressedSize(), static_cast<uint64_t>((*source)->Size() - dataStart)));
    if (const auto other = archive.ClaimEntrySpan(item.LocalHeaderOffset(), static_cast<uint64_t>(dataStart + packedSize))) {
        throw EEntryOverlap(OwnerName(archive, *other));
    }
    if (item.Encrypted()) {
        // An entry written with a data descriptor had no CRC-32 when its
        // encryption header was made: its check byte is the high byte of
        // the local header's time.
        const bool checksTime = (item.Flag() & kFlagDataDescriptor) != 0;
        const uint32_t checkValue = checksTime ? uint32_t{local.header.time} << 16 : item.Crc32();
        item.SetDecoder(std::make_unique<TKzZDecoder>(archive.Password, source, checkValue, true));
    }
    if (TKzZDecoder* decoder = item.Decoder()) {
        decoder->NeedPasswordHandler = archive.NeedPasswordHook;
        decoder->Password = archive.Password;
        decoder->Retries = archive.PasswordRetries;
    }
    TKzUnzipHelper helper(source, item.Decoder(), &output);
    helper.PackedSize = AsInt64(item.CompressedSize());
    helper.UnpackedSize = AsInt64(item.UncompressedSize());
    helper.MethodCode = static_cast<uint8_t>(item.CompressionMethod());
    helper.EndMarker = (item.Flag() & kFlagLzmaEndMarker) != 0;
    helper.DictionarySelector = item.ImplodeDictionary();
    helper.ExplodeTrees = item.ImplodeTrees();
    helper.ProgressHandler = [&archive](uint8_t percent, bool& abort) { abort = archive.ReportItemProgress(percent); };
    if (helper.Decompress() != item.Crc32()) throw EKzZipBadCRC();
}

}  // namespace kelvane
