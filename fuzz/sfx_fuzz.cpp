// libFuzzer target: the self-extractor's reader and extraction over an
// arbitrary file, extracted into a scratch folder with every entry, a
// password tried and a test pass after. The run must end, never crash, and
// leave nothing outside its base folder: the scratch folder holds the archive
// and the base folder only, and no symbolic link appears anywhere below it.
//
// A small input can inflate to a lot of output, so each run gets a time
// budget spent through the abort a user would give, and the files live in
// memory (/dev/shm when there is one).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/exceptions.h"
#include "sfxarchive/unzipper.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kRunBudget = std::chrono::milliseconds(200);

// The scratch folder: <root>/sfx is the input, <root>/out the base folder.
class Scratch {
public:
    Scratch() {
        std::error_code error;
        const fs::path tmp = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (tmp / "kelvane-sfx-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string Archive() const { return (root_ / "sfx").string(); }
    std::string Base() const { return (root_ / "out").string(); }

    // Empties the base folder and writes the input.
    void Prepare(const uint8_t* data, size_t size) const {
        std::error_code ignored;
        fs::remove_all(Base(), ignored);
        fs::create_directory(Base());
        FILE* f = std::fopen(Archive().c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    // Aborts with the reason when anything lies outside the base folder or
    // any link was made.
    void CheckContained() const {
        for (const auto& entry : fs::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (name != "sfx" && name != "out") Broken("outside the base folder: " + name);
        }
        for (const auto& entry : fs::recursive_directory_iterator(Base())) {
            if (entry.is_symlink()) Broken("a link was made: " + entry.path().string());
        }
    }

private:
    [[noreturn]] static void Broken(const std::string& what) {
        std::fprintf(stderr, "sfx_fuzz: %s\n", what.c_str());
        std::abort();
    }

    fs::path root_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvane;
    static const Scratch scratch;
    scratch.Prepare(data, size);

    const auto deadline = std::chrono::steady_clock::now() + kRunBudget;
    const auto overTime = [deadline] { return std::chrono::steady_clock::now() > deadline; };
    TKzUnZipper unzipper;
    unzipper.ExtractOptions = eoCreateDirs | eoRestorePath;
    unzipper.Password = "password";
    unzipper.OnArchiveProgress = [&](uint8_t, bool& abort) { abort = overTime(); };
    unzipper.OnArchiveItemProgress = [&](const TKzArchiveItem&, uint8_t, bool& abort) { abort = overTime(); };
    unzipper.OnNeedPassword = [](TKzZDecoder&, std::string& password) { password += "x"; };
    unzipper.OnConfirmOverwrite = [](std::string&, bool& confirm) { confirm = true; };
    try {
        unzipper.SetFileName(scratch.Archive());
        unzipper.SetBaseDirectory(scratch.Base());
        unzipper.ExtractMatching("*.*");
        unzipper.SetFileName(scratch.Archive());
        unzipper.TestMatching("*.*");
    } catch (const Exception&) {
        // Reading or the run may fail; only what it leaves is checked.
    }
    scratch.CheckContained();
    return 0;
}
