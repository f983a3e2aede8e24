// Decoding every accepted format to grey and to its colours, and the
// refusals.

#include "image_io/image_io.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_io/codecs.h"
#include "tests/support/image_writers.h"
#include "tests/support/scratch_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Embedded zero bytes survive, because the copy goes by the string's length and not up to a
// terminator. Chars above 0x7f convert modulo 256, so '\xff' arrives as 255 whether char is signed
// or not.
bytes as_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

// The fixed name "test" is what the expected messages further down start with ("test: empty" and
// so on).
grey_image decode(const std::string& s) { return decode_grey(as_bytes(s), "test"); }

// Binary rasters in the table are built with an explicit length, since a \x00 in a plain literal
// would end the string early and drop the samples after it.
TEST(decode_grey, reads_the_netpbm_family_as_grey) {
    struct netpbm_case {
        const char* name;
        std::string file;
        bytes want;  // 2 x 2 (or 3 x 1) grey pixels
        // The height is not stored but follows from the size of want: 4 pixels in 2 columns are 2
        // rows, 3 pixels in 3 columns are 1.
        int cols;
    };
    // Each want is the sample scaled to 0..255 and rounded. With maxval 15 the factor is 17, so 8
    // gives 136; the 16-bit 0x8000 is 32768 / 257 = 127.5, which gives 128. Yellow (255, 255, 0)
    // has luma 0.886 * 255 = 225.9, so 226. The PAM's alpha is ignored: white with alpha 0 stays
    // 255.
    const netpbm_case cases[] = {
        {"plain PGM with a comment",
         "P2\n# made by hand\n2 2\n255\n0 10\n200 255\n",
         {0, 10, 200, 255},
         2},
        {"raw PGM",
         std::string("P5\n2 2\n255\n") + std::string("\x00\x0a\xc8\xff", 4),
         {0, 10, 200, 255},
         2},
        {"maxval 15 scaled", "P2\n2 2\n15\n0 1\n8 15\n", {0, 17, 136, 255}, 2},
        {"16 bits",
         std::string("P5\n2 1\n65535\n") + std::string("\xff\xff\x80\x00", 4),
         {255, 128},
         2},
        // Luma 0.299 R + 0.587 G + 0.114 B, rounded.
        {"plain PPM", "P3\n3 1\n255\n255 0 0  0 255 0  0 0 255\n", {76, 150, 29}, 3},
        {"raw PPM",
         std::string("P6\n2 1\n255\n") + std::string("\x64\x64\x64\xff\xff\x00", 6),
         {100, 226},
         2},
        {"PAM with alpha",
         std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
             std::string("\x00\x00\xff\x10\xff\xff\xff\x00", 8),
         {29, 255},
         2},
        // PBM: 1 is black.
        {"plain PBM", "P1\n3 1\n1 0 1\n", {0, 255, 0}, 3},
    };
    for (const netpbm_case& c : cases) {
        SCOPED_TRACE(c.name);
        const grey_image g = decode(c.file);
        EXPECT_EQ(g.cols, c.cols);
        EXPECT_EQ(g.rows, static_cast<int>(c.want.size()) / c.cols);
        EXPECT_EQ(g.pixels, c.want);
    }
}

