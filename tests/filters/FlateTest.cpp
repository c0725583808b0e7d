#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "RorevUZEFlate.h"

using namespace pdf;
using filtertest::Bytes;
using filtertest::ContentLikeText;

namespace {

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A valid zlib stream of `mebibytes` MiB of zeros, about 1 KiB per MiB: the same fully
// flushed block repeated, so it costs almost nothing to build.
std::string ZeroBomb(size_t mebibytes) {
    const std::string zeros(size_t{1} << 20, '\0');
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    auto run = [&](int flush) {
        std::string out(1 << 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string first = run(Z_FULL_FLUSH);  // header and the first MiB
    std::string block = run(Z_FULL_FLUSH);  // one more MiB, independent of what came before
    std::string finish = run(Z_FINISH);     // last block and checksum of two MiB
    deflateEnd(&z);
    uLong one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                        static_cast<uInt>(zeros.size()));
    uLong total = one;
    std::string bomb = first;
    for (size_t i = 1; i < mebibytes; ++i) {
        bomb += block;
        total = adler32_combine(total, one, static_cast<z_off_t>(zeros.size()));
    }
    finish.resize(finish.size() - 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        finish += static_cast<char>(total >> shift);
    return bomb + finish;
}

TEST(FlateTest, RoundTrip) {
    for (size_t size : {0, 1, 255, 256, 257, 100000, 1000000}) {
        std::string text = ContentLikeText(size);
        std::string packed = DeflateData(text);
        ASSERT_FALSE(packed.empty());
        // zlib format, at the fastest level.
        EXPECT_EQ(packed.substr(0, 2), "\x78\x01") << size;
        EXPECT_EQ(InflateData(packed), text) << size;
    }
    // Output many times the size of the input, so the buffer has to grow.
    std::string zeros(5000000, '\0');
    EXPECT_EQ(InflateData(DeflateData(zeros)), zeros);
}

TEST(FlateTest, BytesAfterTheStreamAreIgnored) {
    EXPECT_EQ(InflateData(DeflateData("abc") + "trailing garbage"), "abc");
}

TEST(FlateTest, CorruptDataGivesNothing) {
    std::string good = DeflateData(ContentLikeText(5000));
    std::string badChecksum = good;
    badChecksum.back() ^= 1;
    std::string badBlock = good;
    badBlock[2] = '\x07';  // final block of the reserved type 3
    std::string gzip = good;
    gzip[0] = '\x1F';
    gzip[1] = '\x8B';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"plain text", "hello, world"},
        {"bad header check", Bytes({0x78, 0x9D}) + good.substr(2)},
        {"gzip header", gzip},
        {"headerless deflate", good.substr(2)},
        {"preset dictionary", Bytes({0x78, 0xBB, 0, 0, 0, 1}) + good.substr(2)},
        {"reserved block type", badBlock},
        {"checksum", badChecksum},
    };
    for (const auto& [what, data] : cases)
        EXPECT_EQ(InflateData(data), "") << what;
}

TEST(FlateTest, DataCutShortGivesWhatWasDecoded) {
    std::string text = ContentLikeText(200000);
    std::string packed = DeflateData(text);
    for (size_t cut :
         {packed.size() / 4, packed.size() / 2, packed.size() - 5, packed.size() - 1}) {
        std::string out = InflateData(packed.substr(0, cut));
        EXPECT_FALSE(out.empty()) << cut;
        EXPECT_EQ(out, text.substr(0, out.size())) << cut;
    }
    // Missing only the checksum: all data is there. Some of these sizes end exactly where
    // the output buffer is full.
    for (size_t size : {255, 256, 257, 511, 512, 1024, 2048, 4096, 65536}) {
        std::string zeros(size, '\0');
        std::string unfinished = DeflateData(zeros);
        unfinished.resize(unfinished.size() - 4);
        EXPECT_EQ(InflateData(unfinished), zeros) << size;
        EXPECT_EQ(InflateData(unfinished, size), zeros) << size;
    }
}

TEST(FlateTest, OutputBoundIsExact) {
    std::string text = ContentLikeText(70000);
    std::string packed = DeflateData(text);
    EXPECT_EQ(InflateData(packed, text.size()), text);
    EXPECT_EQ(InflateData(packed, text.size() + 1), text);
    EXPECT_EQ(InflateData(packed, text.size() - 1), "");
    EXPECT_EQ(InflateData(packed, 0), "");
    EXPECT_EQ(InflateData(DeflateData(""), 0), "");
}

TEST(FlateTest, BombIsRefusedWhileDecoding) {
    std::string bomb = ZeroBomb(1024);  // 1 GiB of zeros in about 1 MB
    ASSERT_LT(bomb.size(), size_t{2} << 20);
    long before = PeakRssKiB();
    EXPECT_EQ(InflateData(bomb, size_t{16} << 20), "");
    // Refused at the bound, not after inflating the whole gigabyte.
    EXPECT_LT(PeakRssKiB() - before, 128 * 1024);

    std::string small = ZeroBomb(24);
    EXPECT_EQ(InflateData(small, size_t{16} << 20), "");
    EXPECT_EQ(InflateData(small, size_t{24} << 20), std::string(size_t{24} << 20, '\0'));
}

}  // namespace
