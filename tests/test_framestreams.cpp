// Checks the committed turntable pictures (assets/frames/frame00..24.jpg):
// the exact JPEG stream layout the encoder writes, picture size, the white
// border, the rest view, and that views half a turn apart have outlines
// mirrored about the turning axis row.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

// Pixel and table arithmetic indexes with int throughout.
#pragma GCC diagnostic ignored "-Wsign-conversion"

#ifndef FRAMES_DIR
#error "FRAMES_DIR must name the directory holding frame00.jpg .. frame24.jpg"
#endif

namespace
{

// Every frame must decode to 632 by 480, and the SOF0 segment must state these same numbers. With
// a count of 25, the index range 0 to 24 maps to frame00.jpg through frame24.jpg.
constexpr int kWidth = 632;
constexpr int kHeight = 480;
constexpr int kFrameCount = 25;
// Row r in one view pairs with row 2 * 243 - r in the view half a turn away. For example, row 200
// pairs with row 286, and row 243 maps onto itself.
constexpr int kAxisRow = 243;

// JPEG markers.
constexpr uint8_t kSOI = 0xD8;
// Each marker is the byte that follows a 0xFF prefix. walkHeaders, the ordering test and the scan
// check compare the second byte against these values.
constexpr uint8_t kEOI = 0xD9;
constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kDQT = 0xDB;
constexpr uint8_t kSOF0 = 0xC0;
constexpr uint8_t kDHT = 0xC4;
constexpr uint8_t kSOS = 0xDA;

using Bytes = std::vector<uint8_t>;

// Annex K.1 and K.2 quantisation tables, natural (row by row) order.
constexpr std::array<int, 64> kLuminanceQuant = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// This table is compared with DQT table id 1, and the luminance table above with id 0, once both
// go through quality94Table.
constexpr std::array<int, 64> kChrominanceQuant = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// One Huffman table in the form a DHT segment stores it. The same struct holds the expected tables
// and the ones parsed from each file, so the two can be compared field by field.
struct HuffmanTable {
    int tableClass; // 0 = DC, 1 = AC
    int id;
    // counts[i] is the number of codes of length i + 1 bits. The values vector holds as many
    // symbols as the counts add up to.
    std::array<uint8_t, 16> counts;
    std::vector<uint8_t> values;
};

// Both ends are included, so sequence(0, 11) gives the 12 symbols 0 to 11. Both DC count rows
// below sum to 12. The int counter lets last = 255 end the loop, where a uint8_t counter would
// wrap.
Bytes sequence(uint8_t first, uint8_t last)
{
    Bytes out;
    for (int v = first; v <= last; ++v)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Annex K.3 - K.6.
const std::vector<HuffmanTable> &standardHuffmanTables()
{
    // The tables are built once on first use and returned by reference. The test matches them by
    // class and id, not by position, so their order here (DC 0, AC 0, DC 1, AC 1) does not matter.
    static const std::vector<HuffmanTable> tables = {
        {0, 0, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, sequence(0, 11)},
        {1,
         0,
         {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
         {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
          0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
          0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
          0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
          0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
          0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
          0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
          0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
          0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
          0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
          0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}},
        {0, 1, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, sequence(0, 11)},
        {1,
         1,
         {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
         {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
          0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
          0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
          0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
          0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
          0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
          0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
          0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
          0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
          0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
          0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}},
    };
    return tables;
}

// Natural-order index of each coefficient in zig-zag order.
std::array<int, 64> zigzagOrder()
{
    // order[k] is the natural index row * 8 + col of the coefficient at zig-zag position k.
    std::array<int, 64> order{};
    int k = 0;
    // Each diagonal holds the cells where row + col equals the diagonal number, 0 to 14. Rows are
    // clipped to 0 to 7, so diagonal 10 covers rows 3 to 7.
    for (int diagonal = 0; diagonal < 15; ++diagonal) {
        const int rowLow = diagonal < 8 ? 0 : diagonal - 7;
        const int rowHigh = diagonal < 8 ? diagonal : 7;
        // Even diagonals run from the bottom-left upwards and odd ones run downwards. The first
        // six entries come out as 0, 1, 8, 16, 9, 2.
        if (diagonal % 2 == 0) {
            for (int row = rowHigh; row >= rowLow; --row)
                order[k++] = row * 8 + (diagonal - row);
        } else {
            for (int row = rowLow; row <= rowHigh; ++row)
                order[k++] = row * 8 + (diagonal - row);
        }
    }
    return order;
}

// A base table scaled for quality 94 (scale factor 12%), in zig-zag order as
// a DQT segment stores it.
std::array<int, 64> quality94Table(const std::array<int, 64> &natural)
{
    // DQT entries are stored in zig-zag order, so the natural base table is read through the
    // zig-zag mapping.
    const std::array<int, 64> order = zigzagOrder();
    std::array<int, 64> out{};
    for (int k = 0; k < 64; ++k) {
        // Adding 50 before dividing by 100 rounds to the nearest whole number, with halves going
        // up. For example, 16 gives 242 / 100 = 2, 10 gives 170 / 100 = 1, and 99 gives 1238 / 100
        // = 12.
        const int scaled = (natural[order[k]] * 12 + 50) / 100;
        out[k] = scaled < 1 ? 1 : scaled;
    }
    return out;
}

// The index is zero-padded to two digits, so 7 gives "<FRAMES_DIR>/frame07.jpg". The build must
// define FRAMES_DIR as a string literal.
std::string framePath(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame%02d.jpg", index);
    return std::string(FRAMES_DIR) + name;
}

// A file that cannot be opened yields an empty vector rather than an error, so every caller
// asserts that the result is non-empty. The extra parentheses stop the first argument from being
// parsed as a function declaration.
Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads a big-endian 16-bit value, so bytes 0x01 0xE0 give 480. The caller must make sure at + 1
// is inside b.
int be16(const Bytes &b, size_t at)
{
    return (b[at] << 8) | b[at + 1];
}

struct Segment {
    uint8_t marker;
    Bytes body; // without the length field
};

// Header segments from SOI up to and including SOS, and where the entropy
// coded data starts.
struct StreamLayout {
    // One entry per header segment after SOI, in file order, ending with SOS when parsing
    // succeeds.
    std::vector<Segment> segments;
    // scanData is the offset of the first entropy-coded byte, just past the SOS segment.
    size_t scanData = 0;
    // An empty error string means the walk reached SOS. Otherwise the segments read so far are
    // kept and scanData stays 0.
    std::string error;
};

// Each segment is 0xFF, a marker byte, and a big-endian length that counts its own two bytes but
// not the marker. The walk stops at SOS so that entropy-coded bytes are never read as segments.
StreamLayout walkHeaders(const Bytes &data)
{
    StreamLayout layout;
    if (data.size() < 4 || data[0] != 0xFF || data[1] != kSOI) {
        layout.error = "stream does not start with SOI";
        return layout;
    }
    size_t pos = 2;
    while (true) {
        // Four bytes are needed to read the marker pair and the length field before anything is
        // trusted.
        if (pos + 4 > data.size()) {
            layout.error = "stream ends inside the headers";
            return layout;
        }
        if (data[pos] != 0xFF) {
            layout.error = "expected a marker at offset " + std::to_string(pos);
            return layout;
        }
        const uint8_t marker = data[pos + 1];
        // These markers cannot appear in this position: 0xFF fill bytes, stuffed 0x00, SOI or EOI,
        // RST0 to RST7, and TEM. None of them carries a length field, so reading one as a segment
        // would misplace every following offset.
        if (marker == 0xFF || marker == 0x00 || marker == kSOI || marker == kEOI ||
            (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            layout.error = "unexpected marker " + std::to_string(marker) + " in the headers";
            return layout;
        }
        const int length = be16(data, pos + 2);
        // For example, a segment at offset 2 with length 16 has its body at bytes 6 to 19 (14
        // bytes), and the next marker is at offset 20. A length below 2 cannot even cover the
        // length field itself.
        if (length < 2 || pos + 2 + static_cast<size_t>(length) > data.size()) {
            layout.error = "bad segment length at offset " + std::to_string(pos);
            return layout;
        }
        layout.segments.push_back(
            {marker, Bytes(data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                           data.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length))});
        pos += 2 + static_cast<size_t>(length);
        // The SOS length covers only the scan header, so the entropy-coded data begins exactly at
        // the new pos.
        if (marker == kSOS) {
            layout.scanData = pos;
            return layout;
        }
    }
}

// Rows are packed with no padding, 3 bytes per pixel, matching the pitch used in decodeJpeg.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes rgb;

    // There is no bounds check. For example, on a 632-wide picture, row 1 column 2 starts at byte
    // (632 + 2) * 3 = 1902.
    const uint8_t *at(int row, int col) const
    {
        return rgb.data() + (static_cast<size_t>(row) * width + col) * 3;
    }
};

::testing::AssertionResult decodeJpeg(const Bytes &jpeg, Picture &picture)
{
    // Returning an AssertionResult lets callers wrap the call in ASSERT_TRUE and get the TurboJPEG
    // message on failure. Once the handle exists, every return path destroys it.
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return ::testing::AssertionFailure() << "tjInitDecompress: " << tjGetErrorStr2(nullptr);
    auto *buffer = const_cast<unsigned char *>(jpeg.data());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    // The header is read first so the output buffer can be sized from the stored width and height.
    if (tjDecompressHeader3(handle, buffer, size, &width, &height, &subsamp, &colorspace) != 0) {
        auto failure = ::testing::AssertionFailure() << "header: " << tjGetErrorStr2(handle);
        tjDestroy(handle);
        return failure;
    }
    picture.width = width;
    picture.height = height;
    // A pitch of 0 tells TurboJPEG to use width * 3 bytes per row, which keeps the buffer layout
    // the same as Picture::at.
    picture.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    // TJFLAG_ACCURATEDCT asks for the accurate DCT rather than the fast one, so the pixel
    // thresholds in the tests apply to that decode.
    if (tjDecompress2(handle, buffer, size, picture.rgb.data(), width, 0, height, TJPF_RGB,
                      TJFLAG_ACCURATEDCT) != 0) {
        auto failure = ::testing::AssertionFailure() << "decode: " << tjGetErrorStr2(handle);
        tjDestroy(handle);
        return failure;
    }
    tjDestroy(handle);
    return ::testing::AssertionSuccess();
}

// Model pixels: clearly darker than the white background.
std::vector<uint8_t> outlineMask(const Picture &picture)
{
    // White sums to 765, and the cut-off of 660 means an average below 220. For example, (230,
    // 230, 230) sums to 690 and counts as background, while (200, 210, 240) sums to 650 and counts
    // as model.
    std::vector<uint8_t> mask(static_cast<size_t>(picture.width) * picture.height, 0);
    for (int r = 0; r < picture.height; ++r) {
        for (int c = 0; c < picture.width; ++c) {
            const uint8_t *p = picture.at(r, c);
            mask[static_cast<size_t>(r) * picture.width + c] = (p[0] + p[1] + p[2]) < 660;
        }
    }
    return mask;
}

// Pixels within `radius` (chessboard distance) of a place where the mask
// changes value; the antialiased and JPEG-smoothed rim lives here.
std::vector<uint8_t> edgeBand(const std::vector<uint8_t> &mask, int width, int height, int radius)
{
    // First pass: a pixel is an edge when any of its four neighbours has a different mask value.
    // Neighbours outside the picture are skipped, so the picture border alone never makes an edge.
    auto value = [&](int r, int c) { return mask[static_cast<size_t>(r) * width + c]; };
    std::vector<uint8_t> edge(mask.size(), 0);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const uint8_t v = value(r, c);
            edge[static_cast<size_t>(r) * width + c] =
                (r > 0 && value(r - 1, c) != v) || (r + 1 < height && value(r + 1, c) != v) ||
                (c > 0 && value(r, c - 1) != v) || (c + 1 < width && value(r, c + 1) != v);
        }
    }
    // Second pass: each edge pixel marks a square of side 2 * radius + 1 around itself, clipped to
    // the picture. With radius 1 that is a 3 by 3 block.
    std::vector<uint8_t> band(mask.size(), 0);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            if (!edge[static_cast<size_t>(r) * width + c])
                continue;
            for (int dr = -radius; dr <= radius; ++dr) {
                for (int dc = -radius; dc <= radius; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr >= 0 && rr < height && cc >= 0 && cc < width)
                        band[static_cast<size_t>(rr) * width + cc] = 1;
                }
            }
        }
    }
    return band;
}

