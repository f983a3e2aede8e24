// The PNG decoder on the layouts libpng writes (every colour type and bit
// depth, interlaced or not), at sizes libpng's own defaults refuse, and on
// files damaged where libpng only warns or would allocate what the file
// cannot hold.

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "image_io/image_io.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// libpng calls this with successive pieces of the file, so each is added at the end. The I/O
// pointer is the vector that png_file registers, which must live until writing is done.
void append_to(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// The first two members go to libpng as they are, so they must be a pair that PNG allows; a
// palette image, for example, has at most 8 bits a sample.
struct png_layout {
    int colour_type;  // PNG_COLOR_TYPE_...
    int depth;        // bits a sample
    bool interlaced;
};

// A PNG written by libpng. samples holds rows x cols pixels of the layout's
// channels, row after row; palette the R G B entries of a palette image.
bytes png_file(int rows, int cols, const png_layout& l, const std::vector<std::uint16_t>& samples,
               const std::vector<png_color>& palette = {}) {
    bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_to, nullptr);
    // libpng refuses sides above a million by default, on writing too, and one test writes a row
    // of 2000000 pixels. The limits must be raised before png_set_IHDR checks the size.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, static_cast<png_uint_32>(cols), static_cast<png_uint_32>(rows), l.depth,
                 l.colour_type, l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that precede the
    // image data.
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // This gives 7 for Adam7 and 1 otherwise, and makes libpng pick the pixels of each pass out of
    // full rows by itself.
    const int passes = png_set_interlace_handling(png);
    const int channels = png_get_channels(png, info);
    const std::size_t per_row = static_cast<std::size_t>(cols * channels);
    // All rows are packed before any is written, because an interlaced file needs the whole image
    // again for each pass.
    std::vector<bytes> packed(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        bytes& row = packed[static_cast<std::size_t>(r)];
        // The bits of a row are rounded up to whole bytes: 13 samples of 1 bit take (13 + 7) / 8 =
        // 2. The zero fill matters, since smaller samples are put in with OR.
        row.assign((per_row * static_cast<std::size_t>(l.depth) + 7) / 8, 0);
        for (std::size_t i = 0; i < per_row; ++i) {
            const unsigned v = samples[static_cast<std::size_t>(r) * per_row + i];
            if (l.depth == 16) {
                row[2 * i] = static_cast<std::uint8_t>(v >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(v);
            } else {
                // Samples fill a byte from its high bits down. At depth 2, sample 1 starts at bit
                // 2 and is shifted left by 8 - 2 - 2 = 4. At depth 8 the shift is 0. A sample
                // wider than the depth would spill into its neighbours.
                const std::size_t bit = i * static_cast<std::size_t>(l.depth);
                row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - l.depth - bit % 8));
            }
        }
    }
    // Full rows are handed over in every pass, even where a pass takes no pixel from them; libpng
    // counts the calls.
    for (int pass = 0; pass < passes; ++pass)
        for (bytes& row : packed)
            png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(decode_png, reads_every_colour_type_and_depth_interlaced_or_not) {
    // Sizes with empty Adam7 passes (1 x 1, 3 x 2) and a full one.
    const int sizes[][2] = {{1, 1}, {2, 3}, {11, 13}};
    // Four entries, so that a 2-bit index reaches all of them and none lies past the end.
    const std::vector<png_color> palette = {{0, 0, 0}, {255, 0, 0}, {10, 200, 30}, {255, 255, 255}};
    struct kind {
        const char* name;
        // Depth, channels and colour type must agree with the number and range of the values that
        // samples returns, as png_file packs them without checking.
        int colour_type, depth, channels;
        // The samples of pixel i and its grey.
        std::vector<std::uint16_t> (*samples)(int i);
        std::uint8_t (*grey)(int i);
    };
    // A kind gives its samples and its expected grey as two separate functions of the pixel
    // number, so they must be changed together. Alpha varies from 17 to 0 between the kinds and
    // must not darken the grey.
    const kind kinds[] = {
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, 1,
         [](int i) { return std::vector<std::uint16_t>{std::uint16_t(i * 7 % 256)}; },
         [](int i) {
             return std::uint8_t(i * 7 % 256);
         }},
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, 1,
         [](int i) { return std::vector<std::uint16_t>{std::uint16_t(i % 3 == 0)}; },
         [](int i) {
             // A set bit is the full value of a 1-bit sample, so it must come out as 255 and not
             // as 1.
             return std::uint8_t(i % 3 == 0 ? 255 : 0);
         }},
        // 16-bit samples v * 257 scale to v exactly.
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, 1,
         [](int i) { return std::vector<std::uint16_t>{std::uint16_t(i * 5 % 256 * 257)}; },
         [](int i) {
             return std::uint8_t(i * 5 % 256);
         }},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2,
         [](int i) {
             return std::vector<std::uint16_t>{std::uint16_t(i * 3 % 256), 17};
         },
         [](int i) {
             return std::uint8_t(i * 3 % 256);
         }},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, 3,
         [](int i) {
             return std::vector<std::uint16_t>{std::uint16_t(i % 2 * 255), 0,
                                               std::uint16_t(i % 5 * 50)};
         },
         [](int i) {
             return luma(i % 2 * 255, 0, i % 5 * 50);
         }},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 4,
         [](int i) {
             return std::vector<std::uint16_t>{std::uint16_t(i % 256 * 257), 257 * 100, 0, 0};
         },
         [](int i) {
             return luma(i % 256, 100, 0);
         }},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, 1,
         [](int i) { return std::vector<std::uint16_t>{std::uint16_t(i % 4)}; },
         [](int i) {
             // Red gives 76, and (10, 200, 30) gives 2.99 + 117.4 + 3.42 = 123.8, so 124.
             const std::uint8_t g[] = {0, 76, 124, 255};  // the palette's lumas
             return g[i % 4];
         }},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, 1,
         [](int i) { return std::vector<std::uint16_t>{std::uint16_t(3 - i % 4)}; },
         [](int i) {
             // The indices here run down from 3, so the same lumas appear in reverse order.
             const std::uint8_t g[] = {255, 124, 76, 0};
             return g[i % 4];
         }},
    };
    // 8 kinds, 3 sizes and both interlace settings make 48 files. The sizes are stored as rows and
    // then columns, while the trace prints columns first.
    for (const kind& k : kinds)
        for (const auto& size : sizes)
            for (const bool interlaced : {false, true}) {
                const int rows = size[0], cols = size[1];
                SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(cols) + " x " +
                             std::to_string(rows) + (interlaced ? ", interlaced" : ""));
                std::vector<std::uint16_t> samples;
                bytes want;
                for (int i = 0; i < rows * cols; ++i) {
                    const auto s = k.samples(i);
                    samples.insert(samples.end(), s.begin(), s.end());
                    want.push_back(k.grey(i));
                }
                const bytes file = png_file(
                    rows, cols, {k.colour_type, k.depth, interlaced}, samples,
                    k.colour_type == PNG_COLOR_TYPE_PALETTE ? palette : std::vector<png_color>{});
                const grey_image g = decode_grey(file, "test.png");
                EXPECT_EQ(g.rows, rows);
                EXPECT_EQ(g.cols, cols);
                EXPECT_EQ(g.pixels, want);
            }
}

