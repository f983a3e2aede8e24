/*
 * Turns the bytes of an image file or standard input into grey or colour pixels, and writes colour
 * pixels back out. A reader loads the whole input into memory, the first bytes choose a format,
 * and the matching decoder gets the full span together with the name used in error messages. The
 * file's extension plays no part in reading; only the writer looks at it. Failures to open,
 * recognise or write a file leave as image_error with the path or name in front.
 */
#include "image_io/image_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/pgm.h"
#include "image_io/codecs.h"
#include "image_io/image_reader.h"

namespace {

// TIFF ("II" then 42 or BigTIFF's 43 in little-endian order, "MM" then the
// same big-endian) and WebP ("RIFF", a length, "WEBP").
image_format sniff_more_formats(std::span<const std::uint8_t> head) {
    if (head.size() >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) &&
                              head[3] == 0) ||
                             (head[0] == 'M' && head[1] == 'M' && head[2] == 0 &&
                              (head[3] == 42 || head[3] == 43))))
        return image_format::tiff;
    // Bytes 4 to 7 hold the length, which varies from file to file, so they are skipped and the
    // test needs 12 bytes.
    if (head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
        std::memcmp(head.data() + 8, "WEBP", 4) == 0)
        return image_format::webp;
    return image_format::unknown;
}

}  // namespace

// Each test checks the length before it indexes, so a short or empty head falls through to unknown
// instead of reading past the end.
image_format sniff_format(std::span<const std::uint8_t> head) {
    // Two bytes decide here: "P6" is netpbm, while "P8" goes on to the later tests.
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7')
        return image_format::netpbm;
    static const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (head.size() >= 8 && std::memcmp(head.data(), png_signature, 8) == 0)
        return image_format::png;
    if (head.size() >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        return image_format::jpeg;
    return sniff_more_formats(head);
}

namespace {

// Being noreturn, it lets decode_grey end with this call and no return value.
[[noreturn]] void throw_unknown_format(std::span<const std::uint8_t> bytes,
                                       const std::string& name) {
    if (bytes.empty())
        throw image_error(name + ": empty file");
    throw image_error(name + ": not a PGM, PPM, PAM, PNG, JPEG, TIFF or WebP image");
}

}  // namespace

grey_image decode_grey(std::span<const std::uint8_t> bytes, const std::string& name) {
    // first() requires a count no larger than the span, so inputs shorter than sniff_bytes are
    // passed whole.
    switch (sniff_format(bytes.first(std::min<std::size_t>(bytes.size(), sniff_bytes)))) {
        case image_format::netpbm:
            return decode_netpbm(bytes, name);
        case image_format::png:
            return decode_png(bytes, name);
        case image_format::jpeg:
            return decode_jpeg(bytes, name);
        case image_format::tiff:
            return decode_tiff(bytes, name, false).grey;
        case image_format::webp:
            return decode_webp(bytes, name, false).grey;
        case image_format::unknown:
            break;
    }
    throw_unknown_format(bytes, name);
}

grey_image read_grey(const std::string& path) {
    if (path == "-")
        return decode_grey(read_image_bytes(stdin, "standard input"), "standard input");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        throw image_error(path + ": " + std::strerror(errno));
    const unique_file owner(f);
    return decode_grey(read_image_bytes(f, path), path);
}

decoded_image decode_image(std::span<const std::uint8_t> bytes, const std::string& name,
                           bool want_colour) {
    const image_format format =
        sniff_format(bytes.first(std::min<std::size_t>(bytes.size(), sniff_bytes)));
    if (format == image_format::tiff)
        return decode_tiff(bytes, name, want_colour);
    if (format == image_format::webp)
        return decode_webp(bytes, name, want_colour);
    decoded_image out;
    // For an unknown format this call throws, so below it the format can only be netpbm, PNG or
    // JPEG, and the last branch of the colour choice needs no test of its own.
    out.grey = decode_grey(bytes, name);
    if (!want_colour)
        return out;
    // The grey decode has checked the file; the colour one reads it again.
    out.colour = format == image_format::netpbm ? decode_netpbm_colour(bytes, name)
                 : format == image_format::png  ? decode_png_colour(bytes, name)
                                                : decode_jpeg_colour(bytes, name);
    return out;
}

decoded_image read_image(const std::string& path, bool want_colour) {
    if (path == "-")
        return decode_image(read_image_bytes(stdin, "standard input"), "standard input", want_colour);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        throw image_error(path + ": " + std::strerror(errno));
    const unique_file owner(f);
    return decode_image(read_image_bytes(f, path), path, want_colour);
}

namespace {

bool ends_with_png(const std::string& path) {
    // Without this guard size() - 4 would wrap round for a shorter path and substr would throw.
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes of a non-ASCII path can be where char is signed.
    for (char& ch : tail)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".png";
}

}  // namespace

// A path ending in .png in either case gets a PNG, and every other path a binary PPM.
void write_rgb(const std::string& path, const rgb_image& img) {
    if (ends_with_png(path)) {
        write_png_file(path, img);
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw image_error(path + ": " + std::strerror(errno));
    // Width comes before height: 480 rows of 640 columns give "P6", "640 480" and "255", and the
    // pixel bytes follow the last newline directly.
    std::fprintf(f, "P6\n%d %d\n255\n", img.cols, img.rows);
    // Zero means success; other values are read as errno codes for the message.
    if (const int failure = finish_output(f, img.pixels, path.c_str()))
        throw image_error(path + ": " + std::strerror(failure));
}