// A PNG of rows x cols 16-bit grey samples, written with libpng.
bytes png_16_bit(int rows, int cols, const std::vector<std::uint16_t>& samples,
                 const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(cols), static_cast<png_uint_32>(rows), 16,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < rows; ++r) {
        bytes row;
        for (int c = 0; c < cols; ++c) {
            const std::uint16_t v = samples[static_cast<std::size_t>(r * cols + c)];
            // PNG keeps 16-bit samples with the high byte first, and no byte swap is asked of
            // libpng, so the row must already be in that order: 0x7f80 goes out as 7f 80.
            row.push_back(static_cast<std::uint8_t>(v >> 8));
            row.push_back(static_cast<std::uint8_t>(v & 0xff));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // libpng only borrows the FILE given to png_init_io, so closing it falls to this function. It
    // has to happen before read_file opens the path by name, or the last buffered bytes would not
    // be in the file yet.
    std::fclose(f);
    return as_bytes(read_file(path));
}

// A grey JPEG of the given pixels at the highest quality, written with
// libjpeg, baseline or progressive.
bytes jpeg_grey(int rows, int cols, const bytes& pixels, bool progressive = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which already reports its
    // own failures through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Given a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. The pointer and size are final only after jpeg_finish_compress, and the buffer is
    // then the caller's to free.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(cols);
    cinfo.image_height = static_cast<JDIMENSION>(rows);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that has to be set first; the quality and the
    // progressive script come afterwards because this call would reset them.
    jpeg_set_defaults(&cinfo);
    // At quality 100 every quantisation step is 1, so the loss is little more than rounding. The
    // flat image test relies on this for its tolerance of 1.
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (int r = 0; r < rows; ++r) {
        // JSAMPROW points to non-const samples, hence the cast; the compressor only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + r * cols);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied out before the buffer is freed, so the vector returned does not depend
    // on libjpeg's memory.
    bytes file(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return file;
}

// The PNG goes through read_grey and a file on disk, the other two through decode_grey and bytes
// in memory, so both ways in are covered. The pixel 10, 20, 30 has luma 2.99 + 11.74 + 3.42 =
// 18.15, hence 18.
TEST(decode_grey, reads_png_and_jpeg) {
    const scratch_dir dir;
    rgb_image rgb;
    rgb.rows = 1;
    rgb.cols = 2;
    rgb.pixels = {255, 0, 0, 10, 20, 30};
    write_rgb(dir.file("rgb.png"), rgb);
    EXPECT_EQ(read_grey(dir.file("rgb.png")).pixels, (bytes{76, 18}));

    // 0x8080 is 128 * 257, so it scales to 128 with nothing to round.
    const grey_image deep =
        decode_grey(png_16_bit(1, 3, {0, 0x8080, 0xffff}, dir.file("deep.png")), "deep");
    EXPECT_EQ(deep.pixels, (bytes{0, 128, 255}));

    // 16 x 16 is a whole number of 8 x 8 blocks, and a constant block has no detail to lose, so
    // only rounding can move the value from 90.
    bytes flat(16 * 16, 90);
    const grey_image j = decode_grey(jpeg_grey(16, 16, flat), "flat.jpg");
    ASSERT_EQ(j.rows, 16);
    ASSERT_EQ(j.cols, 16);
    for (std::uint8_t v : j.pixels)
        EXPECT_NEAR(v, 90, 1);
}

// A disc on a ramp, which no scan of a JPEG codes in a few bytes.
bytes disc_on_ramp(int rows, int cols) {
    bytes p(static_cast<std::size_t>(rows * cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The test 4 * d^2 < rows * cols / 2 means d^2 < rows * cols / 8 about the centre. For
            // 64 x 96 that is 768, a radius of about 27.7 pixels, which stays inside the 32 pixels
            // from the centre to the top edge.
            const int dr = r - rows / 2, dc = c - cols / 2;
            const bool inside = 4 * (dr * dr + dc * dc) < rows * cols / 2;
            // The ramp stops at 159 and the disc is 220, so the rim is a sharp edge all the way
            // round and costs the coder many bytes.
            p[static_cast<std::size_t>(r * cols + c)] =
                static_cast<std::uint8_t>(inside ? 220 : (r + 2 * c) % 160);
        }
    return p;
}

// The offset of the first byte of entropy-coded data (after the first
// start-of-scan segment).
std::size_t scan_data(const bytes& jpeg) {
    // The search starts past the two-byte start-of-image marker. The segment's length field counts
    // its own two bytes but not the marker, hence i + 2 + length: with one component the length is
    // 8, and the data starts at i + 10. A result of 0 means no scan was found.
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda)
            return i + 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8) + jpeg[i + 3];
    return 0;
}

TEST(decode_grey, refuses_a_jpeg_whose_data_is_cut_short_or_corrupt) {
    // libjpeg fills what it cannot decode with grey and only warns; every
    // such warning is a refusal, as is a size the file's bytes cannot code.
    const bytes pixels = disc_on_ramp(64, 96);
    const bytes baseline = jpeg_grey(64, 96, pixels);
    const bytes progressive = jpeg_grey(64, 96, pixels, true);
    // Both whole files must decode first; otherwise the refusals below could come from something
    // other than the damage done to them.
    ASSERT_EQ(decode_grey(baseline, "whole").rows, 64);
    ASSERT_EQ(decode_grey(progressive, "whole").rows, 64);
    const std::size_t scan = scan_data(baseline);
    ASSERT_GT(scan, 0u);
    // Keeps the first n bytes; n must not exceed the size of b, which is not checked here.
    const auto cut = [](const bytes& b, std::size_t n) {
        return bytes(b.begin(), b.begin() + n);
    };
    bytes garbage = baseline;  // scrambled scan bytes, never a marker
    // The remainder modulo 255 is at most 254, so no 0xff is written and no new marker can appear.
    // A byte 200 becomes 7411 % 255 = 16, and an 0xff already there becomes 11. Starting 40 bytes
    // in leaves the beginning of the scan intact.
    for (std::size_t i = scan + 40; i < scan + 100; ++i)
        garbage[i] = static_cast<std::uint8_t>((garbage[i] * 37 + 11) % 255);
    bytes extraneous = baseline;  // bytes between two markers
    // The start-of-scan segment takes 10 bytes here, so this point lies four bytes before it, in
    // the tail of the segment ahead. That segment's declared length is unchanged: it swallows the
    // inserted bytes, and its own last four are left over in front of the next marker.
    extraneous.insert(extraneous.begin() + static_cast<std::ptrdiff_t>(scan_data(baseline)) - 14,
                      {'j', 'u', 'n', 'k'});
    bytes huge = baseline;  // a start-of-frame claiming 65500 x 4096 pixels
    // In a baseline frame header, height and width follow the marker, two bytes of length and one
    // of precision, hence offsets 5 and 7. The claimed 65500 x 4096 is 268288000 pixels, fewer
    // than the 16384 x 16384 that another test sees refused for its missing raster and not for its
    // size, so the refusal expected here is about the bytes.
    for (std::size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xff && huge[i + 1] == 0xc0) {
            huge[i + 5] = 0x10;  // height 4096
            huge[i + 6] = 0x00;
            huge[i + 7] = 0xff;  // width 65500
            huge[i + 8] = 0xdc;
            break;
        }
    struct corrupt {
        const char* name;
        bytes file;
        const char* reason;
    };
    // An end-of-image marker is two bytes, so dropping two removes exactly that and leaves all the
    // scan data. Dropping ten from the progressive file also takes eight bytes from in front of
    // the marker.
    const corrupt cases[] = {
        {"cut in the first scan", cut(baseline, scan + 20), "Premature end of JPEG file"},
        {"cut half way", cut(baseline, baseline.size() / 2), "Premature end of JPEG file"},
        {"without its end marker", cut(baseline, baseline.size() - 2),
         "Premature end of JPEG file"},
        {"progressive, cut half way", cut(progressive, progressive.size() / 2),
         "Premature end of JPEG file"},
        {"progressive, cut in its last scan", cut(progressive, progressive.size() - 10),
         "Premature end of JPEG file"},
        {"garbage in the scan", garbage, "Corrupt JPEG data"},
        {"bytes between markers", extraneous, "Corrupt JPEG data"},
        {"more pixels than its bytes can hold", huge, "65500 x 4096 pixels cannot lie in its"},
    };
    for (const corrupt& c : cases) {
        SCOPED_TRACE(c.name);
        // The exception is caught by hand because its message is checked too. An exception of
        // another type is not caught here, and the test then fails on it.
        try {
            decode_grey(c.file, "test.jpg");
            ADD_FAILURE() << "decoded";
        } catch (const image_error& e) {
            // rfind with position 0 can match only at the start, so it gives 0 when the message
            // begins with the text and npos otherwise. What follows the reason is left open.
            EXPECT_EQ(std::string(e.what()).rfind(std::string("test.jpg: ") + c.reason, 0), 0u)
                << e.what();
        }
    }
}

TEST(decode_grey, refuses_what_it_cannot_read_with_the_file_and_reason) {
    struct refusal {
        const char* name;
        std::string file;
        // The message must start with this and then go on; a bare "test: " is used where the
        // wording after it is not pinned down.
        const char* begins;
    };
    // The byte counts in the messages follow from the headers. Maxval 1000 needs two bytes a
    // sample, so 2 x 2 takes 8. A plain 3 x 3 raster takes at least 9 digits and 8 separators, 17
    // bytes, while "1 2 3 4\n" has 8. The PAM takes 100 * 100 * 1000 bytes.
    const refusal cases[] = {
        {"empty", "", "test: empty"},
        {"not an image", "hello, world\n", "test: not a PGM, PPM, PAM, PNG, JPEG, TIFF or WebP"},
        {"short raster", "P5\n4 4\n255\nabc", "test: "},
        {"bad header", "P5\n4 x\n255\n", "test: "},
        {"cut PNG", std::string("\x89PNG\r\n\x1a\n\x00\x00", 10), "test: "},
        {"cut JPEG", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10), "test: "},
        // A size past the int range, with or without rows after it: never
        // an empty image of a wrapped, negative width.
        {"huge width, no rows", "P5\n39990000000000 0\n255\n", "test: "},
        {"huge width", "P5\n3999000000000000000000 2\n255\nab", "test: "},
        {"huge plain height", "P2 2 29999999999999\n255\n1 2\n", "test: "},
        {"huge bitmap", "P4\n32000000000000000000000 42\n", "test: "},
        {"TIFF header alone", std::string("II*\0\x08\0\0\0", 8), "test: "},
        {"TIFF without its pixels", tiff_header_only(4, 4), "test: "},
        {"cut WebP", std::string("RIFF\x20\0\0\0WEBPVP8L", 16), "test: "},
        // An empty image still has a whole header.
        {"no maxval after an empty size", "P5\n0 0\n", "test: incomplete header"},
        {"maxval 0 after an empty size", "P2 0 3 0\n", "test: incomplete header"},
        // A raster the rest of the file cannot hold is refused before it is
        // allocated.
        {"a header of 16384 x 16384 and no raster", "P5\n16384 16384\n255\n",
         "test: truncated file: its pixels take 268435456 bytes and 0 follow"},
        {"16-bit samples short of their second bytes", "P5\n2 2\n1000\nabcd",
         "test: truncated file: its pixels take 8 bytes and 4 follow"},
        {"a plain raster short of samples", "P2\n3 3\n255\n1 2 3 4\n",
         "test: truncated file: its pixels take 17 bytes and 8 follow"},
        // (libnetpbm leaks on giving up here: one line still, under the sanitizers too)
        {"a PAM header without ENDHDR", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n", "test: "},
        {"a PAM of 1000 samples a pixel",
         "P7\nWIDTH 100\nHEIGHT 100\nDEPTH 1000\nMAXVAL 255\nENDHDR\n",
         "test: truncated file: its pixels take 10000000 bytes"},
    };
    for (const refusal& r : cases) {
        SCOPED_TRACE(r.name);
        try {
            decode(r.file);
            ADD_FAILURE() << "decoded";
        } catch (const image_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(r.begins, 0), 0u) << what;
            // The message has to stay on one line, even where a library's own text has gone into
            // it.
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            // At least four characters must follow the prefix, so that a name with an empty reason
            // after it does not pass: "test: " alone has 6 and 10 are asked for.
            EXPECT_GE(what.size(), std::string(r.begins).size() + 4) << what;
        }
    }
    // A file that cannot be opened is reported with the same exception type as one that cannot be
    // decoded, so callers need only one handler.
    EXPECT_THROW(read_grey("/nonexistent/image.pgm"), image_error);
}

// 65536 x 65536 is 2^32, which would wrap to 0 in 32-bit arithmetic. The third file has only 65536
// pixels, so a limit on pixels alone would let it through; it is the samples in each that make it
// too large.
TEST(decode_grey, refuses_images_beyond_the_pixel_limit_before_allocating) {
    // 65536 x 65536 and 20000 x 20000 pixels declared, none held: refused
    // by their size, not by the missing pixels. And a TIFF of 4096 x 16
    // pixels (LZW) of 60000 samples of 16 bits each, 7.9 GB that a few bytes
    // cannot hold.
    for (const std::string& file :
         {std::string("P5\n65536 65536\n255\n"), tiff_header_only(20000, 20000),
          tiff_header_only(4096, 16, 60000, 16, 5)}) {
        try {
            decode(file);
            ADD_FAILURE() << "decoded";
        } catch (const image_error& e) {
            // The phrase is looked for anywhere in the message, since the size named before it
            // differs from file to file.
            EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
        }
    }
}

// Samples of a 5 x 7 test image: channel k of pixel i is i * 37 + k * 91,
// modulo 256, the 16-bit ones that value in both bytes plus a low byte
// that moves the rounding (v * 257 + 100: still v once scaled).
std::vector<std::uint16_t> test_samples(int rows, int cols, int channels, int bits) {
    std::vector<std::uint16_t> s;
    for (int i = 0; i < rows * cols; ++i)
        for (int k = 0; k < channels; ++k) {
            // Pixel 6, channel 1 gives 222 + 91 = 313, so 57. The channels differ within a pixel,
            // so mixing them up changes the result.
            const int v = (i * 37 + k * 91) % 256;
            // For v = 57 the 16-bit sample is 57 * 257 + 100 = 14749, and 14749 / 257 = 57.4
            // rounds back to 57. At 255 the sample is already 65535, and adding 100 would overflow
            // 16 bits, so nothing is added.
            s.push_back(static_cast<std::uint16_t>(bits == 8 ? v : v * 257 + (v < 255 ? 100 : 0)));
        }
    return s;
}

// The 8-bit grey the decoders give for test_samples: the first sample, or
// the luma of the first three.
bytes expected_grey(int rows, int cols, int channels) {
    bytes g;
    for (int i = 0; i < rows * cols; ++i) {
        const auto v = [&](int k) {
            // This is the formula of test_samples before its widening to 16 bits, so one
            // expectation serves both depths. The two must be changed together.
            return static_cast<std::uint32_t>((i * 37 + k * 91) % 256);
        };
        // With two channels the second is left out, and with four the fourth, so an extra channel
        // must not affect the grey.
        g.push_back(channels >= 3 ? luma(v(0), v(1), v(2)) : static_cast<std::uint8_t>(v(0)));
    }
    return g;
}

TEST(decode_tiff, reads_grey_and_rgb_of_8_and_16_bits_in_every_layout) {
    constexpr int rows = 5, cols = 7;
    struct layout_case {
        const char* name;
        tiff_layout layout;
    };
    const auto with = [](int channels, int bits) {
        tiff_layout l;
        l.rows = rows;
        l.cols = cols;
        l.channels = channels;
        l.bits = bits;
        return l;
    };
    std::vector<layout_case> cases;
    for (const int bits : {8, 16})
        for (const int channels : {1, 2, 3, 4}) {
            // One layout is altered step by step and copied into the list after each change, so
            // the order of these lines matters: a setting stays on until it is reset. Five layouts
            // for each of 2 depths and 4 channel counts make 40 cases.
            tiff_layout l = with(channels, bits);
            cases.push_back({"strips", l});
            l.tiled = true;
            cases.push_back({"tiles", l});
            l.separate_planes = true;
            cases.push_back({"tiles, separate planes", l});
            l.tiled = false;
            l.compression = 5;  // LZW
            cases.push_back({"strips, separate planes, LZW", l});
            // Planes go back to interleaved here, as the setting would otherwise carry over from
            // the LZW case above.
            l.separate_planes = false;
            l.compression = 8;  // deflate
            l.big_endian = true;
            cases.push_back({"strips, deflate, big-endian", l});
        }
    // The expected grey takes no account of this flag, so the image must come out with the same
    // values as the other one-channel layouts.
    tiff_layout inverted = with(1, 16);
    inverted.min_is_white = true;
    inverted.compression = 32773;  // PackBits
    cases.push_back({"min-is-white, PackBits", inverted});
    for (const layout_case& c : cases) {
        const tiff_layout& l = c.layout;
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(l.channels) + " channels of " +
                     std::to_string(l.bits) + " bits");
        const std::string file = tiff_bytes(l, test_samples(rows, cols, l.channels, l.bits));
        const grey_image g = decode(file);
        EXPECT_EQ(g.rows, rows);
        EXPECT_EQ(g.cols, cols);
        EXPECT_EQ(g.pixels, expected_grey(rows, cols, l.channels));
        // The last argument asks for the colours as well; asking for them must not change the
        // grey.
        const decoded_image both = decode_image(as_bytes(file), "test", true);
        EXPECT_EQ(both.grey.pixels, g.pixels);
        // An ASSERT, because the loop below indexes the colours up to this size.
        ASSERT_EQ(both.colour.pixels.size(), static_cast<std::size_t>(rows * cols * 3));
        // With fewer than three channels the expected value uses channel 0 for all of k, so grey
        // is repeated as R, G and B; otherwise each channel is compared with its own sample.
        for (int i = 0; i < rows * cols; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(both.colour.pixels[i * 3 + k],
                          (i * 37 + (l.channels >= 3 ? k : 0) * 91) % 256)
                    << "pixel " << i << ", channel " << k;
        EXPECT_TRUE(both.notes.empty());
    }
}

TEST(decode_tiff, rounds_16_bit_samples_as_the_other_decoders_do) {
    // v * 255 / 65535 = v / 257, rounded: 128 gives 0.498 (0), 129 0.502
    // (1), 0x7f7f exactly 127, 0x807f 127.996 (128), 0xff7e 254.498 (254),
    // 0xff7f 254.502 (255).
    const std::vector<std::uint16_t> samples = {0, 128, 129, 0x7f7f, 0x807f, 0xff7e, 0xff7f};
    tiff_layout l;
    l.rows = 1;
    l.cols = 7;
    l.bits = 16;
    const grey_image g = decode(tiff_bytes(l, samples));
    EXPECT_EQ(g.pixels, (bytes{0, 0, 1, 127, 128, 254, 255}));
    // The same samples in a 16-bit PNG give the same bytes.
    const scratch_dir dir;
    // Both decoders get the same seven samples, so a different rounding in either one shows up as
    // a mismatch.
    EXPECT_EQ(decode_grey(png_16_bit(1, 7, samples, dir.file("same.png")), "same").pixels,
              g.pixels);
}

TEST(decode_tiff, reads_other_layouts_through_rgba_and_the_first_of_several_pages) {
    // A palette image: indices 0, 1, 2 into red, green and a grey of 100.
    const std::string palette =
        palette_tiff_bytes(1, 3, {0, 1, 2}, {255, 0, 0, 0, 255, 0, 100, 100, 100});
    // Red and green have lumas 76 and 150, and equal channels of 100 keep their value. The colours
    // checked next are the palette entries themselves, not the indices.
    EXPECT_EQ(decode(palette).pixels, (bytes{76, 150, 100}));
    EXPECT_EQ(decode_image(as_bytes(palette), "test", true).colour.pixels,
              (bytes{255, 0, 0, 0, 255, 0, 100, 100, 100}));

    tiff_layout l;
    l.rows = 2;
    l.cols = 2;
    l.pages = 3;
    // Several pages are no refusal: the first is decoded, and the caller learns of the rest
    // through notes, which carry the name passed in here.
    const decoded_image d = decode_image(as_bytes(tiff_bytes(l, {1, 2, 3, 4})), "scan.tif", false);
    EXPECT_EQ(d.grey.pixels, (bytes{1, 2, 3, 4}));
    EXPECT_EQ(d.notes, std::vector<std::string>{"scan.tif: a TIFF of 3 pages; the first is read"});
}

// Lossless coding lets the colours be compared exactly, without the tolerance a JPEG needs.
TEST(decode_webp, reads_lossless_images_in_colour_and_as_luma) {
    const bytes rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 200, 200, 0, 0, 0};
    const std::string file = webp_lossless(2, 3, rgb);
    const grey_image g = decode(file);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.cols, 3);
    EXPECT_EQ(g.pixels, (bytes{76, 150, 29, 18, 200, 0}));
    EXPECT_EQ(decode_image(as_bytes(file), "test", true).colour.pixels, rgb);
}

