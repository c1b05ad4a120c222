// The 64-bit streams, the buffered read stream, the view and the chunked
// copies, checked against the files they read and write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>

#include "platform/events.h"
#include "platform/exceptions.h"
#include "platform/file_handle.h"
#include "streams/buffered_stream64.h"
#include "streams/chunked_copy.h"
#include "streams/stream64.h"
#include "streams/stream_view.h"
#include "streams/temp_file_stream.h"
#include "support/temp_dir.h"

namespace kelvane {
namespace {

using test::Bytes;
using test::TempDir;

// Overrides neither seek, so a seek on it ends in the base class, and the error raised there has
// to carry the name of this class, not of the base.
class NoSeekStream : public TStream64 {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t) override { return 0; }
};

// Replaces only the 32-bit seek, like a class written for 32-bit callers.
class Seek32Stream : public TStream64 {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t) override { return 0; }
    // Hands back the offset it was given, so a test sees the exact 32-bit value that arrived here
    // from a 64-bit call.
    int32_t Seek(int32_t offset, uint16_t) override { return offset; }
};

TEST(Stream64, SeekSlotsForwardAndCheckTheirRange) {
    NoSeekStream none;
    try {
        none.Position();
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "NoSeekStream.Seek not implemented");
    }
    EXPECT_THROW(none.Seek(0, soFromCurrent), EStreamError);

    Seek32Stream narrow;
    // The -5 passes through the 32-bit override and has to come back as -5; widened without its
    // sign it would be 4294967291.
    EXPECT_EQ(narrow.Seek64(-5, soFromBeginning), -5);  // sign-extended
    EXPECT_EQ(narrow.Seek64(INT32_MAX, soFromBeginning), INT32_MAX);
    // 2147483648 is the first value that no longer fits. Cut to 32 bits it would reach the
    // override as -2147483648 instead of raising the error.
    EXPECT_THROW(narrow.Seek64(int64_t{INT32_MAX} + 1, soFromBeginning), ERangeError);
    EXPECT_THROW(narrow.SetSize64(int64_t{INT32_MIN} - 1), ERangeError);
    try {
        // The low 32 bits of this offset are all zero, so a plain cut would look like a valid seek
        // to the start.
        narrow.Seek64(int64_t{1} << 40, soFromBeginning);
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), "Range check error");
    }
}

