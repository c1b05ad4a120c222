// The exception family, the message tables and the error classification.
#include <gtest/gtest.h>

#include <array>

#include "platform/exceptions.h"
#include "zipcore/archive_exceptions.h"
#include "zipcore/error_class.h"
#include "zipcore/exceptions.h"
#include "zipcore/string_resource.h"

namespace kelvane {
namespace {

// E is the concrete class, so one helper serves the whole family. The text is also the failure
// note of the id check, so a wrong id shows which exception carried it.
template <class E>
void ExpectMessage(const E& e, int32_t code, const std::string& message) {
    EXPECT_EQ(e.ErrorCode(), code) << message;
    EXPECT_EQ(e.Message(), message);
}

// The id is also the key of the text in the library's message table: 20 gives "Cannot inflate
// block" here and through KzStrings() below. Classes that take arguments must put them into the
// text, so EKzBBSReadTooManyBytes(7) ends in "[7]".
TEST(KzExceptionTest, EveryClassCarriesItsTextAndId) {
    ExpectMessage(EKzZipInflateBlock(), 20, "Cannot inflate block");
    ExpectMessage(EKzZipInvalidMethod(), 2, "Cannot extract file - unsupported compression method");
    ExpectMessage(EKzZipInvalidPassword(), 4, "Cannot extract file - invalid password");
    ExpectMessage(EKzReadError(), 29, "Error reading archive");
    ExpectMessage(EKzUserAbort(), 9, "Process aborted by user");
    ExpectMessage(EKzFileNotFound(), 25, "File not found");
    ExpectMessage(EKzZipBadSpanStream(), 13, "Spanned archives must be opened as file streams");
    ExpectMessage(EKzZipInvalidFactor(), 6, "Invalid Reduce Factor");
    ExpectMessage(EKzZipVersion(), 1, "Cannot extract file - newer version required");
    ExpectMessage(EKzZipBadCRC(), 23, "Failed CRC Check");
    ExpectMessage(EKzNoArchive(), 27, "Archive does not exist - FileName is blank");
    ExpectMessage(EKzBBSWriteTooManyBytes(40000), 43, "BBS: request to write too many bytes [40000]");
    ExpectMessage(EKzBBSReadTooManyBytes(7), 40, "BBS: request to read too many bytes [7]");
    ExpectMessage(EKzVMSInvalidOrigin(3), 201, "VMS: invalid origin 3, should be 0, 1, 2");
    ExpectMessage(EKzVMSReadFail(12, "swap.tmp"), 204, "VMS: Failed to read 12 bytes from swap file swap.tmp");
}

TEST(KzExceptionTest, FamilyTree) {
    const EKzUserAbort abort;
    const EKzReadError read;
    // An abort is an EKzException but not an EKzZipException, so a handler for the latter lets it
    // pass. Going through the base pointer leaves the answer to the object's run-time type.
    EXPECT_EQ(dynamic_cast<const EKzZipException*>(static_cast<const EKzException*>(&abort)), nullptr);
    EXPECT_NE(dynamic_cast<const EKzZipException*>(static_cast<const EKzException*>(&read)), nullptr);
    EXPECT_NE(dynamic_cast<const Exception*>(&read), nullptr);
}

TEST(StringResourceTest, Lookup) {
    EXPECT_EQ(KzStrings().LookupMessage(7), "Cannot insert file - duplicates stored name");
    // An id without a text gives an empty string, not an exception, unless RaiseOnMissing is set.
    EXPECT_EQ(KzStrings().LookupMessage(35), "");
    EXPECT_EQ(KzStrings().LookupMessage(0), "");
    // Lookup returns the text with its placeholders unfilled. Putting in the arguments is a
    // separate step.
    EXPECT_EQ(KzStrings().LookupMessage(205), "VMS: Failed to write %d bytes to swap file %s");
    EXPECT_EQ(KzSrMgrStrings().LookupMessage(3), "String resource not found: %s");
}

TEST(StringResourceTest, BufferLookupKeepsWhatFitsBelowTheSize) {
    std::array<char, 32> buffer;
    buffer.fill('#');
    // The size counts the terminating zero: 10 leaves room for nine characters. The 20 characters
    // of "Cannot inflate block" therefore need 21, and a size of 20 drops the final "k".
    EXPECT_STREQ(KzStrings().LookupMessage(20, buffer.data(), 10), "Cannot in");
    EXPECT_EQ(buffer[10], '#') << "nothing past the terminating zero";
    EXPECT_STREQ(KzStrings().LookupMessage(20, buffer.data(), 21), "Cannot inflate block");
    EXPECT_STREQ(KzStrings().LookupMessage(20, buffer.data(), 20), "Cannot inflate bloc");
    EXPECT_STREQ(KzStrings().LookupMessage(35, buffer.data(), 10), "");
}

// The table's format, read independently of the reader.
TEST(StringResourceTest, TablesHaveTheStr0Layout) {
    // After "STR0" and a count n come n entries of 12 bytes (id, offset, length), then the texts.
    // With n = 1 the first text starts at 8 + 12 = 20, and a length of 2 ends it at 24.
    for (const TKzRawResource& r : MessageTableResources()) {
        const auto& d = r.data;
        auto get32 = [&](size_t at) { return uint32_t(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | d[at + 3] << 24); };
        // An ASSERT, because the reads of the magic and the count below index the data directly.
        ASSERT_GE(d.size(), 8u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "STR0");
        const uint32_t n = get32(4);
        uint32_t expectedOffset = 8 + 12 * n;
        for (uint32_t i = 0; i < n; ++i) {
            if (i > 0) {
                // Strictly ascending as signed numbers, so a duplicate id fails too.
                EXPECT_LT(int32_t(get32(8 + 12 * (i - 1))), int32_t(get32(8 + 12 * i))) << r.name << ": ids ascend";
            }
            // Each text must start where the one before it ended, which rules out gaps and
            // overlaps.
            EXPECT_EQ(get32(8 + 12 * i + 4), expectedOffset) << r.name;
            // Lengths count 16-bit units, hence the doubling to bytes.
            expectedOffset += 2 * get32(8 + 12 * i + 8);
        }
        EXPECT_EQ(expectedOffset, d.size()) << r.name;
    }
    // "Cannot inflate block" as UTF-16LE in the library table.
    const std::u16string text = u"Cannot inflate block";
    std::string utf16;
    for (char16_t c : text) utf16 += {char(c & 0xFF), char(c >> 8)};
    const auto& library = MessageTableResources()[1];
    EXPECT_EQ(library.name, "KZ_STRINGS_ENGLISH");
    EXPECT_NE(std::string(library.data.begin(), library.data.end()).find(utf16), std::string::npos);
}

TEST(StringResourceTest, BrokenAndMissingTables) {
    const uint8_t badMagic[] = {'S', 'T', 'R', '1', 0, 0, 0, 0};
    // One entry with id 1, offset 20 and length 200: its text would end at 20 + 400 = 420, but the
    // table has only 20 bytes.
    const uint8_t textOutside[] = {'S', 'T', 'R', '0', 1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 200, 0, 0, 0};
    const uint8_t good[] = {'S', 'T', 'R', '0', 1, 0, 0, 0, 9, 0, 0, 0, 20, 0, 0, 0, 2, 0, 0, 0, 'o', 0, 'k', 0};
    const TKzRawResource module[] = {{"BAD", badMagic}, {"OUTSIDE", textOutside}, {"GOOD", good}};
    // Only constructs the reader and looks nothing up, so a malformed table has to be refused by
    // the constructor itself.
    auto messageOf = [&](std::string_view name) {
        try {
            TKzStringResource reader(module, name);
        } catch (const EStringResourceError& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(messageOf("BAD"), "Invalid string resource");
    EXPECT_EQ(messageOf("OUTSIDE"), "Invalid string resource");
    EXPECT_EQ(messageOf("NOWHERE"), "String resource not found: NOWHERE");
    EXPECT_EQ(messageOf("GOOD"), "no error");
    // This name is not in `module`, yet it is found. NOWHERE is in neither place and so raises the
    // error.
    EXPECT_EQ(messageOf("KZ_STRINGS_ENGLISH"), "no error") << "falls back to the program's own tables";

    TKzStringResource reader(module, "GOOD");
    EXPECT_EQ(reader.LookupMessage(9), "ok");
    reader.RaiseOnMissing = true;
    // EXPECT_THROW checks only the type, so the inner handler compares the text and rethrows.
    // Without the rethrow the outer check would see no exception.
    EXPECT_THROW(
        {
            try {
                reader.LookupMessage(10);
            } catch (const EStringResourceError& e) {
                EXPECT_EQ(e.Message(), "String not found: 10");
                throw;
            }
        },
        EStringResourceError);
}

TEST(ErrorClassTest, ClassesInOrder) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        TKzErrorClass errorClass;
        int32_t code;
    };
    // Library exceptions report their own id and EOSError its system code. The create and open
    // errors report 0 although they were built with 2. The abort counts as ZipLibrary despite
    // standing outside EKzZipException, so that subfamily cannot be the test for the class.
    const Case cases[] = {
        {"library", std::make_exception_ptr(EKzZipBadCRC()), TKzErrorClass::ZipLibrary, 23},
        {"abort", std::make_exception_ptr(EKzUserAbort()), TKzErrorClass::ZipLibrary, 9},
        {"os error", std::make_exception_ptr(EOSError(5)), TKzErrorClass::InOutError, 5},
        {"stream read", std::make_exception_ptr(EReadError()), TKzErrorClass::FilerError, 0},
        {"create", std::make_exception_ptr(EFCreateError("x", 2)), TKzErrorClass::CreateError, 0},
        {"open", std::make_exception_ptr(EFOpenError("x", 2)), TKzErrorClass::OpenError, 0},
        {"other", std::make_exception_ptr(ERangeError()), TKzErrorClass::Other, 0},
        {"std", std::make_exception_ptr(std::runtime_error("x")), TKzErrorClass::Other, 0},
    };
    for (const Case& c : cases) {
        try {
            // Rethrowing keeps the dynamic type, and catching by reference does not slice it, so
            // ClassifyError can tell the classes apart from a plain std::exception.
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            const TKzErrorInfo info = ClassifyError(e);
            EXPECT_EQ(info.ErrorClass, c.errorClass) << c.name;
            EXPECT_EQ(info.ErrorCode, c.code) << c.name;
        }
    }
}

}  // namespace
}  // namespace kelvane