// Gives test names such as "frame07" for parameter 7.
std::string frameName(const ::testing::TestParamInfo<int> &info)
{
    char name[16];
    std::snprintf(name, sizeof name, "frame%02d", info.param);
    return name;
}

// ------------------------------------------------------------------ streams

class FrameStreamTest : public ::testing::TestWithParam<int>
{
  protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so no test ever runs on an empty
    // stream.
    void SetUp() override
    {
        path_ = framePath(GetParam());
        stream_ = readFile(path_);
        ASSERT_FALSE(stream_.empty()) << "cannot read " << path_;
    }

    std::string path_;
    Bytes stream_;
};

TEST_P(FrameStreamTest, HeaderSegmentsComeInEncoderOrder)
{
    const StreamLayout layout = walkHeaders(stream_);
    ASSERT_TRUE(layout.error.empty()) << path_ << ": " << layout.error;

    // SOI, APP0, DQT+, SOF0, DHT+, SOS: no DRI, COM, other APPn or SOFn.
    const auto &segments = layout.segments;
    // Before each indexed read, an ASSERT checks the index is in range. The marker checks are
    // EXPECTs, so one wrong marker still lets the rest of the order be reported.
    size_t i = 0;
    ASSERT_LT(i, segments.size());
    EXPECT_EQ(segments[i++].marker, kAPP0);
    const size_t firstDqt = i;
    while (i < segments.size() && segments[i].marker == kDQT)
        ++i;
    EXPECT_GT(i, firstDqt) << "no DQT after APP0";
    ASSERT_LT(i, segments.size());
    EXPECT_EQ(segments[i++].marker, kSOF0);
    const size_t firstDht = i;
    while (i < segments.size() && segments[i].marker == kDHT)
        ++i;
    EXPECT_GT(i, firstDht) << "no DHT after SOF0";
    // After the DHT run, exactly one segment must remain, and it must be SOS. Any DRI, COM or
    // other segment in that position fails here.
    ASSERT_EQ(i + 1, segments.size()) << "unexpected segment before SOS";
    EXPECT_EQ(segments[i].marker, kSOS);
}

