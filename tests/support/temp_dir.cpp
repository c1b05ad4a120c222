/*
 * Gives tests their scratch folders, whole-file reads and writes, shell commands and a cap on file
 * size. TempDir and FileSizeLimit undo their effect in their destructors. The file helpers throw
 * std::runtime_error when a file cannot be opened, while RunCommand reports failure through its
 * return value.
 */
#include "support/temp_dir.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvane::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-test-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder, so path_ must be taken from the
    // pattern afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures there instead of throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// An absolute `name` replaces the folder's path altogether, as std::filesystem joins paths.
std::string TempDir::operator/(std::string_view name) const { return (path_ / name).string(); }

Bytes ReadFileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileText(const std::string& name) {
    const Bytes bytes = ReadFileBytes(name);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
}

void WriteFileBytesAt(const std::string& name, uint64_t offset, const Bytes& bytes) {
    // Opening for both reading and writing keeps the existing contents but fails on a missing
    // file. The second open, for writing alone, creates it.
    std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
    if (!out.is_open()) out.open(name, std::ios::binary | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes PatternBytes(size_t size) {
    Bytes bytes(size);
    // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, but byte 256 is 1792 + 1,
    // which is 1 after the cast.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> chunk{};
    std::string text;
    size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
    // The pipe is read to its end first, so a command with much output does not block on a full
    // pipe while pclose waits for it.
    const int status = pclose(pipe);
    if (output != nullptr) *output = text;
    // A shell ended by a signal has no exit status and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // No escape works inside single quotes, so the quote is closed, an escaped one added
            // and a new one opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG. The destructor
    // leaves it ignored.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges. Commands started meanwhile inherit the cap.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = previous_;
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace kelvane::test