TEST(decode_image, gives_every_format_in_its_own_colours) {
    const scratch_dir dir;
    rgb_image rgb;
    rgb.rows = 1;
    rgb.cols = 2;
    rgb.pixels = {255, 0, 0, 10, 20, 30};
    write_rgb(dir.file("rgb.png"), rgb);
    write_rgb(dir.file("rgb.ppm"), rgb);
    for (const char* name : {"rgb.png", "rgb.ppm"}) {
        SCOPED_TRACE(name);
        const decoded_image d = read_image(dir.file(name), true);
        EXPECT_EQ(d.colour.pixels, rgb.pixels);
        EXPECT_EQ(d.grey.pixels, (bytes{76, 18}));
        // Without the request for colour, the colour image stays empty while the file still
        // decodes.
        EXPECT_TRUE(read_image(dir.file(name), false).colour.pixels.empty());
    }
    // Grey files: the grey in all three channels.
    const decoded_image grey = decode_image(as_bytes("P2\n2 1\n255\n7 200\n"), "grey", true);
    EXPECT_EQ(grey.colour.pixels, (bytes{7, 7, 7, 200, 200, 200}));
    // A JPEG in colour is libjpeg's own R G B; its grey stays the file's Y.
    const grey_image y = decode_grey(jpeg_grey(16, 16, bytes(256, 90)), "flat.jpg");
    const decoded_image j = decode_image(jpeg_grey(16, 16, bytes(256, 90)), "flat.jpg", true);
    EXPECT_EQ(j.grey.pixels, y.pixels);
    // Only the red sample of each pixel, at 3 * i, is compared with the grey; in a grey JPEG it
    // equals Y.
    for (std::size_t i = 0; i < y.pixels.size(); ++i)
        EXPECT_EQ(j.colour.pixels[3 * i], y.pixels[i]);
}

TEST(write_rgb, writes_ppm_that_reads_back) {
    const scratch_dir dir;
    rgb_image rgb;
    rgb.rows = 2;
    rgb.cols = 1;
    rgb.pixels = {0, 0, 0, 255, 255, 255};
    write_rgb(dir.file("out.ppm"), rgb);
    // The header gives the width before the height, so 2 rows of 1 column are written as "1 2".
    // The raster is six bytes with an explicit length because it starts with zeros.
    EXPECT_EQ(read_file(dir.file("out.ppm")),
              std::string("P6\n1 2\n255\n") + std::string("\0\0\0\xff\xff\xff", 6));
    // The directory "missing" does not exist, and write_rgb must throw and not create it or fail
    // silently.
    EXPECT_THROW(write_rgb(dir.file("missing/out.ppm"), rgb), image_error);
}

}  // namespace