TEST(decode_png, takes_any_shape_within_the_pixel_limit) {
    // 2000000 pixels wide: past libpng's default limit of a million on a
    // side, within the limit on pixels.
    const int cols = 2000000;
    // Set bits throughout, so that each pixel should come out as 255; a row that was dropped or
    // left at zero would show.
    const std::vector<std::uint16_t> samples(2 * cols, 1);
    const grey_image g =
        decode_grey(png_file(2, cols, {PNG_COLOR_TYPE_GRAY, 1, false}, samples), "wide.png");
    EXPECT_EQ(g.cols, cols);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.pixels, bytes(2 * static_cast<std::size_t>(cols), 255));
}

// The chunks of a PNG, and a PNG made of chunks.
struct chunk {
    std::string type;
    bytes data;
};

// Takes the file apart after its 8-byte signature. Each chunk has 12 bytes around its data:
// length, type and CRC, 4 each. The CRC is dropped, as chunk_bytes computes it anew. The file must
// be well formed, since a length is not checked against the bytes left.
std::vector<chunk> chunks_of(const bytes& png) {
    std::vector<chunk> out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // The length is stored with its high byte first. Each byte is widened before the shift,
        // because a uint8_t is promoted only to int, where a high byte shifted by 24 could
        // overflow.
        const std::size_t n = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                              std::size_t{png[at + 2]} << 8 | png[at + 3];
        out.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                       bytes(png.begin() + at + 8, png.begin() + at + 8 + n)});
        at += n + 12;
    }
    return out;
}

