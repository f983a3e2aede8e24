// PNG through libpng: any bit depth and colour type read as 8-bit grey or
// RGB, and RGB written for the overlay.

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// libpng warns and goes on where a file breaks the format's rules. In a
// critical chunk (IHDR, PLTE, IDAT, IEND: the image itself: a stream with
// data after its end, a failed checksum at its end, palette indices past
// the palette) that is a refusal; the ancillary chunks that remain (tRNS)
// are not used.
void refuse_critical_warning(png_structp png, png_const_charp message) {
    const png_uint_32 chunk = png_get_io_chunk_type(png);
    const bool ancillary = ((chunk >> 29) & 1) != 0;  // lower-case first letter
    if (!ancillary)
        png_error(png, message);
}

// The bytes of image data (IDAT chunks) the file holds up to IEND, a chunk
// cut short counting with the bytes it has; libpng reports the cut.
std::uint64_t image_data_bytes(std::span<const std::uint8_t> bytes) {
    std::uint64_t total = 0;
    for (std::size_t at = 8; at < bytes.size() && bytes.size() - at >= 8;) {
        const std::uint8_t* c = bytes.data() + at;
        const std::uint64_t length =
            std::uint64_t{c[0]} << 24 | std::uint64_t{c[1]} << 16 | std::uint64_t{c[2]} << 8 | c[3];
        const std::uint64_t held = bytes.size() - at - 8;
        if (std::memcmp(c + 4, "IDAT", 4) == 0)
            total += std::min(length, held);
        if (std::memcmp(c + 4, "IEND", 4) == 0 || length + 4 > held)
            break;
        at += static_cast<std::size_t>(length) + 12;
    }
    return total;
}

// Deflate turns one byte into at most 1032: its longest match, 258 bytes,
// takes at least two bits (a length code and a distance code of one bit
// each). So the pixels of a PNG, at their bit depth, fill at most 1032
// times its bytes of image data; a file that claims more is cut short or
// corrupt, and is refused before its raster is allocated.
constexpr std::uint64_t deflate_most_expansion = 1032;

// libpng's own limits, which every accepted image stays within: sides of
// up to max_image_pixels (the limit is on the pixel count, which the
// decoder checks itself), and for the few chunks it keeps (PLTE, tRNS)
// libpng's usual 8 MB and 1000 chunks.
constexpr png_uint_32 most_png_side = static_cast<png_uint_32>(max_image_pixels);
constexpr png_alloc_size_t most_chunk_bytes = 8000000;
constexpr png_uint_32 most_kept_chunks = 1000;

// State that survives the jump: everything the read touches after setjmp.
struct png_read_state {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string message;
    std::vector<std::uint8_t> row;
    grey_image* out = nullptr;
    rgb_image* colour = nullptr;  // set: the samples as R G B instead of grey
    const std::string* name = nullptr;
    std::uint64_t image_data = 0;  // bytes of IDAT
    bool too_large = false;
    bool too_little_data = false;
};

// The pass geometry of a raster: where its rows and columns start and how
// far apart they lie. Adam7's seven passes, or one pass of the whole image.
struct pass_layout {
    png_uint_32 rows, cols, row0, col0, row_step, col_step;
};

pass_layout layout(bool interlaced, int pass, png_uint_32 height, png_uint_32 width) {
    if (!interlaced)
        return {height, width, 0, 0, 1, 1};
    const auto u = [](auto v) {
        return static_cast<png_uint_32>(v);
    };
    return {u(PNG_PASS_ROWS(height, pass)), u(PNG_PASS_COLS(width, pass)),
            u(PNG_PASS_START_ROW(pass)),    u(PNG_PASS_START_COL(pass)),
            u(PNG_PASS_ROW_OFFSET(pass)),   u(PNG_PASS_COL_OFFSET(pass))};
}

