// Guessing lost bytes from the contexts their copies stand in.
#include "engine/lost_byte_guess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane {
namespace {

// A stretch of output: known text with some bytes unknown, each holding a
// guess ('#') until GuessLostBytes gives it one.
struct Stretch {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> known;

    explicit Stretch(const std::string& text) : bytes(text.begin(), text.end()), known(text.size(), 1) {}

    // Marks the `length` bytes at `at` unknown, guessed as `guess`.
    void Lose(size_t at, size_t length, uint8_t guess = '#') {
        for (size_t i = at; i < at + length; ++i) {
            bytes[i] = guess;
            known[i] = 0;
        }
    }
    std::string Text(size_t at, size_t length) const {
        return std::string(bytes.begin() + static_cast<ptrdiff_t>(at),
                           bytes.begin() + static_cast<ptrdiff_t>(at + length));
    }
};

// Lines of a log in which a request always comes from the same host, so
// that a copy of a lost host name stands where the known lines show it.
std::string Log(int lines) {
    std::string log;
    for (int i = 0; i < lines; ++i) {
        log += "request " + std::to_string(1000 + i % 7) + " from host" + std::to_string(i % 7) + " served in " +
               std::to_string(10 + i % 3) + " ms\n";
    }
    return log;
}

std::vector<TLostByteCopy> CopiesOf(size_t origin, const std::vector<size_t>& copies, size_t length) {
    std::vector<TLostByteCopy> list;
    for (const size_t at : copies) {
        for (size_t i = 0; i < length; ++i)
            list.push_back({static_cast<uint32_t>(at + i), static_cast<uint32_t>(origin + i)});
    }
    return list;
}

TEST(LostByteGuess, ALostFieldComesBackFromTheContextsOfItsCopies) {
    const std::string log = Log(200);
    Stretch s(log);
    // A host name lost where it was first written, and three of its copies
    // further on: each copy shows what stands around that field elsewhere.
    const size_t lost = log.find("host3", log.size() / 3);
    const size_t copy1 = log.find("host3", lost + 1);
    const size_t copy2 = log.find("host3", copy1 + 1);
    const size_t copy3 = log.find("host3", copy2 + 1);
    for (const size_t at : {lost, copy1, copy2, copy3}) s.Lose(at + 4, 1);
    GuessLostBytes(s.bytes, s.known, CopiesOf(lost + 4, {copy1 + 4, copy2 + 4, copy3 + 4}, 1), {});
    for (const size_t at : {lost, copy1, copy2, copy3}) EXPECT_EQ(s.Text(at, 5), "host3") << at;
}

// Records of an id, a name and a value. The ids of every 50th record from
// the 17th end in a 9, and no other id does.
std::string Records(int count) {
    static const char* const kNames[] = {"ash", "birch", "cedar", "elm", "fir", "oak", "pine", "yew"};
    std::string records;
    for (int i = 0; i < count; ++i) {
        const int id = 10 * (100 + i * 37 % 900) + (i % 50 == 17 ? 9 : i % 7);
        records += "{\"id\": " + std::to_string(id) + ", \"name\": \"" + kNames[i * 5 % 8] +
                   "\", \"v\": " + std::to_string(i * 7919 % 10007) + "}\n";
    }
    return records;
}

TEST(LostByteGuess, ALostFieldBetweenNumbersComesBackFromTheFieldsBetweenOthers) {
    const std::string records = Records(200);
    Stretch s(records);
    // The field after the ids that end in 9, lost in the first of them and
    // copied in the next two: no known field follows the same digit, but
    // digits stand for digits.
    const std::string field = ", \"name\": \"";
    const size_t lost = records.find(field, records.find("9, \"name"));
    const size_t copy1 = records.find(field, records.find("9, \"name", lost + 1));
    const size_t copy2 = records.find(field, records.find("9, \"name", copy1 + 1));
    for (const size_t at : {lost, copy1, copy2}) s.Lose(at, field.size());
    GuessLostBytes(s.bytes, s.known, CopiesOf(lost, {copy1, copy2}, field.size()), {});
    for (const size_t at : {lost, copy1, copy2}) EXPECT_EQ(s.Text(at, field.size()), field) << at;
}

TEST(LostByteGuess, CopiesTakeTheGuessOfTheirLostByteWhereNothingBetterIsShown) {
    // No known byte shows what the lost ones were: every copy reads as the
    // guess the lost bytes hold.
    Stretch s("abcdefgh----------------ABCDEFGH");
    s.Lose(0, 8, 'x');
    s.Lose(8, 1, 'y');
    s.Lose(24, 8);
    GuessLostBytes(s.bytes, s.known, CopiesOf(0, {24}, 8), {});
    EXPECT_EQ(s.Text(0, 8), "xxxxxxxx");
    EXPECT_EQ(s.Text(24, 8), "xxxxxxxx");
}

TEST(LostByteGuess, ALostByteGivesWayToOneCopyUnlessItsGuessIsLikelyRight) {
    const std::string log = Log(200);
    for (const bool likelyRight : {false, true}) {
        Stretch s(log);
        // The lost byte holds a wrong guess; its one copy stands where the
        // known lines show another.
        const size_t lost = log.find("host3", log.size() / 3) + 4;
        const size_t copy = log.find("host3", lost + 1) + 4;
        s.Lose(lost, 1, '9');
        s.Lose(copy, 1, '9');
        std::vector<uint8_t> likely(s.bytes.size(), 0);
        likely[lost] = likelyRight ? 1 : 0;
        GuessLostBytes(s.bytes, s.known, CopiesOf(lost, {copy}, 1), likely);
        EXPECT_EQ(s.bytes[lost], likelyRight ? '9' : '3');
        EXPECT_EQ(s.bytes[copy], s.bytes[lost]);
    }
}

}  // namespace
}  // namespace kelvane