TEST_P(FrameStreamTest, JfifHeaderIsVersion101At52Dpi)
{
    const StreamLayout layout = walkHeaders(stream_);
    ASSERT_TRUE(layout.error.empty()) << layout.error;
    ASSERT_FALSE(layout.segments.empty());
    const Segment &app0 = layout.segments.front();
    ASSERT_EQ(app0.marker, kAPP0);
    // walkHeaders strips the length field, so the body is exactly these 14 bytes. Each density
    // value is a big-endian 16-bit number.
    const Bytes expected = {'J', 'F', 'I', 'F', 0, // identifier
                            1,   1,                // version 1.01
                            1,                     // dots per inch
                            0,   52,  0,   52,     // density
                            0,   0};               // no thumbnail
    EXPECT_EQ(app0.body, expected);
}

TEST_P(FrameStreamTest, QuantTablesAreQuality94Standard)
{
    const StreamLayout layout = walkHeaders(stream_);
    ASSERT_TRUE(layout.error.empty()) << layout.error;

    // Indexed by table id. The ASSERT_LT below stops the test before any id above 1 is stored.
    std::array<bool, 4> seen{};
    for (const Segment &segment : layout.segments) {
        if (segment.marker != kDQT)
            continue;
        size_t pos = 0;
        // One DQT segment may hold several tables. Each takes 65 bytes: one precision/id byte and
        // then 64 eight-bit entries.
        while (pos < segment.body.size()) {
            // A high nibble of 0 means 8-bit entries. Any other value would change the table size,
            // so the test stops rather than misread the rest.
            const int precision = segment.body[pos] >> 4;
            const int id = segment.body[pos] & 0x0F;
            ASSERT_EQ(precision, 0) << "table " << id << " is not 8-bit";
            ASSERT_LT(id, 2) << "unexpected quantisation table " << id;
            ASSERT_FALSE(seen[static_cast<size_t>(id)]) << "table " << id << " defined twice";
            seen[static_cast<size_t>(id)] = true;
            ASSERT_LE(pos + 65, segment.body.size()) << "truncated DQT";
            const auto expected = quality94Table(id == 0 ? kLuminanceQuant : kChrominanceQuant);
            for (size_t k = 0; k < 64; ++k)
                EXPECT_EQ(int(segment.body[pos + 1 + k]), expected[k])
                    << "table " << id << " zig-zag entry " << k;
            pos += 65;
        }
    }
    EXPECT_TRUE(seen[0]) << "no luminance table";
    EXPECT_TRUE(seen[1]) << "no chrominance table";
}