bool read_png(png_read_state* s, memory_source* src) {
    if (setjmp(png_jmpbuf(s->png)) != 0)
        return false;
    png_set_read_fn(s->png, src, read_from_memory);
    png_set_user_limits(s->png, most_png_side, most_png_side);
    png_set_chunk_malloc_max(s->png, most_chunk_bytes);
    png_set_chunk_cache_max(s->png, most_kept_chunks);
    // Every chunk but the image's own (IHDR, PLTE, tRNS, IDAT, IEND) is
    // skipped unread: text, profiles and the rest would only cost memory.
    png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // A chunk that fails its CRC is damage, wherever it lies.
    png_set_crc_action(s->png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    png_read_info(s->png, s->info);
    const png_uint_32 width = png_get_image_width(s->png, s->info);
    const png_uint_32 height = png_get_image_height(s->png, s->info);
    s->out->rows = static_cast<std::int32_t>(height);
    s->out->cols = static_cast<std::int32_t>(width);
    if (static_cast<std::uint64_t>(width) * height > static_cast<std::uint64_t>(max_image_pixels)) {
        s->too_large = true;
        return true;
    }
    const std::uint64_t bits =
        std::uint64_t{png_get_bit_depth(s->png, s->info)} * png_get_channels(s->png, s->info);
    if (static_cast<std::uint64_t>(width) * height * bits / 8 >
        deflate_most_expansion * (s->image_data + 1)) {
        s->too_little_data = true;
        return true;
    }
    png_set_scale_16(s->png);
    png_set_strip_alpha(s->png);
    // Palette images come as one index a byte, made grey here, so that an
    // index past the palette (libpng would give black) is refused. (libpng's
    // expansion of low-depth grey would expand the palette too.)
    const bool palette = png_get_color_type(s->png, s->info) == PNG_COLOR_TYPE_PALETTE;
    std::array<int, 256> palette_grey;
    std::array<png_color, 256> palette_rgb{};
    palette_grey.fill(-1);
    if (!palette)
        png_set_expand_gray_1_2_4_to_8(s->png);
    else {
        png_set_packing(s->png);
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(s->png, s->info, &colours, &count);
        for (int i = 0; i < count && i < 256; ++i) {
            palette_grey[static_cast<std::size_t>(i)] =
                luma(colours[i].red, colours[i].green, colours[i].blue);
            palette_rgb[static_cast<std::size_t>(i)] = colours[i];
        }
    }
    // Interlaced rows come pass by pass, each placed here, so that no
    // more than a row of colour is ever held.
    const bool interlaced = png_get_interlace_type(s->png, s->info) == PNG_INTERLACE_ADAM7;
    png_read_update_info(s->png, s->info);
    const png_byte channels = png_get_channels(s->png, s->info);
    s->row.assign(png_get_rowbytes(s->png, s->info), 0);
    // Grey, or R G B where the caller asks for the colours (grey repeated).
    const std::size_t depth = s->colour != nullptr ? 3 : 1;
    std::vector<std::uint8_t>& pixels = s->colour != nullptr ? s->colour->pixels : s->out->pixels;
    if (s->colour != nullptr) {
        s->colour->rows = s->out->rows;
        s->colour->cols = s->out->cols;
    }
    pixels.assign(static_cast<std::size_t>(width) * height * depth, 0);
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const pass_layout p = layout(interlaced, pass, height, width);
        if (p.rows == 0 || p.cols == 0)
            continue;  // libpng skips empty passes too
        for (png_uint_32 r = 0; r < p.rows; ++r) {
            png_read_row(s->png, s->row.data(), nullptr);
            std::uint8_t* dst =
                pixels.data() +
                (static_cast<std::size_t>(p.row0 + r * p.row_step) * width + p.col0) * depth;
            const std::uint8_t* px = s->row.data();
            for (png_uint_32 x = 0; x < p.cols; ++x, px += channels) {
                std::uint8_t* out = dst + static_cast<std::size_t>(x) * p.col_step * depth;
                if (palette && palette_grey[px[0]] < 0)
                    png_error(s->png, "a palette index past the end of the palette");
                if (depth == 1) {
                    *out = channels >= 3 ? luma(px[0], px[1], px[2])
                           : palette     ? static_cast<std::uint8_t>(palette_grey[px[0]])
                                         : px[0];
                } else if (channels >= 3) {
                    out[0] = px[0];
                    out[1] = px[1];
                    out[2] = px[2];
                } else if (palette) {
                    const png_color& c = palette_rgb[px[0]];
                    out[0] = c.red;
                    out[1] = c.green;
                    out[2] = c.blue;
                } else {
                    out[0] = out[1] = out[2] = px[0];
                }
            }
        }
    }
    png_read_end(s->png, nullptr);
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
    s.image_data = image_data_bytes(bytes);
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.message, keep_error,
                                   refuse_critical_warning);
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
    if (s.too_little_data)
        throw image_error(name + ": " + std::to_string(out.cols) + " x " +
                          std::to_string(out.rows) + " pixels cannot lie in its " +
                          std::to_string(s.image_data) +
                          " bytes of image data: the file is cut short or corrupt");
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
