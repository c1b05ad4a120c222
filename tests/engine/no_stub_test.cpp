// A program built without a self-extractor: a self-extracting output that
// needs one fails as a whole, with nothing written; one that keeps the
// damaged file's own stub does not need it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/exe_images.h"
#include "support/repair_run.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

Bytes DamagedFile(const Bytes& front) {
    return test::Concat(front, test::LocalEntryBytes(test::StoredEntry("a.txt", test::ToBytes("alpha"))));
}

TEST(WithoutStub, OutputThatNeedsItIsRefused) {
    TempDir dir;
    test::WriteFileBytes(dir / "d.zip", DamagedFile(test::ToBytes("junk")));
    const auto run = test::RunRepair(dir / "d.zip", dir / "x.exe", test::BareOptions());
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.errors, std::vector<std::string>{"Resource SFX 102 not found"});
    EXPECT_EQ(std::find(run.log.begin(), run.log.end(), "Add Exe Stub."), run.log.end());
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"d.zip"});
}

// Never a stub for the wrong system: a damaged Windows program is not given
// the Linux stub when the Windows one is missing.
TEST(WithoutStub, WindowsProgramIsNotGivenAnotherSystemsStub) {
    TempDir dir;
    test::WriteFileBytes(dir / "d.exe", DamagedFile(test::PeImage({{1024, 4000}})));
    TSetting options = test::BareOptions();
    options.TovikStub = true;
    const auto run = test::RunRepair(dir / "d.exe", dir / "x.exe", options);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.errors, std::vector<std::string>{"Resource SFXPE 102 not found"});
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"d.exe"});
}

TEST(WithoutStub, KeptStubNeedsNone) {
    TempDir dir;
    const Bytes front = test::ToBytes("the damaged file's own stub");
    test::WriteFileBytes(dir / "d.exe", DamagedFile(front));
    TSetting options = test::BareOptions();
    options.TovikStub = false;
    const auto run = test::RunRepair(dir / "d.exe", dir / "x.exe", options);
    ASSERT_TRUE(run.result);
    const Bytes output = test::ReadFileBytes(dir / "x.exe");
    EXPECT_TRUE(std::equal(front.begin(), front.end(), output.begin()));
    EXPECT_TRUE(test::UnzipTestPasses(dir / "x.exe"));
}

}  // namespace
}  // namespace kelvane
