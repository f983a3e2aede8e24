// JPEG through libjpeg: grey and YCbCr files read as their luma Y (the
// 0.299/0.587/0.114 sum); CMYK and YCCK files through RGB. In colour (for
// drawing on), libjpeg's own conversion to R G B.

#include <setjmp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_io/codecs.h"

extern "C" {
#include <jerror.h>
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

// libjpeg goes on after a warning (msg_level -1) with what it can guess:
// zeros for missing or undecodable data. A warning about the data (a file
// cut short, garbage in a scan, a bad Huffman code, a broken progression)
// ends the decode as an error would; the few that concern only a header
// field this decoder does not use pass. Trace messages (msg_level 0 and
// up) are dropped.
void refuse_corrupt_data(j_common_ptr cinfo, int msg_level) {
    if (msg_level >= 0)
        return;
    switch (cinfo->err->msg_code) {
        case JWRN_JFIF_MAJOR:   // an unknown JFIF revision number
        case JWRN_ADOBE_XFORM:  // an unknown Adobe colour transform code
        case JWRN_BOGUS_ICC:    // a broken ICC profile marker: profiles are not read
            return;
        default:
            jump_back(cinfo);
    }
}

// A Huffman-coded scan spends at least a bit on every 8 x 8 block of each
// component it codes (a DC code, or a DC refinement bit; a scan of AC
// coefficients before the DC one is warned of, so refused), and every
// component is sampled at a quarter of the image's resolution each way or
// more. A file of N bytes so holds at most 8 N x 64 x 16 pixels; one that
// claims more is cut short or corrupt, and is refused before libjpeg
// allocates its whole-image buffers. Arithmetic coding has no such floor:
// such files answer to the pixel limit and the memory limit below.
constexpr std::int64_t most_pixels_a_byte = 8 * 64 * 16;

// libjpeg's memory limit: the whole-image coefficient buffers of the
// largest image accepted (four components at full resolution, two bytes a
// coefficient) and room for its rows and tables.
constexpr long most_decoder_memory = 4 * 2 * max_image_pixels + (64L << 20);

struct jpeg_read_state {
    jpeg_decompress_struct cinfo;
    jpeg_errors errors;
    std::vector<std::uint8_t> row;
    grey_image* out = nullptr;
    rgb_image* colour = nullptr;  // set: R G B instead of grey
    bool too_large = false;
    bool too_little_data = false;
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
    s->out->rows = static_cast<std::int32_t>(height);
    s->out->cols = static_cast<std::int32_t>(width);
    if (width * height > max_image_pixels) {
        s->too_large = true;
        return true;
    }
    if (!s->cinfo.arith_code &&
        width * height > most_pixels_a_byte * static_cast<std::int64_t>(bytes.size())) {
        s->too_little_data = true;
        return true;
    }
    jpeg_start_decompress(&s->cinfo);
    const std::size_t channels = static_cast<std::size_t>(s->cinfo.output_components);
    s->row.assign(static_cast<std::size_t>(width) * channels, 0);
    // Reserved, and filled a row at a time: a file that ends early has
    // touched only the memory of the rows it held.
    std::vector<std::uint8_t>& pixels = s->colour != nullptr ? s->colour->pixels : s->out->pixels;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * (s->colour != nullptr ? 3 : 1);
    if (s->colour != nullptr) {
        s->colour->rows = s->out->rows;
        s->colour->cols = s->out->cols;
    }
    pixels.reserve(row_bytes * static_cast<std::size_t>(height));
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW rows[1] = {s->row.data()};
        jpeg_read_scanlines(&s->cinfo, rows, 1);
        const std::size_t at = pixels.size();
        pixels.resize(at + row_bytes);
        std::uint8_t* dst = pixels.data() + at;
        if (s->colour != nullptr) {
            colour_row(s->row, cmyk, static_cast<std::size_t>(width), dst);
            continue;
        }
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
    s.errors.base.emit_message = refuse_corrupt_data;
    s.errors.message[0] = '\0';
    jpeg_create_decompress(&s.cinfo);
    s.cinfo.mem->max_memory_to_use = most_decoder_memory;
    const bool ok = read_jpeg(&s, bytes);
    jpeg_destroy_decompress(&s.cinfo);
    // Past the memory limit libjpeg asks for a backing store on disk, which
    // it does not have.
    if (!ok && (s.errors.base.msg_code == JERR_OUT_OF_MEMORY ||
                s.errors.base.msg_code == JERR_NO_BACKING_STORE))
        throw image_error(name + ": not enough memory to decode the image");
    if (!ok)
        throw image_error(
            name + ": " +
            (s.errors.message[0] != '\0' ? s.errors.message : "malformed JPEG image"));
    if (s.too_large)
        check_image_size(out.rows, out.cols, name);
    if (s.too_little_data)
        throw image_error(name + ": " + std::to_string(out.cols) + " x " +
                          std::to_string(out.rows) + " pixels cannot lie in its " +
                          std::to_string(bytes.size()) +
                          " bytes: the file is cut short or corrupt");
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