TEST_P(FrameStreamTest, FrameHeaderIsBaseline420)
{
    const StreamLayout layout = walkHeaders(stream_);
    ASSERT_TRUE(layout.error.empty()) << layout.error;
    // If several SOF0 segments were present the last one would be used. The ordering test
    // separately requires exactly one.
    const Segment *sof = nullptr;
    for (const Segment &segment : layout.segments)
        if (segment.marker == kSOF0)
            sof = &segment;
    ASSERT_NE(sof, nullptr) << "no SOF0";
    // The dimensions are big-endian: 480 is stored as 0x01 0xE0 and 632 as 0x02 0x78. Y sampled
    // 2x2 against Cb and Cr at 1x1 is 4:2:0.
    const Bytes expected = {8, // sample precision
                            kHeight >> 8,
                            kHeight & 0xFF,
                            kWidth >> 8,
                            kWidth & 0xFF,
                            3, // components
                            1,
                            0x22,
                            0, // Y: 2x2, table 0
                            2,
                            0x11,
                            1, // Cb: 1x1, table 1
                            3,
                            0x11,
                            1}; // Cr: 1x1, table 1
    EXPECT_EQ(sof->body, expected);
}

TEST_P(FrameStreamTest, HuffmanTablesAreAnnexKStandard)
{
    const StreamLayout layout = walkHeaders(stream_);
    ASSERT_TRUE(layout.error.empty()) << layout.error;

    // Each table has 17 header bytes (a class/id byte and 16 counts) followed by as many values as
    // the counts add up to. One DHT segment may carry several tables back to back.
    std::vector<HuffmanTable> found;
    for (const Segment &segment : layout.segments) {
        if (segment.marker != kDHT)
            continue;
        size_t pos = 0;
        while (pos < segment.body.size()) {
            ASSERT_LE(pos + 17, segment.body.size()) << "truncated DHT";
            // The high nibble of the first byte is the class and the low nibble is the id.
            HuffmanTable table{segment.body[pos] >> 4, segment.body[pos] & 0x0F, {}, {}};
            size_t total = 0;
            for (size_t i = 0; i < 16; ++i) {
                table.counts[i] = segment.body[pos + 1 + i];
                total += table.counts[i];
            }
            pos += 17;
            ASSERT_LE(pos + total, segment.body.size()) << "truncated DHT";
            table.values.assign(segment.body.begin() + static_cast<std::ptrdiff_t>(pos),
                                segment.body.begin() + static_cast<std::ptrdiff_t>(pos + total));
            pos += total;
            found.push_back(table);
        }
    }

    const auto &standard = standardHuffmanTables();
    // Requiring four tables, each standard one matching exactly one parsed table by class and id,
    // means a duplicate, extra or missing table fails.
    ASSERT_EQ(found.size(), standard.size());
    for (const HuffmanTable &want : standard) {
        int matches = 0;
        for (const HuffmanTable &got : found) {
            if (got.tableClass != want.tableClass || got.id != want.id)
                continue;
            ++matches;
            EXPECT_EQ(got.counts, want.counts) << "class " << want.tableClass << " id " << want.id;
            EXPECT_EQ(got.values, want.values) << "class " << want.tableClass << " id " << want.id;
        }
        EXPECT_EQ(matches, 1) << "class " << want.tableClass << " id " << want.id;
    }
}

