#include "image_io/image_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/pgm.h"
#include "image_io/codecs.h"
#include "image_io/image_reader.h"

image_format sniff_format(std::span<const std::uint8_t> head) {
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7')
        return image_format::netpbm;
    static const std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (head.size() >= 8 && std::memcmp(head.data(), png_signature, 8) == 0)
        return image_format::png;
    if (head.size() >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        return image_format::jpeg;
    return image_format::unknown;
}

grey_image decode_grey(std::span<const std::uint8_t> bytes, const std::string& name) {
    switch (sniff_format(bytes.first(std::min<std::size_t>(bytes.size(), 8)))) {
        case image_format::netpbm:
            return decode_netpbm(bytes, name);
        case image_format::png:
            return decode_png(bytes, name);
        case image_format::jpeg:
            return decode_jpeg(bytes, name);
        case image_format::unknown:
            break;
    }
    if (bytes.empty())
        throw image_error(name + ": empty file");
    throw image_error(name + ": not a PGM, PPM, PAM, PNG or JPEG image");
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

namespace {

bool ends_with_png(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& ch : tail)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".png";
}

}  // namespace

void write_rgb(const std::string& path, const rgb_image& img) {
    if (ends_with_png(path)) {
        write_png_file(path, img);
        return;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw image_error(path + ": " + std::strerror(errno));
    std::fprintf(f, "P6\n%d %d\n255\n", img.cols, img.rows);
    if (const int failure = finish_output(f, img.pixels, path.c_str()))
        throw image_error(path + ": " + std::strerror(failure));
}
