#include "sfxarchive/entry_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <optional>

#include "platform/file_handle.h"
#include "sfxarchive/base_folder.h"
#include "zipcore/archive_exceptions.h"
#include "zipcore/unzip_helper.h"

namespace kelvane {

namespace {

constexpr uint8_t kHighestVersionNeeded = 20;
constexpr uint8_t kHostUnix = 3;
constexpr uint32_t kDosReadOnly = 0x01;

enum class TTargetState { Missing, File, Folder };

TTargetState TargetStateOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return TTargetState::Missing;
    return S_ISDIR(st.st_mode) ? TTargetState::Folder : TTargetState::File;
}

// A symbolic link in the target's place is replaced by the new file, never
// written through: it could point anywhere.
void RemoveLinkAt(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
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

void SetFileTime(const std::string& path, const TKzZipItem& item) {
    const auto time = DosDateTimeToTime(item.Date(), item.Time());
    if (!time) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {*time, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Permission bits only: a Unix mode from the high half of the attributes,
// never with set-id or sticky bits and never a file type; from other hosts
// only the DOS read-only bit counts.
void SetFileAttributes(const std::string& path, const TKzZipItem& item) {
    const uint32_t attributes = item.ExternalAttributes();
    const mode_t unixMode = attributes >> 16;
    if (item.VersionMadeBy() >> 8 == kHostUnix && unixMode != 0) {
        chmod(path.c_str(), unixMode & 0777);
        return;
    }
    struct stat st;
    if ((attributes & kDosReadOnly) != 0 && stat(path.c_str(), &st) == 0) chmod(path.c_str(), st.st_mode & 0555);
}

void DeleteFile(const std::string& path) {
    if (TargetStateOf(path) == TTargetState::File) unlink(path.c_str());
}

}  // namespace

TKzItemOutcome ExtractEntryToFile(TKzZipArchive& archive, TKzZipItem& item, const std::string& name) {
    const std::optional<std::string> relative = SafeRelativePath(name, (archive.ExtractOptions & eoRestorePath) != 0);
    if (!relative) return TKzItemOutcome::UnsafeName;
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
    if (TargetStateOf(target) == TTargetState::File && archive.ConfirmOverwriteHook) {
        archive.ConfirmOverwriteHook(target, confirm);
    }
    if (!confirm) return TKzItemOutcome::Declined;

    RemoveLinkAt(target);
    auto file = std::make_unique<TFileStream>(target, kCreateMode);
    try {
        ExtractEntryToStream(archive, item, *file);
        SetFileTime(target, item);
        SetFileAttributes(target, item);
    } catch (const EKzUserAbort&) {
        file.reset();
        archive.MarkUnusable();
        DeleteFile(target);
        throw;
    } catch (...) {
        file.reset();
        if (DeleteFailedOutput) DeleteFile(target);
        throw;
    }
    return TKzItemOutcome::Done;
}

void ExtractEntryToStream(TKzZipArchive& archive, TKzZipItem& item, TStream& output) {
    if ((item.VersionNeeded() & 0xFF) > kHighestVersionNeeded) throw EKzZipVersion();
    TStream* const* source = archive.StreamVariable();
    (*source)->SetPosition(item.LocalHeaderOffset());
    TKzZipLocalFileHeader local;
    local.ReadAndSkipNames(**source);
    if (!local.SignatureIs(kLocalHeaderSignature)) throw EKzZipInvalid();
    // Asking for the password of an entry that cannot be decoded anyway
    // would only end in "invalid password".
    if (!TKzUnzipHelper::Decodes(item.CompressionMethod())) throw EKzZipInvalidMethod();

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
    helper.PackedSize = item.CompressedSize();
    helper.UnpackedSize = item.UncompressedSize();
    helper.MethodCode = item.CompressionMethod();
    helper.DictionarySelector = item.ImplodeDictionary();
    helper.ExplodeTrees = item.ImplodeTrees();
    helper.ProgressHandler = [&archive](uint8_t percent, bool& abort) { abort = archive.ReportItemProgress(percent); };
    if (helper.Decompress() != item.Crc32()) throw EKzZipBadCRC();
}

}  // namespace kelvane