TEST_P(FrameStreamTest, SingleInterleavedScanThenEoi)
{
    const StreamLayout layout = walkHeaders(stream_);
    ASSERT_TRUE(layout.error.empty()) << layout.error;
    ASSERT_FALSE(layout.segments.empty());
    // When the walk succeeds, walkHeaders always ends the list with SOS.
    const Segment &sos = layout.segments.back();
    ASSERT_EQ(sos.marker, kSOS);
    // A spectral range of 0 to 63 and zero successive approximation make one baseline scan that
    // carries every coefficient of all three components.
    const Bytes expected = {3,       // components in scan
                            1, 0x00, // Y: DC 0, AC 0
                            2, 0x11, // Cb: DC 1, AC 1
                            3, 0x11, // Cr: DC 1, AC 1
                            0, 63,   // spectral selection
                            0};      // successive approximation
    EXPECT_EQ(sos.body, expected);

    // Entropy-coded data: only stuffed 0xFF bytes, no RSTn or any other
    // marker, and EOI as the last two bytes.
    ASSERT_GE(stream_.size(), layout.scanData + 2);
    // The file must end with EOI and nothing after it.
    const size_t end = stream_.size() - 2;
    EXPECT_EQ(stream_[end], 0xFF);
    EXPECT_EQ(stream_[end + 1], kEOI);
    // In entropy-coded data, 0xFF must always be followed by a stuffed 0x00. The ++pos below steps
    // over that zero so it is not examined as data.
    for (size_t pos = layout.scanData; pos < end; ++pos) {
        if (stream_[pos] != 0xFF)
            continue;
        // A 0xFF just before the closing EOI has no room for its stuffed zero, so it fails here.
        ASSERT_LT(pos + 1, end) << "marker split by EOI at offset " << pos;
        ASSERT_EQ(stream_[pos + 1], 0x00)
            << "marker " << int(stream_[pos + 1]) << " inside the scan at offset " << pos;
        ++pos;
    }
}

