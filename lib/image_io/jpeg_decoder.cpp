// JPEG through libjpeg: grey and YCbCr files read as their luma Y (the
// 0.299/0.587/0.114 sum); CMYK and YCCK files through RGB. In colour (for
// drawing on), libjpeg's own conversion to R G B.

#include <setjmp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_io/codecs.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

// The error manager with a place to jump back to and the library's
// message.
struct jpeg_errors {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jump_back(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<jpeg_errors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

void ignore_message(j_common_ptr, int) {}

struct jpeg_read_state {
    jpeg_decompress_struct cinfo;
    jpeg_errors errors;
    std::vector<std::uint8_t> row;
    grey_image* out = nullptr;
    rgb_image* colour = nullptr;  // set: R G B instead of grey
    bool too_large = false;
};

// One decoded row of R G B, or of CMYK inks, as R G B.
void colour_row(const std::vector<std::uint8_t>& row, bool cmyk, std::size_t width,
                std::uint8_t* dst) {
    for (std::size_t x = 0; x < width; ++x, dst += 3) {
        if (!cmyk) {
            dst[0] = row[x * 3];
            dst[1] = row[x * 3 + 1];
            dst[2] = row[x * 3 + 2];
            continue;
        }
        const std::uint32_t k = row[x * 4 + 3];
        for (std::size_t c = 0; c < 3; ++c)
            dst[c] = static_cast<std::uint8_t>(row[x * 4 + c] * k / 255);
    }
}

bool read_jpeg(jpeg_read_state* s, std::span<const std::uint8_t> bytes) {
    if (setjmp(s->errors.jump) != 0)
        return false;
    jpeg_mem_src(&s->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&s->cinfo, TRUE);
    const bool cmyk =
        s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
    s->cinfo.out_color_space = cmyk ? JCS_CMYK : s->colour != nullptr ? JCS_RGB : JCS_GRAYSCALE;
    const std::int64_t width = s->cinfo.image_width, height = s->cinfo.image_height;
    if (width * height > max_image_pixels) {
        s->too_large = true;
        s->out->rows = static_cast<std::int32_t>(height);
        s->out->cols = static_cast<std::int32_t>(width);
        return true;
    }
    jpeg_start_decompress(&s->cinfo);
    const std::size_t channels = static_cast<std::size_t>(s->cinfo.output_components);
    s->row.assign(static_cast<std::size_t>(width) * channels, 0);
    s->out->rows = static_cast<std::int32_t>(height);
    s->out->cols = static_cast<std::int32_t>(width);
    if (s->colour != nullptr) {
        s->colour->rows = s->out->rows;
        s->colour->cols = s->out->cols;
        s->colour->pixels.assign(static_cast<std::size_t>(width * height) * 3, 0);
        while (s->cinfo.output_scanline < s->cinfo.output_height) {
            const std::size_t y = s->cinfo.output_scanline;
            JSAMPROW rows[1] = {s->row.data()};
            jpeg_read_scanlines(&s->cinfo, rows, 1);
            colour_row(s->row, cmyk, static_cast<std::size_t>(width),
                       s->colour->pixels.data() + y * static_cast<std::size_t>(width) * 3);
        }
        jpeg_finish_decompress(&s->cinfo);
        return true;
    }
    s->out->pixels.assign(static_cast<std::size_t>(width * height), 0);
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        const std::size_t y = s->cinfo.output_scanline;
        JSAMPROW rows[1] = {s->row.data()};
        jpeg_read_scanlines(&s->cinfo, rows, 1);
        std::uint8_t* dst = s->out->pixels.data() + y * static_cast<std::size_t>(width);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            if (!cmyk) {
                dst[x] = s->row[x * channels];
                continue;
            }
            // Adobe's CMYK files store the inks inverted: each sample is
            // 255 minus the ink, so R = C * K / 255 and so on.
            const std::uint32_t c = s->row[x * 4], m = s->row[x * 4 + 1], yk = s->row[x * 4 + 2],
                                k = s->row[x * 4 + 3];
            dst[x] = luma(c * k / 255, m * k / 255, yk * k / 255);
        }
    }
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

}  // namespace

namespace {

// The decode into grey, or into colour when colour is given.
grey_image decode_jpeg_into(std::span<const std::uint8_t> bytes, const std::string& name,
                            rgb_image* colour) {
    grey_image out;
    jpeg_read_state s;
    s.out = &out;
    s.colour = colour;
    s.cinfo.err = jpeg_std_error(&s.errors.base);
    s.errors.base.error_exit = jump_back;
    s.errors.base.emit_message = ignore_message;
    s.errors.message[0] = '\0';
    jpeg_create_decompress(&s.cinfo);
    const bool ok = read_jpeg(&s, bytes);
    jpeg_destroy_decompress(&s.cinfo);
    if (!ok)
        throw image_error(
            name + ": " +
            (s.errors.message[0] != '\0' ? s.errors.message : "malformed JPEG image"));
    if (s.too_large)
        check_image_size(out.rows, out.cols, name);
    return out;
}

}  // namespace

grey_image decode_jpeg(std::span<const std::uint8_t> bytes, const std::string& name) {
    return decode_jpeg_into(bytes, name, nullptr);
}

rgb_image decode_jpeg_colour(std::span<const std::uint8_t> bytes, const std::string& name) {
    rgb_image colour;
    decode_jpeg_into(bytes, name, &colour);
    return colour;
}