// Writes the low 32 bits with the high byte first, the order PNG uses for lengths and CRCs:
// 0x7ffffff0 becomes 7f ff ff f0.
void put_u32(std::uint8_t* at, std::uint64_t v) {
    for (int k = 0; k < 4; ++k)
        at[k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The chunk with its length (the true one unless given) and CRC.
bytes chunk_bytes(const chunk& c, std::uint64_t length = ~std::uint64_t{0}) {
    bytes out(c.data.size() + 12);
    // All ones stands for no length given. It cannot be confused with a real 32-bit length, and 0
    // remains usable as a false one.
    put_u32(out.data(), length == ~std::uint64_t{0} ? c.data.size() : length);
    std::memcpy(out.data() + 4, c.type.data(), 4);
    if (!c.data.empty())
        std::memcpy(out.data() + 8, c.data.data(), c.data.size());
    // The CRC covers the type and the data but not the length, so it matches the contents even
    // when a false length is written.
    put_u32(out.data() + 8 + c.data.size(),
            crc32(0, out.data() + 4, static_cast<uInt>(c.data.size() + 4)));
    return out;
}

// An empty list gives the signature alone, which with_bad_crc uses as its start.
bytes png_of(const std::vector<chunk>& chunks) {
    bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const chunk& c : chunks) {
        const bytes b = chunk_bytes(c);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

bytes cut(const bytes& b, std::size_t n) {
    return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(decode_png, refuses_damage_where_libpng_would_only_warn_or_allocate) {
    // A ramp of 40 x 30 grey pixels, and its chunks: IHDR, IDAT, IEND.
    std::vector<std::uint16_t> ramp;
    for (int i = 0; i < 40 * 30; ++i)
        ramp.push_back(static_cast<std::uint16_t>(i * 13 % 256));
    const bytes plain = png_file(30, 40, {PNG_COLOR_TYPE_GRAY, 8, false}, ramp);
    const bytes interlaced = png_file(30, 40, {PNG_COLOR_TYPE_GRAY, 8, true}, ramp);
    const std::vector<chunk> c = chunks_of(plain);
    // The cases below address IHDR, IDAT and IEND as c[0], c[1] and c[2], so the image must be
    // small enough for libpng to write its data as one chunk.
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(c[1].type, "IDAT");
    // Taking the file apart and joining it again must still decode, so that the refusals below
    // come from the damage and not from these helpers.
    ASSERT_EQ(decode_grey(png_of(c), "whole.png").pixels.size(), 1200u);

    // The signature and these chunks, the one at bad_crc with its CRC broken.
    const auto with_bad_crc = [](const std::vector<chunk>& chunks, std::size_t bad_crc) {
        bytes out = png_of({});
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            bytes b = chunk_bytes(chunks[i]);
            // The last byte of a chunk belongs to its CRC, so flipping one bit there leaves
            // length, type and data intact.
            if (i == bad_crc)
                b.back() ^= 1;
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    const chunk text{"tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}};
    // The data is changed before chunk_bytes computes the CRC, so the chunk itself stays valid and
    // the fault is visible only to the decompressor.
    chunk extra = c[1];  // bytes after the end of the compressed stream
    extra.data.insert(extra.data.end(), {'m', 'o', 'r', 'e'});
    // A zlib stream ends with its 4-byte checksum, so the last byte of the only IDAT belongs to
    // it. XOR with a nonzero value is certain to change it.
    chunk bad_check = c[1];  // the stream's own checksum broken
    bad_check.data.back() ^= 0x55;
    // One entry of palette, and pixels that use the second.
    const bytes past_palette = png_file(4, 4, {PNG_COLOR_TYPE_PALETTE, 8, false},
                                        std::vector<std::uint16_t>(16, 1), {{9, 9, 9}});
    // A text chunk that claims 2 GiB and a file that ends after 300 bytes
    // of it; a file that claims 16384 x 16384 pixels and holds 40 x 30.
    bytes huge_text = png_of({c[0]});
    const bytes text_head = chunk_bytes({"tEXt", bytes(300, 'x')}, 0x7ffffff0);
    // Leaving off the last 4 bytes removes the CRC, so the file ends in the middle of the data
    // that the length promises.
    huge_text.insert(huge_text.end(), text_head.begin(), text_head.end() - 4);
    chunk huge_header = c[0];
    // IHDR starts with the width at 0 and the height at 4, high byte first. The two upper bytes
    // are already 0 for 40 and 30, so setting the lower two to 40 00 makes each side 16384.
    for (const int at : {0, 4}) {
        huge_header.data[at + 2] = 0x40;
        huge_header.data[at + 3] = 0;
    }
    struct damaged {
        const char* name;
        bytes file;
        const char* reason;
    };
    // IEND takes 12 bytes and the CRC of IDAT 4, so cutting 40 removes the last 24 bytes of
    // compressed data as well, while cutting 12 removes IEND alone. Where a chunk is at fault, the
    // message is expected to name it first.
    const damaged cases[] = {
        {"a CRC error in an ancillary chunk", with_bad_crc({c[0], text, c[1], c[2]}, 1),
         "tEXt: CRC error"},
        {"a CRC error in the image data", with_bad_crc(c, 1), "IDAT: CRC error"},
        {"data after the compressed stream", png_of({c[0], extra, c[2]}),
         "IDAT: Extra compressed data"},
        {"a broken stream checksum", png_of({c[0], bad_check, c[2]}), "IDAT: incorrect data check"},
        {"a palette index past the palette", past_palette, "a palette index past the end"},
        {"cut in the image data", cut(plain, plain.size() - 40), "truncated file"},
        {"interlaced, cut in the image data", cut(interlaced, interlaced.size() - 40),
         "truncated file"},
        {"without IEND", cut(plain, plain.size() - 12), "truncated file"},
        {"a text chunk larger than the file", huge_text, "truncated file"},
        {"more pixels than its data can hold", png_of({huge_header, c[1], c[2]}),
         "16384 x 16384 pixels cannot lie in its"},
    };
    for (const damaged& d : cases) {
        SCOPED_TRACE(d.name);
        try {
            decode_grey(d.file, "test.png");
            ADD_FAILURE() << "decoded";
        } catch (const image_error& e) {
            // Only the start of the message is compared, so text after the reason, such as the
            // sizes involved, can vary.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("test.png: ") + d.reason, 0), 0u)
                << e.what();
        }
    }
}

}  // namespace