TEST_P(FrameStreamTest, DecodesTo632x480)
{
    Picture picture;
    ASSERT_TRUE(decodeJpeg(stream_, picture)) << path_;
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
}

TEST_P(FrameStreamTest, BorderIsWhite)
{
    Picture picture;
    ASSERT_TRUE(decodeJpeg(stream_, picture)) << path_;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);

    // Every bad pixel is counted, but only the first five are reported, to keep a failing frame's
    // output short.
    int offenders = 0;
    auto check = [&](int r, int c) {
        const uint8_t *p = picture.at(r, c);
        // A pixel fails if any one channel is below 250.
        if (p[0] < 250 || p[1] < 250 || p[2] < 250) {
            if (++offenders <= 5)
                ADD_FAILURE() << "pixel (" << c << ", " << r << ") is " << int(p[0]) << ","
                              << int(p[1]) << "," << int(p[2]);
        }
    };
    // The top and bottom rows are checked in full. The side columns skip those rows so corners are
    // not counted twice, giving 2 * 632 + 2 * 478 = 2220 pixels.
    for (int c = 0; c < kWidth; ++c) {
        check(0, c);
        check(kHeight - 1, c);
    }
    for (int r = 1; r < kHeight - 1; ++r) {
        check(r, 0);
        check(r, kWidth - 1);
    }
    EXPECT_EQ(offenders, 0);
}

// Range is half-open, so the parameters run from 0 to 24.
INSTANTIATE_TEST_SUITE_P(AllFrames, FrameStreamTest, ::testing::Range(0, kFrameCount), frameName);

// ------------------------------------------------------------------ rest view

TEST(RestView, IsTheFirstLoopEntry)
{
    // The files must be byte-identical first. Their decoded pixels are then compared as well.
    const Bytes rest = readFile(framePath(0));
    const Bytes first = readFile(framePath(1));
    ASSERT_FALSE(rest.empty());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(rest, first) << "frame00.jpg and frame01.jpg differ";

    Picture restPicture, firstPicture;
    ASSERT_TRUE(decodeJpeg(rest, restPicture));
    ASSERT_TRUE(decodeJpeg(first, firstPicture));
    EXPECT_EQ(restPicture.width, firstPicture.width);
    EXPECT_EQ(restPicture.height, firstPicture.height);
    // Comparing with == inside EXPECT_TRUE keeps a failure to the given text rather than a dump of
    // two 910,080-byte buffers.
    EXPECT_TRUE(restPicture.rgb == firstPicture.rgb) << "decoded pixels differ";
}

// ------------------------------------------------------------------ half turns

struct HalfTurn {
    int entry;
    int opposite;
};

// gtest finds this overload by argument-dependent lookup and uses it to print the parameter in
// failure messages.
void PrintTo(const HalfTurn &pair, std::ostream *os)
{
    *os << "frame" << pair.entry << " vs frame" << pair.opposite;
}

