// Inflate on hand-made streams: each row is the smallest stream that shows
// one rule of RFC 1951 or one decision of ours about broken data.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/deflate_tools.h"

namespace kelvane {
namespace {

using test::BitWriter;
using test::Bytes;
using test::FixedDistance;
using test::FixedHeader;
using test::FixedLiteral;
using test::LengthOp;

const std::string kBadBlock = "Cannot inflate block";

// 257 literal/length lengths and one distance length: symbol 3 and the end
// of block get one bit each, every other literal/length none; `distance` is
// the one distance code's length.
std::vector<LengthOp> TwoSymbolCode(unsigned distance) {
    return {{16, 0}, {1}, {18, 127}, {18, 103}, {1}, {distance}};
}

struct Case {
    const char* name;
    Bytes stream;
    std::optional<Bytes> output;  // nullopt: "Cannot inflate block"
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto add = [&](const char* name, const Bytes& stream, std::optional<Bytes> output) {
        cases.push_back({name, stream, std::move(output)});
    };
    add("final fixed block with only the end code", {0x03, 0x00}, Bytes{});
    add("final empty stored block", {0x01, 0x00, 0x00, 0xFF, 0xFF}, Bytes{});
    add("stored length and complement disagree", {0x01, 0x00, 0x00, 0xFF, 0xFE}, std::nullopt);
    add("stored block", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, test::ToBytes("abc"));
    add("block type 3", {0x07, 0x00}, std::nullopt);
    add("empty input", {}, Bytes{});
    {
        BitWriter w;
        FixedHeader(w);
        FixedLiteral(w, 'x');
        FixedLiteral(w, 285);  // length 258
        FixedDistance(w, 0);   // distance 1
        FixedLiteral(w, 256);
        add("258-byte match at distance 1", w.Finish(), Bytes(259, 'x'));
    }
    {
        BitWriter w;
        FixedHeader(w);
        FixedLiteral(w, 'a');
        FixedLiteral(w, 259);  // length 5
        FixedDistance(w, 2);   // distance 3: two bytes lie before the start
        FixedLiteral(w, 256);
        add("match reaching before the start yields zeros", w.Finish(), Bytes{'a', 0, 0, 'a', 0, 0});
    }
    for (unsigned symbol : {286u, 287u}) {
        BitWriter w;
        FixedHeader(w);
        FixedLiteral(w, 'a');
        FixedLiteral(w, symbol);
        add(symbol == 286 ? "fixed literal/length symbol 286" : "fixed literal/length symbol 287", w.Finish(),
            std::nullopt);
    }
    for (unsigned symbol : {30u, 31u}) {
        BitWriter w;
        FixedHeader(w);
        FixedLiteral(w, 'a');
        FixedLiteral(w, 257);
        FixedDistance(w, symbol);
        add(symbol == 30 ? "fixed distance symbol 30" : "fixed distance symbol 31", w.Finish(), std::nullopt);
    }
    {
        BitWriter w;
        FixedHeader(w, false);
        FixedLiteral(w, 'a');
        FixedLiteral(w, 256);
        w.Bits(1, 1);
        w.Bits(0, 2);
        w.AlignToByte();
        w.Bits(1, 16);
        w.Bits(0xFFFE, 16);
        w.Bits('b', 8);
        add("fixed block then stored block", w.Finish(), test::ToBytes("ab"));
    }
    {
        BitWriter w;
        test::DynamicHeader(w, 257, 1, TwoSymbolCode(0));
        w.Code(0, 1);  // symbol 3
        w.Code(0, 1);
        w.Code(1, 1);  // end of block
        add("a 16 at the start repeats length 0; empty distance code unused", w.Finish(), Bytes{3, 3});
    }
    {
        BitWriter w;
        std::vector<LengthOp> ops = {{16, 0}, {1}, {18, 127}, {18, 102}, {1}, {1}, {0}, {0}};  // 3, 255, 256: 1 bit
        test::DynamicHeader(w, 258, 1, ops);
        add("over-subscribed literal/length code", w.Finish(), std::nullopt);
    }
    {
        BitWriter w;
        std::vector<LengthOp> ops = {{16, 0}, {2}, {18, 127}, {18, 103}, {2}, {0}};
        test::DynamicHeader(w, 257, 1, ops);
        add("incomplete literal/length code", w.Finish(), std::nullopt);
    }
    {
        BitWriter w;
        std::vector<LengthOp> ops = {{18, 127}, {18, 107}, {1}, {0}};  // only 256, one bit
        test::DynamicHeader(w, 257, 1, ops);
        w.Code(0, 1);
        add("single one-bit code is accepted", w.Finish(), Bytes{});
    }
    {
        BitWriter w;
        std::vector<LengthOp> ops = {{16, 0}, {1}, {18, 127}, {18, 103}, {2}, {2}, {0}};  // 3: 1 bit, 256/257: 2 bits
        test::DynamicHeader(w, 258, 1, ops);
        w.Code(0, 1);    // literal 3
        w.Code(3, 2);    // length 3 needs the empty distance code
        add("length code with an empty distance code", w.Finish(), std::nullopt);
    }
    {
        BitWriter w;
        std::vector<LengthOp> ops = TwoSymbolCode(0);
        ops.back() = {18, 0};  // 11 zeros where one length is left
        test::DynamicHeader(w, 257, 1, ops);
        add("repeat running past the lengths", w.Finish(), std::nullopt);
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(30, 5);  // 287 literal/length codes
        w.Bits(0, 5);
        w.Bits(0, 4);
        w.Bits(0, 32);
        add("more than 286 literal/length codes", w.Finish(), std::nullopt);
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(2, 2);
        w.Bits(0, 5);
        w.Bits(30, 5);  // 31 distance codes
        w.Bits(0, 4);
        w.Bits(0, 32);
        add("more than 30 distance codes", w.Finish(), std::nullopt);
    }
    return cases;
}

TEST(InflateTest, HandMadeStreams) {
    for (const Case& c : Cases()) {
        const test::DecodeResult r = test::Decode(c.stream);
        if (c.output) {
            EXPECT_EQ(r.error, "") << c.name;
            EXPECT_EQ(r.output, *c.output) << c.name;
            EXPECT_EQ(r.crc, test::ZlibCrc32(*c.output)) << c.name;
        } else {
            EXPECT_EQ(r.error, kBadBlock) << c.name;
        }
        // zlib agrees wherever RFC 1951 decides (it is stricter about a
        // leading repeat and an empty distance code left unused).
        const test::ZlibResult z = test::ZlibInflate(c.stream);
        if (z.status == 1 /* Z_STREAM_END */) {
            EXPECT_EQ(z.output, r.output) << c.name;
        }
    }
}

// A stream cut anywhere ends without a loop: inside the final block it ends
// normally; inside an earlier one it ends normally or with "Cannot inflate
// block". Either way what came out is the start of the real data.
TEST(InflateTest, CutStreams) {
    Bytes data;
    for (int i = 0; data.size() < 200000; ++i) {
        const std::string line = "line " + std::to_string(i * 7919 % 10007) + " of a text that repeats\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    for (int level : {0, 1, 6}) {
        const Bytes packed = test::ZlibDeflate(data, level, 0);
        for (size_t cut = 0; cut < packed.size(); cut += 1 + packed.size() / 97) {
            const Bytes head(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
            const test::DecodeResult r = test::Decode(head);
            EXPECT_TRUE(r.error.empty() || r.error == kBadBlock) << r.error;
            ASSERT_LE(r.output.size(), data.size());
            EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin())) << "level " << level << " cut " << cut;
            EXPECT_EQ(r.crc == test::ZlibCrc32(data), r.output.size() == data.size());
        }
    }
}

}  // namespace
}  // namespace kelvane
