// PNG through libpng: any bit depth and colour type read as 8-bit grey or
// RGB, and RGB written for the overlay.

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "image_io/codecs.h"

namespace {

struct memory_source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<memory_source*>(png_get_io_ptr(png));
    if (n > src->size - src->at)
        png_error(png, "truncated file");
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
}

// libpng reports an error by calling this, which keeps the message and
// jumps back to the setjmp of the caller.
void keep_error(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message != nullptr ? message : "";
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// State that survives the jump: everything the read touches after setjmp.
struct png_read_state {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    std::vector<std::uint8_t> rgb;
    std::vector<png_bytep> rows;
    grey_image* out = nullptr;
    rgb_image* colour = nullptr;  // set: the samples as R G B instead of grey
    const std::string* name = nullptr;
    bool too_large = false;
};

// R G B from rows of 8-bit grey or colour samples (grey repeated).
void colour_from_rows(const std::vector<png_bytep>& rows, png_uint_32 width, png_byte channels,
                      rgb_image& out) {
    out.rows = static_cast<std::int32_t>(rows.size());
    out.cols = static_cast<std::int32_t>(width);
    out.pixels.resize(rows.size() * width * 3);
    std::uint8_t* dst = out.pixels.data();
    for (const png_bytep row : rows)
        for (png_uint_32 x = 0; x < width; ++x, dst += 3) {
            const std::uint8_t* p = row + x * channels;
            dst[0] = p[0];
            dst[1] = channels >= 3 ? p[1] : p[0];
            dst[2] = channels >= 3 ? p[2] : p[0];
        }
}

bool read_png(png_read_state* s, memory_source* src) {
    if (setjmp(png_jmpbuf(s->png)) != 0)
        return false;
    png_set_read_fn(s->png, src, read_from_memory);
    png_set_user_limits(s->png, 1u << 20, 1u << 20);
    png_read_info(s->png, s->info);
    const png_uint_32 width = png_get_image_width(s->png, s->info);
    const png_uint_32 height = png_get_image_height(s->png, s->info);
    if (static_cast<std::uint64_t>(width) * height > static_cast<std::uint64_t>(max_image_pixels)) {
        s->too_large = true;
        s->out->rows = static_cast<std::int32_t>(height);
        s->out->cols = static_cast<std::int32_t>(width);
        return true;
    }
    png_set_scale_16(s->png);
    png_set_palette_to_rgb(s->png);
    png_set_expand_gray_1_2_4_to_8(s->png);
    png_set_strip_alpha(s->png);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    const png_byte channels = png_get_channels(s->png, s->info);
    const std::size_t stride = png_get_rowbytes(s->png, s->info);
    s->rgb.assign(stride * height, 0);
    s->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        s->rows[y] = s->rgb.data() + y * stride;
    png_read_image(s->png, s->rows.data());
    png_read_end(s->png, nullptr);
    s->out->rows = static_cast<std::int32_t>(height);
    s->out->cols = static_cast<std::int32_t>(width);
    if (s->colour != nullptr) {
        colour_from_rows(s->rows, width, channels, *s->colour);
        return true;
    }
    s->out->pixels.resize(static_cast<std::size_t>(width) * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* src_row = s->rows[y];
        std::uint8_t* dst = s->out->pixels.data() + static_cast<std::size_t>(y) * width;
        for (png_uint_32 x = 0; x < width; ++x)
            dst[x] = channels >= 3 ? luma(src_row[x * channels], src_row[x * channels + 1],
                                          src_row[x * channels + 2])
                                   : src_row[x * channels];
    }
    return true;
}

}  // namespace

namespace {

// The decode into grey, or into colour when colour is given.
grey_image decode_png_into(std::span<const std::uint8_t> bytes, const std::string& name,
                           rgb_image* colour) {
    grey_image out;
    png_read_state s;
    s.out = &out;
    s.colour = colour;
    s.name = &name;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.message, keep_error, ignore_warning);
    if (s.png == nullptr)
        throw image_error(name + ": cannot start the PNG decoder");
    s.info = png_create_info_struct(s.png);
    memory_source src{bytes.data(), bytes.size(), 0};
    const bool ok = s.info != nullptr && read_png(&s, &src);
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    if (!ok)
        throw image_error(name + ": " + (s.message.empty() ? "malformed PNG image" : s.message));
    if (s.too_large)
        check_image_size(out.rows, out.cols, name);
    return out;
}

}  // namespace

grey_image decode_png(std::span<const std::uint8_t> bytes, const std::string& name) {
    return decode_png_into(bytes, name, nullptr);
}

rgb_image decode_png_colour(std::span<const std::uint8_t> bytes, const std::string& name) {
    rgb_image colour;
    decode_png_into(bytes, name, &colour);
    return colour;
}

namespace {

struct png_write_state {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    std::vector<png_bytep> rows;
};

bool write_png(png_write_state* s, std::FILE* f, const rgb_image& img) {
    if (setjmp(png_jmpbuf(s->png)) != 0)
        return false;
    png_init_io(s->png, f);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(img.cols),
                 static_cast<png_uint_32>(img.rows), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    s->rows.resize(static_cast<std::size_t>(img.rows));
    for (std::int32_t y = 0; y < img.rows; ++y)
        s->rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(img.pixels.data() + static_cast<std::size_t>(y) *
                                                          static_cast<std::size_t>(img.cols) * 3);
    png_set_rows(s->png, s->info, s->rows.data());
    png_write_png(s->png, s->info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

void write_png_file(const std::string& path, const rgb_image& img) {
    if (img.rows <= 0 || img.cols <= 0)
        throw image_error(path + ": a PNG image needs at least one pixel");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        throw image_error(path + ": " + std::strerror(errno));
    png_write_state s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.message, keep_error, ignore_warning);
    s.info = s.png != nullptr ? png_create_info_struct(s.png) : nullptr;
    const bool ok = s.info != nullptr && write_png(&s, f, img);
    png_destroy_write_struct(&s.png, &s.info);
    const int failure = finish_output(f, {}, path.c_str());
    if (!ok) {
        ::unlink(path.c_str());
        throw image_error(path + ": " + (s.message.empty() ? "cannot write PNG" : s.message));
    }
    if (failure != 0)
        throw image_error(path + ": " + std::strerror(failure));
}