TEST(FileStream64, ReadsAtEndWritesPastEndAndReachesBeyond4GiB) {
    TempDir dir;
    TFileStream64 file(dir / "out.bin", kCreateMode);
    EXPECT_EQ(file.Write("abc", 3), 3);
    char c = 0;
    // The position is already behind the three bytes. Reading there is no error: it yields 0 and
    // leaves the position at 3.
    EXPECT_EQ(file.Read(&c, 1), 0);
    EXPECT_EQ(file.Position(), 3);

    // Seeking past the end does not fail; it is the one-byte write at 10 that extends the file,
    // from 3 to 11 bytes.
    EXPECT_EQ(file.Seek64(10, soFromBeginning), 10);
    EXPECT_EQ(file.Write("z", 1), 1);
    EXPECT_EQ(file.Size(), 11);

    // 5368709123 lies above 4294967296, so an offset cut to 32 bits anywhere on the way would land
    // at 1073741827 instead.
    const int64_t far = (int64_t{5} << 30) + 3;  // sparse: no disk space used
    EXPECT_EQ(file.Seek64(far, soFromBeginning), far);
    EXPECT_EQ(file.Write("far", 3), 3);
    EXPECT_EQ(file.Size(), far + 3);
    EXPECT_EQ(file.Seek64(-3, soFromEnd), far);
    char back[3] = {};
    EXPECT_EQ(file.Read(back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "far");
    // Cuts off the three bytes just written and one byte of the gap before them, so shrinking also
    // has to work with a size above 4 GiB.
    file.SetSize64(far - 1);
    EXPECT_EQ(file.Size(), far - 1);
    EXPECT_EQ(file.WriteError(), 0);
}

TEST(FileStream64, ShortWriteIsRemembered) {
    // On Linux this device opens normally but refuses each write with ENOSPC, which gives a full
    // disk without filling one.
    TFileStream64 full("/dev/full", fmOpenWrite | fmShareDenyNone);
    EXPECT_EQ(full.Write("x", 1), 0);
    EXPECT_EQ(full.WriteError(), ENOSPC);
}

// The same random writes, seeks, reads and truncations on a stream that
// gathers its writes and on one that does not: the same results and the
// same file, with writes smaller than, as big as and bigger than the room.
TEST(FileStream64, GatheredWritesGiveTheSameFile) {
    TempDir dir;
    // The fixed seed repeats the same steps on each run, so the step number shown in a failure can
    // be reproduced.
    std::mt19937 random(3);
    const Bytes data = test::PatternBytes(300);
    TFileStream64 direct(dir / "direct.bin", kCreateMode);
    TFileStream64 gathered(dir / "gathered.bin", kCreateMode);
    gathered.GatherWrites(64);
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const unsigned kind = random() % 10;
        // Lengths run from 0 to 129, so they include empty writes and writes of more than twice
        // the 64-byte room. Seek targets reach 4999 and are often past the end.
        const auto n = static_cast<int32_t>(random() % 130);
        const int64_t to = random() % 5000;
        if (kind < 6) {
            ASSERT_EQ(gathered.Write(data.data(), n), direct.Write(data.data(), n));
        } else if (kind == 6) {
            ASSERT_EQ(gathered.Seek64(to, soFromBeginning), direct.Seek64(to, soFromBeginning));
        } else if (kind == 7) {
            // Both buffers start as zeros and are compared whole, so a short read also has to
            // leave the rest of the buffer alone. The gathering stream must show bytes it has not
            // yet written out.
            Bytes a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            ASSERT_EQ(gathered.Read(a.data(), n), direct.Read(b.data(), n));
            ASSERT_EQ(a, b);
        } else if (kind == 8) {
            gathered.SetSize64(to / 2);
            direct.SetSize64(to / 2);
        }
        // Checked after each step, as the gathering stream has to count the bytes it still holds
        // as part of its position.
        ASSERT_EQ(gathered.Position(), direct.Position());
    }
    // The file is read back by name while both streams are still open, so bytes still held in
    // memory would be missing without this flush.
    gathered.Flush();
    EXPECT_EQ(gathered.WriteError(), 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "gathered.bin"), test::ReadFileBytes(dir / "direct.bin"));
}

TEST(FileStream64, GatheredShortWriteShowsAfterTheFlush) {
    TFileStream64 full("/dev/full", fmOpenWrite | fmShareDenyNone);
    full.GatherWrites(64);
    // One byte fits in the room of 64, so the write reports success before the device has been
    // asked.
    EXPECT_EQ(full.Write("x", 1), 1);
    EXPECT_EQ(full.WriteError(), 0) << "nothing handed on yet";
    full.Flush();
    EXPECT_EQ(full.WriteError(), ENOSPC);
}

class BufferedStreamTest : public ::testing::Test {
protected:
    void SetUp() override { test::WriteFileBytes(name_, content_); }
    const Bytes content_ = test::PatternBytes(100);
    TempDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    const std::string name_ = dir_ / "damaged.zip";
};

TEST_F(BufferedStreamTest, SmallFileIsReadAtConstruction) {
    TFileBufferedStream64 stream(name_, 1024);
    std::filesystem::remove(name_);  // no later read touches the file
    Bytes all(200);
    EXPECT_EQ(stream.Read(all.data(), 200), 100);
    EXPECT_TRUE(std::equal(content_.begin(), content_.end(), all.begin()));
}

TEST_F(BufferedStreamTest, ReadsStopAtTheEndsAndRefillAcrossTheBuffer) {
    TFileBufferedStream64 stream(name_, 16);
    uint8_t bytes[64] = {};
    // Bytes 98 and 99 are the last two, so a request for four is cut to two.
    stream.SetPosition(98);
    EXPECT_EQ(stream.Read(bytes, 4), 2);
    EXPECT_EQ(bytes[1], content_[99]);
    // A position before the start is accepted, and a read there gives 0 bytes rather than an
    // error, just like one past the end.
    stream.SetPosition(-1);
    EXPECT_EQ(stream.Read(bytes, 4), 0);
    EXPECT_EQ(stream.Seek64(5, soFromEnd), 105);
    EXPECT_EQ(stream.Read(bytes, 4), 0);

    // Starts inside the first 16 bytes and runs far past them.
    stream.SetPosition(10);
    EXPECT_EQ(stream.Read(bytes, 50), 50);
    EXPECT_TRUE(std::equal(bytes, bytes + 50, content_.begin() + 10));
    EXPECT_EQ(stream.Position(), 60);
    EXPECT_EQ(stream.Write(bytes, 4), 0);

    // The refused write left the position at 60, so the new end at 62 leaves two bytes to read.
    stream.SetSize64(62);
    EXPECT_EQ(stream.Read(bytes, 4), 2);
    EXPECT_EQ(stream.Size(), 62);
}

