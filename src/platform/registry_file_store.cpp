// The store as a file in the registry export syntax, for systems without a
// registry: read whole, and replaced whole under a lock on each change.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/exceptions.h"
#include "platform/registry_store.h"

namespace kelvane {

namespace {

enum class TReadOutcome { kRead, kMissing, kUnreadable };

TReadOutcome ReadText(const std::string& fileName, std::string& text) {
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? TReadOutcome::kMissing : TReadOutcome::kUnreadable;
    char buffer[16384];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return n == 0 ? TReadOutcome::kRead : TReadOutcome::kUnreadable;
}

// Holds an exclusive lock on the store's folder while it lives. The lock is
// not on the store itself, which is replaced on each write, and not on a
// file of its own, which would stay behind in the user's settings.
class TStoreLock {
public:
    explicit TStoreLock(const std::string& storeName) {
        const std::string folder = std::filesystem::path(storeName).parent_path().string();
        fd_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) throw EFCreateError(storeName, errno);
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                close(fd_);
                throw EFCreateError(storeName, error);
            }
        }
    }
    ~TStoreLock() { close(fd_); }
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;

private:
    int fd_ = -1;
};

// Writes `text` to a new file beside `fileName` and gives it that name.
void ReplaceFile(const std::string& fileName, const std::string& text) {
    std::string tempName = fileName + ".XXXXXX";
    const int fd = mkstemp(tempName.data());
    if (fd < 0) throw EFCreateError(fileName, errno);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const int writeError = written == text.size() ? 0 : errno != 0 ? errno : EIO;
    const bool synced = writeError == 0 && fsync(fd) == 0;
    const int syncError = synced ? 0 : errno;
    close(fd);
    if (writeError != 0 || !synced) {
        unlink(tempName.c_str());
        throw EFWriteError(fileName, writeError != 0 ? writeError : syncError);
    }
    if (rename(tempName.c_str(), fileName.c_str()) != 0) {
        const int error = errno;
        unlink(tempName.c_str());
        throw EFCreateError(fileName, error);
    }
}

}  // namespace

std::string TRegistryStore::UserStoreFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] != '\0') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.config";
    }
    return folder + "/Tovik/registry.reg";
}

TRegistryTree TRegistryStore::Read() const {
    std::string text;
    return ReadText(fileName_, text) == TReadOutcome::kRead ? TRegistryTree::Parse(text) : TRegistryTree();
}

TRegistryTree TRegistryStore::ReadCreatingKey(std::string_view path) const {
    TRegistryTree tree = Read();
    if (!tree.HasKey(path)) {
        try {
            Update([path](TRegistryTree& stored) { stored.CreateKey(path); });
        } catch (const Exception&) {
            // The values read are all missing: each is its default.
        }
    }
    return tree;
}

void TRegistryStore::Update(const std::function<void(TRegistryTree&)>& change) const {
    const auto folder = std::filesystem::path(fileName_).parent_path();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    const TStoreLock lock(fileName_);
    std::string text;
    const TReadOutcome outcome = ReadText(fileName_, text);
    if (outcome == TReadOutcome::kUnreadable) throw EFCreateError(fileName_, EACCES);
    TRegistryTree tree = TRegistryTree::Parse(text);
    change(tree);
    ReplaceFile(fileName_, tree.Serialize());
}

}  // namespace kelvane
