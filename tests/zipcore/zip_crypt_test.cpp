// Traditional decryption: archives made by Info-ZIP zip -P and the outside
// samples, decrypted through Decompress; password retries and check bytes.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "platform/exceptions.h"
#include "support/deflate_tools.h"
#include "support/zip_entries.h"
#include "zipcore/unzip_helper.h"
#include "zipcore/zip_crypt.h"

namespace kelvane {
namespace {

using test::Bytes;

// What one run of DecryptEntry left behind. The crc stays 0 when decompression throws, and error
// stays empty when it does not, so a test can tell the two outcomes apart.
struct CryptResult {
    Bytes output;
    uint32_t crc = 0;
    std::string error;
    int handlerCalls = 0;
    size_t sourceReads = 0;
};

struct CryptOptions {
    std::string password;
    bool useTime = false;  // check against the DOS time instead of the CRC
    uint8_t retries = 3;
    // The handler gives these in order and then repeats the last one: with two answers, calls 0, 1
    // and 2 give answers 0, 1 and 1.
    std::vector<std::string> answers = {};  // the handler's answers; none: no handler
};

// Runs one entry through a decoder and an unzip helper that share the same source variable.
// Exceptions end up in the result instead of leaving the function, so failing passwords can be
// checked like any other outcome.
CryptResult DecryptEntry(const Bytes& archive, const test::ZipEntry& e, const CryptOptions& o) {
    CryptResult result;
    test::MemoryStream source(e.CompressedBytes(archive));
    test::MemoryStream sink;
    TStream* sourceVariable = &source;
    // The decoder compares the top byte of this value, so the 16-bit time is widened and moved to
    // the upper half. A time of 0x6A3C becomes 0x6A3C0000, and 0x6A is the byte checked.
    const uint32_t check = o.useTime ? uint32_t{e.modTime} << 16 : e.crc;
    TKzZDecoder decoder(o.password, &sourceVariable, check, true);
    decoder.Retries = o.retries;
    // With no answers the handler stays unset, which is a case of its own: the decoder then has
    // nobody to ask for another password.
    if (!o.answers.empty()) {
        decoder.NeedPasswordHandler = [&](TKzZDecoder& sender, std::string& password) {
            EXPECT_EQ(&sender, &decoder);
            password = o.answers[std::min<size_t>(result.handlerCalls++, o.answers.size() - 1)];
        };
    }
    TKzUnzipHelper helper(&sourceVariable, &decoder, &sink);
    helper.MethodCode = static_cast<uint8_t>(e.method);
    helper.UnpackedSize = e.uncompressedSize;
    try {
        result.crc = helper.Decompress();
    } catch (const Exception& ex) {
        result.error = ex.Message();
    }
    // Also taken after a failure, so a test can see that nothing was written before the error.
    result.output = sink.Data();
    result.sourceReads = source.Reads().size();
    return result;
}

// Text of short numbers, repetitive enough to deflate. The seed fixes the content, and the final
// resize cuts the last word to reach exactly the wanted size.
Bytes Sample(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b;
    while (b.size() < size) {
        const std::string word = std::to_string(random() % 1000) + (random() % 8 ? " " : "\n");
        b.insert(b.end(), word.begin(), word.end());
    }
    b.resize(size);
    return b;
}

// Stored and deflated entries from files and from a pipe. Info-ZIP zip gives
// every encrypted entry a data descriptor and checks the time, so the
// caller's check value is the time here (the outside sample below has no
// data descriptors and checks the CRC).
TEST(ZipCryptTest, InfoZipArchivesDecryptThroughDecompress) {
    test::TempDir dir;
    const Bytes text = Sample(50000, 1);
    test::WriteFileBytes(dir / "text.txt", text);
    test::WriteFileBytes(dir / "small.txt", test::ToBytes("hello"));
    const std::string cd = "cd " + test::ShellQuote(dir.Path()) + " && ";
    const struct {
        const char* name;
        std::string command;
    } archives[] = {
        {"stored", cd + "zip -q -X -0 -P s3cret stored.zip text.txt small.txt"},
        {"deflated", cd + "zip -q -X -9 -P s3cret deflated.zip text.txt small.txt"},
        {"stored, from a pipe", cd + "cat text.txt | zip -q -X -0 -P s3cret stored-pipe.zip -"},
        {"deflated, from a pipe", cd + "cat text.txt | zip -q -X -6 -P s3cret deflated-pipe.zip -"},
    };
    for (const auto& a : archives) {
        ASSERT_EQ(test::RunCommand(a.command), 0) << a.name;
    }
    for (const char* file : {"stored.zip", "deflated.zip", "stored-pipe.zip", "deflated-pipe.zip"}) {
        const Bytes archive = test::ReadFileBytes(dir / file);
        for (const test::ZipEntry& e : test::ReadZipEntries(archive)) {
            const bool dataDescriptor = (e.flags & 8) != 0;
            ASSERT_EQ(e.flags & 1, 1) << file;
            // Deflate cannot shrink five bytes, so zip may store small.txt even in the deflated
            // archive. Its method is therefore left unchecked.
            if (e.name != "small.txt") {
                EXPECT_EQ(e.method, std::string(file).starts_with("stored") ? 0 : 8) << file;
            }
            const CryptResult r = DecryptEntry(archive, e, {.password = "s3cret", .useTime = dataDescriptor});
            // The piped archives hold a single entry that is not called small.txt, so it falls to
            // the long text as well.
            const Bytes expected = e.name == "small.txt" ? test::ToBytes("hello") : text;
            EXPECT_EQ(r.error, "") << file << ": " << e.name;
            EXPECT_TRUE(r.output == expected) << file << ": " << e.name;
            EXPECT_EQ(r.crc, e.crc) << file << ": " << e.name;
        }
    }
}

class ZipCryptSampleTest : public ::testing::Test {
protected:
    // Eight stored entries, password "test", no data descriptors.
    const Bytes archive = test::ReadFileBytes(std::string(KELVANE_FIXTURES_DIR) + "/sc-zipcrypto.zip");
    // Must stay declared after archive: members are initialized in declaration order, and this one
    // is read from it.
    const std::vector<test::ZipEntry> entries = test::ReadZipEntries(archive);
    const test::ZipEntry& Brown() const { return entries.front(); }
};

TEST_F(ZipCryptSampleTest, EveryEntryDecrypts) {
    for (const test::ZipEntry& e : entries) {
        const CryptResult r = DecryptEntry(archive, e, {.password = "test"});
        EXPECT_EQ(r.error, "") << e.name;
        EXPECT_EQ(r.output.size(), e.uncompressedSize) << e.name;
        // An empty entry has no data to sum, so 0 is expected whatever its directory record holds.
        EXPECT_EQ(r.crc, e.uncompressedSize == 0 ? 0u : e.crc) << e.name;
    }
}

TEST_F(ZipCryptSampleTest, WrongPasswordWithoutHandlerFailsAfterOneAttempt) {
    // A one-byte check lets about one wrong password in 256 through. A different wrong password
    // here must be one that this entry's header really refuses.
    const CryptResult r = DecryptEntry(archive, Brown(), {.password = "wrong"});
    EXPECT_EQ(r.error, "Cannot extract file - invalid password");
    EXPECT_TRUE(r.output.empty());
    // Retries is still 3 here, yet a single read is expected, because without a handler there is
    // no new password to try.
    EXPECT_EQ(r.sourceReads, 1u);
}

TEST_F(ZipCryptSampleTest, HandlerIsAskedAfterEveryFailedAttempt) {
    // The attempts use "wrong", "no" and "nope". The correct "test" is handed over only after the
    // third failure, when no attempt is left to use it.
    const CryptResult failed = DecryptEntry(archive, Brown(), {.password = "wrong", .answers = {"no", "nope", "test"}});
    EXPECT_EQ(failed.error, "Cannot extract file - invalid password");
    EXPECT_EQ(failed.handlerCalls, 3) << "three attempts: the password and the first two answers";

    // Here "test" arrives after the second failure and serves the third and last attempt.
    const CryptResult second = DecryptEntry(archive, Brown(), {.password = "wrong", .answers = {"no", "test"}});
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(second.handlerCalls, 2);
    EXPECT_EQ(second.crc, Brown().crc);

    const CryptResult none = DecryptEntry(archive, Brown(), {.password = "test", .retries = 0, .answers = {"test"}});
    EXPECT_EQ(none.error, "Cannot extract file - invalid password");
    EXPECT_EQ(none.sourceReads, 0u) << "no attempt at all";
}

// The deciphered header's last byte must equal the check value's top byte,
// and with the two-byte check its byte 10 bits 16-23, whatever the caller
// passes as check value.
TEST_F(ZipCryptSampleTest, CheckBytesComeFromTheCallersValue) {
    const Bytes packed = Brown().CompressedBytes(archive);
    // Each call builds its own source and decoder, so no cipher state or stream position carries
    // over from one check value to the next.
    auto verify = [&](uint32_t check, bool oneByte, std::array<uint8_t, 12>* header = nullptr) {
        test::MemoryStream source(packed);
        TStream* variable = &source;
        TKzZDecoder decoder("test", &variable, check, oneByte);
        decoder.Retries = 1;
        try {
            decoder.VerifyHeader();
        } catch (const Exception&) {
            return false;
        }
        if (header != nullptr) *header = decoder.Header();
        EXPECT_EQ(source.Position(), 12) << "the source stands after the header";
        return true;
    };
    std::array<uint8_t, 12> header{};
    // Has to pass first, since the check values below are built from the header bytes it fills in.
    ASSERT_TRUE(verify(Brown().crc, true, &header));
    EXPECT_EQ(header[11], Brown().crc >> 24);
    const uint32_t top = uint32_t{header[11]} << 24;
    const uint32_t both = top | uint32_t{header[10]} << 16;
    // Flipping the lowest bit of byte 10, say 0x42 to 0x43, spoils only bits 16-23. The one-byte
    // check ignores them, and the two-byte check on the next line must refuse.
    EXPECT_TRUE(verify(top | uint32_t(header[10] ^ 1) << 16, true));
    EXPECT_FALSE(verify(top | uint32_t(header[10] ^ 1) << 16, false));
    // The low 16 bits take no part in either check, so setting them all changes nothing.
    EXPECT_TRUE(verify(both | 0xFFFF, false));
    // Flips the lowest bit of the top byte, which even the one-byte check compares.
    EXPECT_FALSE(verify(both ^ 0x01000000, true));
}

// With a data descriptor the check is against the time: a caller passing
// the CRC instead gets "invalid password".
TEST(ZipCryptTest, DataDescriptorSampleChecksTheTime) {
    const Bytes archive =
        test::ReadFileBytes(std::string(KELVANE_FIXTURES_DIR) + "/la-test_read_format_zip_traditional_encryption_data.zip");
    for (const test::ZipEntry& e : test::ReadZipEntries(archive)) {
        const CryptResult byTime = DecryptEntry(archive, e, {.password = "12345678", .useTime = true});
        EXPECT_EQ(byTime.error, "") << e.name;
        EXPECT_EQ(byTime.crc, e.crc) << e.name;
        EXPECT_EQ(byTime.output.size(), e.uncompressedSize) << e.name;
        // Where both top bytes happen to be equal, the CRC would pass the check too, so the error
        // is expected only for entries where they differ.
        if ((e.crc >> 24) != (e.modTime >> 8)) {
            EXPECT_EQ(DecryptEntry(archive, e, {.password = "12345678"}).error, "Cannot extract file - invalid password");
        }
    }
}

// Deciphering in pieces of any size gives the same bytes.
TEST(ZipCryptTest, AnySplitDecryptsTheSame) {
    test::TempDir dir;
    const Bytes text = Sample(20000, 2);
    test::WriteFileBytes(dir / "t.txt", text);
    // Stored with -0, so the deciphered bytes are the text itself and need no inflating.
    ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(dir.Path()) + " && zip -q -X -0 -P pw t.zip t.txt"), 0);
    const Bytes archive = test::ReadFileBytes(dir / "t.zip");
    const test::ZipEntry e = test::ReadZipEntries(archive).front();
    ASSERT_EQ(e.flags & 8, 8) << "the check is against the time";
    // Created outside the loop, so every round goes on in the sequence and gets other splits,
    // while each run repeats the same ones.
    std::mt19937 random(3);
    for (int round = 0; round < 20; ++round) {
        test::MemoryStream source(e.CompressedBytes(archive));
        TStream* variable = &source;
        TKzZDecoder decoder("pw", &variable, uint32_t{e.modTime} << 16, true);
        // Must come before DecryptBuffer: it takes the 12 header bytes off the source and brings
        // the keys to the state the first data byte needs.
        ASSERT_TRUE(decoder.VerifyHeader());
        Bytes data(text.size());
        source.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
        for (size_t at = 0; at < data.size();) {
            // May be 0, which also tries an empty piece; the loop then simply draws again. The
            // minimum keeps the last piece inside the buffer.
            const size_t n = std::min<size_t>(random() % 3000, data.size() - at);
            // Works in place, and the keys move on with each byte, so the pieces have to be passed
            // in order and without gaps.
            decoder.DecryptBuffer(data.data() + at, static_cast<int32_t>(n));
            at += n;
        }
        ASSERT_TRUE(data == text) << "round " << round;
    }
}

}  // namespace
}  // namespace kelvane