TEST_F(BufferedStreamTest, PeekShowsTheBytesAtThePosition) {
    TFileBufferedStream64 stream(name_, 16);
    // Four bytes from 14 or 15 reach beyond the first 16, the size of the buffer; 3 then goes back
    // and 60 jumps ahead.
    for (const int64_t at : {14, 15, 3, 60}) {
        stream.SetPosition(at);
        const auto bytes = stream.Peek(4);
        // Peek may show more than was asked for, so the comparison below covers whatever length it
        // returned.
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content_.begin() + at));
        EXPECT_EQ(stream.Position(), at);
    }
    stream.SetPosition(97);
    EXPECT_EQ(stream.Peek(4).size(), 3u);
    stream.SetPosition(100);
    EXPECT_TRUE(stream.Peek(4).empty());
}

TEST(BufferedStream, EmptyAndMissingFiles) {
    TempDir dir;
    test::WriteFileBytes(dir / "empty", {});
    TFileBufferedStream64 empty(dir / "empty", 16);
    uint8_t byte = 0;
    EXPECT_EQ(empty.Read(&byte, 1), 0);
    EXPECT_EQ(empty.Size(), 0);
    EXPECT_THROW(TFileBufferedStream64(dir / "missing", 16), EFOpenError);
}

TEST(StreamView, WindowPastTheEndReadsZerosAndMovesTheBase) {
    TempDir dir;
    const Bytes content = test::PatternBytes(100);
    test::WriteFileBytes(dir / "f", content);
    TFileBufferedStream64 base(dir / "f", 32);

    TStreamView view(base, 90, 20);
    EXPECT_EQ(base.Position(), 100);  // the base's end, not 110
    // An arbitrary place away from both ends, so that any movement of the base during the view's
    // read would show.
    base.SetPosition(3);
    // The filler is not zero, so zeros found at 10 to 19 must have been written by the read: ten
    // bytes come from the file and ten stand for the part past its end.
    Bytes bytes(30, 0xEE);
    EXPECT_EQ(view.Read(bytes.data(), 30), 20);
    EXPECT_TRUE(std::equal(content.begin() + 90, content.end(), bytes.begin()));
    EXPECT_EQ(std::count(bytes.begin() + 10, bytes.begin() + 20, 0), 10);
    EXPECT_EQ(base.Position(), 3);  // reading never disturbs the base
    EXPECT_EQ(view.Read(bytes.data(), 1), 0);
    EXPECT_THROW(view.Write(bytes.data(), 1), EAbstractError);

    // This window starts past the end of the base, and creating it leaves the base at 3. The next
    // one lies inside, and creating it moves the base to the window's end, 10 + 5.
    TStreamView beyond(base, 150, 10);
    EXPECT_EQ(base.Position(), 3);
    TStreamView inside(base, 10, 5);
    EXPECT_EQ(base.Position(), 15);
}

TEST(StreamView, CopyToFileCopiesWholeWindowsInChunks) {
    TempDir dir;
    const Bytes content = test::PatternBytes(5 << 19);  // 2.5 MiB
    test::WriteFileBytes(dir / "src", content);
    TFileBufferedStream64 base(dir / "src", 1 << 20);
    {
        TFileStream64 out(dir / "copy", kCreateMode);
        TStreamView view(base, 0, static_cast<uint32_t>(content.size()));
        EXPECT_TRUE(view.CopyToFile(out));
        TStreamView empty(base, 0, 0);
        // An empty window gives false although nothing went wrong, and adds nothing to the output.
        EXPECT_FALSE(empty.CopyToFile(out));
        TStreamView pastTheEnd(base, static_cast<int64_t>(content.size()) - 10, 30);
        EXPECT_TRUE(pastTheEnd.CopyToFile(out));
        EXPECT_EQ(base.Position(), static_cast<int64_t>(content.size()));
    }
    Bytes expected = content;
    // The third copy adds the last 10 bytes of the source and then 20 zeros for the part of its
    // window past the end.
    expected.insert(expected.end(), content.end() - 10, content.end());
    expected.resize(expected.size() + 20, 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "copy"), expected);
}