// Each entry from 1 to 12 is paired with entry + 12, so frames 1 to 24 each appear once. Frame 0
// is not used here.
constexpr HalfTurn kHalfTurns[] = {{1, 13}, {2, 14}, {3, 15}, {4, 16},  {5, 17},  {6, 18},
                                   {7, 19}, {8, 20}, {9, 21}, {10, 22}, {11, 23}, {12, 24}};

class HalfTurnOutlineTest : public ::testing::TestWithParam<HalfTurn>
{
};

TEST_P(HalfTurnOutlineTest, MirrorsAboutAxisRow)
{
    const HalfTurn pair = GetParam();
    Picture a, b;
    ASSERT_TRUE(decodeJpeg(readFile(framePath(pair.entry)), a)) << framePath(pair.entry);
    ASSERT_TRUE(decodeJpeg(readFile(framePath(pair.opposite)), b)) << framePath(pair.opposite);
    ASSERT_EQ(a.width, kWidth);
    ASSERT_EQ(a.height, kHeight);
    ASSERT_EQ(b.width, kWidth);
    ASSERT_EQ(b.height, kHeight);

    const auto maskA = outlineMask(a);
    const auto maskB = outlineMask(b);
    // A rim one pixel wide on each side of both outlines absorbs antialiasing and JPEG ringing.
    const auto bandA = edgeBand(maskA, kWidth, kHeight, 1);
    const auto bandB = edgeBand(maskB, kWidth, kHeight, 1);

    size_t area = 0;
    int mismatches = 0;
    double rowSumA = 0, rowSumB = 0;
    // areaB and rowSumB use B's own unmirrored rows, while modelB looks B up at the mirrored row.
    size_t areaB = 0;
    for (int r = 0; r < kHeight; ++r) {
        // For example, r = 0 gives 486, which is outside the picture. Rows 0 to 6 have no partner
        // inside, while from row 7 (mirrored to 479) onward every row has one.
        const int mirrored = 2 * kAxisRow - r;
        const bool inside = mirrored >= 0 && mirrored < kHeight;
        for (int c = 0; c < kWidth; ++c) {
            const size_t i = static_cast<size_t>(r) * kWidth + c;
            // Row 0 is used only to keep j a valid index. The inside check stops its value from
            // being used.
            const size_t j = static_cast<size_t>(inside ? mirrored : 0) * kWidth + c;
            const bool modelA = maskA[i];
            const bool modelB = inside && maskB[j];
            area += modelA;
            rowSumA += modelA ? r : 0;
            if (maskB[i]) {
                ++areaB;
                rowSumB += r;
            }
            // A difference is forgiven if the pixel lies in either rim. In rows with no partner, B
            // counts as empty, so model pixels of A there fail unless they lie in A's rim.
            if (modelA == modelB || bandA[i] || (inside && bandB[j]))
                continue;
            if (++mismatches <= 5)
                ADD_FAILURE() << "outline differs at column " << c << ", row " << r << " of frame"
                              << pair.entry << " vs row " << mirrored << " of frame"
                              << pair.opposite;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The model must cover more than 1/20 of the picture, that is more than 15,168 pixels, in each
    // view. This also keeps the divisions below away from zero.
    ASSERT_GT(area, static_cast<size_t>(kWidth * kHeight / 20)) << "frame shows almost no model";
    ASSERT_GT(areaB, static_cast<size_t>(kWidth * kHeight / 20)) << "frame shows almost no model";

    // The rim tolerance above hides shifts of a row or two; the mean rows of
    // the two outlines pin the axis to well under a pixel.
    const double meanA = rowSumA / static_cast<double>(area);
    // Mirroring about row 243 turns a mean row m into 486 - m, so the two means must add up to
    // 486. For example, means of 240.1 and 245.9 pass.
    const double meanB = rowSumB / static_cast<double>(areaB);
    EXPECT_NEAR(meanA + meanB, 2.0 * kAxisRow, 0.25) << "mean rows " << meanA << " and " << meanB;
}

// Gives names such as "frame1_frame13". Unlike frameName, the numbers here are not zero-padded.
INSTANTIATE_TEST_SUITE_P(Table, HalfTurnOutlineTest, ::testing::ValuesIn(kHalfTurns),
                         [](const ::testing::TestParamInfo<HalfTurn> &p) {
                             return "frame" + std::to_string(p.param.entry) + "_frame" +
                                    std::to_string(p.param.opposite);
                         });

} // namespace
