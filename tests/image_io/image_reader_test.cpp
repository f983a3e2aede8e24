// Reading no further than an image can take: the first image of a stream
// with more after it, the first bytes of something that is no image, and
// files larger than any image accepted, refused without reading them.

#include "image_io/image_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_io/image_io.h"
#include "tests/support/scratch_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// What read_image_bytes takes from a stream of `image` and then `after`
// (so much of it that reading it all would show), and how many bytes of
// the stream it left unread.
struct taken {
    bytes read;
    long left;
};

taken read_stream(const std::string& image, std::size_t after_bytes, std::uint8_t after = 0) {
    std::string all = image + std::string(after_bytes, static_cast<char>(after));
    std::FILE* f = fmemopen(all.data(), all.size(), "r");
    taken t{read_image_bytes(f, "test"), 0};
    t.left = static_cast<long>(all.size()) - std::ftell(f);
    std::fclose(f);
    return t;
}

std::string raw_pgm(int rows, int cols) {
    std::string s = "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
    for (int i = 0; i < rows * cols; ++i)
        s += static_cast<char>(i * 7);
    return s;
}

TEST(read_image_bytes, stops_at_the_end_of_the_first_image) {
    const std::string pgm = raw_pgm(300, 400);  // more than one read step
    const std::string plain = "P2\n2 1\n255\n10 20\n";
    const std::string empty = "P5\n0 0\n255\n";
    // A PNG's chunks and a JPEG's segments, each long enough to need
    // several steps, then their end markers.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    for (int k = 0; k < 3; ++k) {
        png += std::string("\x00\x01\x00\x00IDAT", 8) + std::string(65536, 'd') + "crc!";
    }
    png += std::string("\x00\x00\x00\x00IEND", 8) + "crc!";
    std::string jpeg = std::string("\xff\xd8\xff\xe1\xff\xff", 6) + std::string(65533, 'a');
    jpeg += std::string("\xff\xda\x00\x04xy", 6);
    for (int k = 0; k < 50000; ++k)  // scan data with stuffed bytes and restarts
        jpeg += k % 100 == 0 ? std::string("\xff\xd3", 2) : std::string("\x12\xff\x00", 3);
    jpeg += std::string("\xff\xff\xd9", 3);
    const struct {
        const char* name;
        std::string image;
        std::size_t wanted;  // the bytes the image takes
    } cases[] = {
        {"raw PGM", pgm, pgm.size()},
        {"PNG, up to IEND", png, png.size()},
        {"JPEG, up to its end of image", jpeg, jpeg.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const taken t = read_stream(c.image, 1 << 20, 0x5a);
        ASSERT_EQ(t.read.size(), c.wanted);
        EXPECT_TRUE(t.read == bytes(c.image.begin(), c.image.end()));
        EXPECT_GT(t.left, 900000) << "read past the image";
    }
    // Small images are read in one step, with what follows them.
    EXPECT_EQ(read_stream(plain, 10).read.size(), plain.size() + 10);
    EXPECT_EQ(read_stream(empty, 10).read.size(), empty.size() + 10);
}

TEST(read_image_bytes, reads_only_the_first_bytes_of_what_is_no_image) {
    // Zeros (as from /dev/zero), lines of "P5" (as from `yes P5`), a PNG
    // signature and a JPEG start followed by zeros: one step each.
    std::string p5;
    while (p5.size() < (1 << 20))
        p5 += "P5\n";
    for (const std::string& head :
         {std::string(), std::string("\x89PNG\r\n\x1a\n", 8), std::string("\xff\xd8", 2)}) {
        const taken t = read_stream(head, 1 << 20);
        EXPECT_LE(t.read.size(), 1u << 16) << head.size();
    }
    EXPECT_LE(read_stream(p5, 0).read.size(), 1u << 16);
}

TEST(read_image_bytes, refuses_what_is_larger_than_any_image_without_reading_it) {
    // A PNG file of 3 GiB, sparse; and a PAM whose header promises 4 GiB
    // of samples.
    const scratch_dir dir;
    const std::string path = dir.file("huge.png");
    write_file(path, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1 << 17, 'x'));
    ASSERT_EQ(::truncate(path.c_str(), off_t{3} << 30), 0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_THROW(
        {
            try {
                read_image_bytes(f, "huge.png");
            } catch (const image_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "huge.png: a file of 3221225472 bytes, larger than any image "
                          "accepted (2148532224 bytes)");
                throw;
            }
        },
        image_error);
    EXPECT_LE(std::ftell(f), 1L << 17) << "read past the first step";
    std::fclose(f);
    const std::string pam =
        "P7\nWIDTH 16384\nHEIGHT 16384\nDEPTH 8\nMAXVAL 65535\nTUPLTYPE X\nENDHDR\n";
    try {
        read_stream(pam, 1 << 16);
        ADD_FAILURE() << "read";
    } catch (const image_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("test: its image takes 4294967", 0), 0u) << e.what();
    }
}

}  // namespace