TEST(ChunkedCopy, ZerosAndPrefix) {
    TempDir dir;
    const Bytes content = test::PatternBytes(3 << 20);
    test::WriteFileBytes(dir / "src", content);
    TFileBufferedStream64 source(dir / "src", 1 << 20);
    {
        TFileStream64 out(dir / "out", kCreateMode);
        // Zero bytes count as success here, unlike the copy of an empty view, which returns false.
        EXPECT_TRUE(WriteZeros(out, 0));
        EXPECT_EQ(out.Size(), 0);
        EXPECT_TRUE(WriteZeros(out, (1 << 20) + 5));
        // The copy starts at the source's current position, which is still 0, and appends after
        // the zeros: 1048581 + 2097159 bytes make the 3145740 checked below.
        EXPECT_TRUE(CopyStreamPrefix(source, out, (2 << 20) + 7));
    }
    const Bytes out = test::ReadFileBytes(dir / "out");
    ASSERT_EQ(out.size(), size_t{(3 << 20) + 12});
    EXPECT_EQ(std::count(out.begin(), out.begin() + (1 << 20) + 5, 0), (1 << 20) + 5);
    EXPECT_TRUE(std::equal(out.begin() + (1 << 20) + 5, out.end(), content.begin()));
}

// A Stop clicked in the window reaches a long copy through the events hook:
// the copy ends after the chunk during which the hook ran.
TEST(ChunkedCopy, StopFromTheEventsHookEndsTheCopyAfterOneChunk) {
    TempDir dir;
    constexpr int64_t kLong = 3 * kCopyChunkSize + 5;
    test::WriteFileBytes(dir / "src", test::PatternBytes(kLong));
    TFileBufferedStream64 source(dir / "src", 1 << 20);
    TStreamView view(source, 0, kLong);
    struct Copy {
        const char* name;
        std::function<bool(TFileStream64&, const TCopyWatch&)> run;
    };
    const Copy copies[] = {
        {"WriteZeros", [](TFileStream64& out, const TCopyWatch& watch) { return WriteZeros(out, kLong, watch); }},
        {"CopyStreamPrefix",
         [&](TFileStream64& out, const TCopyWatch& watch) { return CopyStreamPrefix(source, out, kLong, watch); }},
        {"CopyToFile", [&](TFileStream64& out, const TCopyWatch& watch) { return view.CopyToFile(out, watch); }},
    };
    std::atomic<bool> running;
    int hookCalls = 0;
    // Declared after running and hookCalls, so it is destroyed before them and the hook that
    // refers to both is gone first, even if a check leaves the test early.
    struct HookRemoval {
        ~HookRemoval() { SetProcessEventsHook({}); }
    } removal;
    SetProcessEventsHook([&] {
        ++hookCalls;
        running = false;
    });
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        // Creating the view and the copies of earlier rounds move the source, so each round goes
        // back to the front.
        source.SetPosition(0);
        view.SetPosition(0);
        // The hook cleared this flag in the previous round; left false, the next copy would stop
        // before its first chunk.
        running = true;
        hookCalls = 0;
        // Starting from the clock's epoch makes the pacer due at the first chunk, so the hook runs
        // without the test having to wait.
        TEventsPacer dueAtOnce{TEventsPacer::TClock::time_point{}};
        TFileStream64 out(dir / "out", kCreateMode);
        EXPECT_FALSE(c.run(out, {&running, &dueAtOnce}));
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(out.Size(), kCopyChunkSize);
        // Stopped before it starts: nothing at all.
        EXPECT_FALSE(c.run(out, {&running, &dueAtOnce}));
        EXPECT_EQ(out.Size(), kCopyChunkSize);
    }
}

TEST(TempFileStream, RemovesItsFileAndNamesAnUnusableFolder) {
    TempDir dir;
    std::string name;
    {
        TTempFileStream temp(dir.Path().string());
        // Copied out because the name is still needed after the stream and its file are gone.
        name = temp.FileName();
        EXPECT_EQ(temp.Write("data", 4), 4);
        EXPECT_TRUE(std::filesystem::exists(name));
    }
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    try {
        // The folder does not exist, so creation fails, and the message has to name the folder
        // that was passed in.
        TTempFileStream temp(dir / "missing");
        FAIL() << "created";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file " + (dir / "missing"));
    }
}

}  // namespace
}  // namespace kelvane
