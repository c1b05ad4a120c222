// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of `name` inside the folder, as a string.
    std::string operator/(std::string_view name) const;

private:
    std::filesystem::path path_;
};

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::string& name);
// The file's bytes as a string.
std::string ReadFileText(const std::string& name);
void WriteFileBytes(const std::string& name, const Bytes& bytes);
// Writes `bytes` at `offset` of the file, creating it when missing; skipped
// parts stay holes, so a file of gigabytes takes little disk.
void WriteFileBytesAt(const std::string& name, uint64_t offset, const Bytes& bytes);
Bytes ToBytes(std::string_view text);
// `size` bytes of a pattern that repeats only every few thousand bytes.
Bytes PatternBytes(size_t size);
// Runs a shell command; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& command, std::string* output = nullptr);
// Quotes a string for /bin/sh.
std::string ShellQuote(const std::string& text);
// The names in a folder, sorted, hidden ones included.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// While it lives, no file of this process grows beyond `bytes`: a write
// past it fails with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t previous_;
};

}  // namespace kelvane::test
