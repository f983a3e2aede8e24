// TIFF through libtiff, from memory. Grey and RGB images of 8 or 16 bits a
// sample, in strips or tiles, with interleaved or separate planes and any
// compression libtiff decodes, are read sample by sample, so that a 16-bit
// sample is rounded to 0..255 once, as the other decoders round theirs;
// every other layout (bilevel, palette, 4-bit, YCbCr, CMYK, signed or
// floating samples, rotated orientations) goes through libtiff's RGBA
// interface, which gives 8 bits a channel. Extra samples (alpha) are
// ignored. Of several pages the first is read, with a note saying so.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image_io/codecs.h"

namespace {

// The file in memory as libtiff's client I/O sees it.
struct memory_file {
    const std::uint8_t* data;
    toff_t size;
    toff_t at;
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t n) {
    auto* f = static_cast<memory_file*>(handle);
    if (n <= 0 || f->at >= f->size)
        return 0;
    const toff_t k = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->at);
    std::memcpy(out, f->data + f->at, static_cast<std::size_t>(k));
    f->at += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<memory_file*>(handle);
    const toff_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->size : 0;
    if (offset > std::numeric_limits<toff_t>::max() - base)
        return static_cast<toff_t>(-1);
    f->at = base + offset;
    return f->at;
}

int close_proc(thandle_t) { return 0; }

toff_t size_proc(thandle_t handle) { return static_cast<memory_file*>(handle)->size; }

// The bytes are in memory already: libtiff reads uncompressed strips in
// place.
int map_proc(thandle_t handle, void** base, toff_t* size) {
    auto* f = static_cast<memory_file*>(handle);
    *base = const_cast<std::uint8_t*>(f->data);
    *size = f->size;
    return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// The first error libtiff reports, kept for the message; warnings are
// dropped.
int keep_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(user);
    if (message->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *message = text;
        // One line, whatever the library put in it, and without the file's
        // name, which some messages begin with (the caller's line has it).
        std::replace(message->begin(), message->end(), '\n', ' ');
        const std::string prefix = std::string(module != nullptr ? module : "") + ": ";
        if (module != nullptr && message->rfind(prefix, 0) == 0)
            message->erase(0, prefix.size());
    }
    return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct tiff_closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct options_freer {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The tags that decide how the pixels are read.
struct layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1;  // per pixel, extra samples included
    std::uint16_t bits = 1;
    std::uint16_t photometric = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    bool has_photometric = false;
    bool tiled = false;
};

layout read_layout(TIFF* t) {
    layout l;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
    l.has_photometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric) != 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &l.orientation);
    l.tiled = TIFFIsTiled(t) != 0;
    return l;
}

// The channels the sample-by-sample reader gives (1 grey, 3 RGB), or 0
// when the layout is one for the RGBA interface.
int direct_channels(const layout& l) {
    if ((l.bits != 8 && l.bits != 16) || l.format != SAMPLEFORMAT_UINT ||
        l.orientation != ORIENTATION_TOPLEFT || !l.has_photometric)
        return 0;
    if ((l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) &&
        l.samples >= 1)
        return 1;
    if (l.photometric == PHOTOMETRIC_RGB && l.samples >= 3)
        return 3;
    return 0;
}

[[noreturn]] void fail(const std::string& name, const std::string& message, const char* otherwise) {
    throw image_error(name + ": " + (message.empty() ? otherwise : message));
}

// The reading of one page's strips or tiles, sample by sample, into rows x
// cols pixels of `channels` 8-bit channels.
struct block_reader {
    TIFF* t;
    const layout& l;
    int channels;
    const std::string& name;
    const std::string& message;  // libtiff's first error, for the failures
    std::size_t bytes = 1;       // of a sample
    std::size_t step = 1;        // samples of a pixel in a block
    std::vector<std::uint8_t> block;
    std::vector<std::uint8_t> pixels;
};

// A buffer for one strip or tile of `size` bytes, refused when the file
// declares blocks larger than an image at the pixel limit could need.
void reserve(block_reader& r, std::uint64_t size) {
    const std::uint64_t largest = static_cast<std::uint64_t>(max_image_pixels) * 8;
    if (size == 0 || size > largest)
        fail(r.name, "", "TIFF strips or tiles of an impossible size");
    r.block.resize(static_cast<std::size_t>(size));
}

// Copies a block of `rows` x `cols` pixels, `stride` samples a row, whose
// top left pixel lands at (y, x), into the channel(s) of plane.
void place(block_reader& r, std::uint32_t y, std::uint32_t x, std::uint32_t rows,
           std::uint32_t cols, std::size_t stride, int plane) {
    const layout& l = r.l;
    const bool contiguous = l.planar == PLANARCONFIG_CONTIG;
    const std::size_t first = contiguous ? 0 : static_cast<std::size_t>(plane);
    const std::size_t count = contiguous ? static_cast<std::size_t>(r.channels) : 1;
    const bool invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    const std::uint32_t maxval = r.bytes == 1 ? 255 : 65535;
    for (std::uint32_t dy = 0; dy < rows && y + dy < l.height; ++dy)
        for (std::uint32_t dx = 0; dx < cols && x + dx < l.width; ++dx) {
            const std::size_t at = dy * stride + dx * r.step;
            std::uint8_t* dst =
                r.pixels.data() + ((static_cast<std::size_t>(y + dy) * l.width + x + dx) *
                                       static_cast<std::size_t>(r.channels) +
                                   first);
            for (std::size_t k = 0; k < count; ++k) {
                std::uint32_t v;
                if (r.bytes == 1) {
                    v = r.block[at + k];
                } else {
                    std::uint16_t sample;
                    std::memcpy(&sample, r.block.data() + (at + k) * 2, 2);
                    v = sample;
                }
                dst[k] = scale_sample(invert ? maxval - v : v, maxval);
            }
        }
}

void read_strips(block_reader& r, int plane) {
    const layout& l = r.l;
    std::uint32_t per_strip = 0;
    TIFFGetFieldDefaulted(r.t, TIFFTAG_ROWSPERSTRIP, &per_strip);
    per_strip = std::clamp<std::uint32_t>(per_strip, 1, std::max<std::uint32_t>(l.height, 1));
    const std::size_t stride = static_cast<std::size_t>(l.width) * r.step;
    reserve(r, static_cast<std::uint64_t>(per_strip) * stride * r.bytes);
    for (std::uint64_t y64 = 0; y64 < l.height; y64 += per_strip) {
        const auto y = static_cast<std::uint32_t>(y64);
        const std::uint32_t rows = std::min(per_strip, l.height - y);
        const tmsize_t want = static_cast<tmsize_t>(rows * stride * r.bytes);
        const uint32_t strip = TIFFComputeStrip(r.t, y, static_cast<std::uint16_t>(plane));
        if (TIFFReadEncodedStrip(r.t, strip, r.block.data(), want) < want)
            fail(r.name, r.message, "a TIFF strip cannot be read (damaged, or not enough memory)");
        place(r, y, 0, rows, l.width, stride, plane);
    }
}

void read_tiles(block_reader& r, int plane) {
    const layout& l = r.l;
    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(r.t, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(r.t, TIFFTAG_TILELENGTH, &tile_height);
    if (tile_width == 0 || tile_height == 0)
        fail(r.name, "", "TIFF tiles of no pixels");
    const std::size_t stride = static_cast<std::size_t>(tile_width) * r.step;
    reserve(r, static_cast<std::uint64_t>(tile_height) * stride * r.bytes);
    const tmsize_t size = static_cast<tmsize_t>(r.block.size());
    for (std::uint64_t y = 0; y < l.height; y += tile_height)
        for (std::uint64_t x = 0; x < l.width; x += tile_width) {
            const auto ty = static_cast<std::uint32_t>(y), tx = static_cast<std::uint32_t>(x);
            const uint32_t tile =
                TIFFComputeTile(r.t, tx, ty, 0, static_cast<std::uint16_t>(plane));
            if (TIFFReadEncodedTile(r.t, tile, r.block.data(), size) < size)
                fail(r.name, r.message,
                     "a TIFF tile cannot be read (damaged, or not enough memory)");
            place(r, ty, tx, tile_height, tile_width, stride, plane);
        }
}

// Rows x cols pixels of `channels` 8-bit channels from the strips or tiles
// of the current page.
std::vector<std::uint8_t> read_direct(TIFF* t, const layout& l, int channels,
                                      const std::string& name, const std::string& message) {
    block_reader r{t, l, channels, name, message, 1, 1, {}, {}};
    r.bytes = l.bits / 8u;
    // Samples of one pixel in one strip or tile: all of them when they are
    // interleaved, one when each plane has strips of its own.
    r.step = l.planar == PLANARCONFIG_CONTIG ? l.samples : 1u;
    r.pixels.assign(
        static_cast<std::size_t>(l.width) * l.height * static_cast<std::size_t>(channels), 0);
    const int planes = l.planar == PLANARCONFIG_CONTIG ? 1 : channels;
    for (int plane = 0; plane < planes; ++plane) {
        if (l.tiled)
            read_tiles(r, plane);
        else
            read_strips(r, plane);
    }
    return std::move(r.pixels);
}

// R G B through libtiff's RGBA interface, top row first, read in bands of
// rgba_band rows so that no RGBA raster of the whole image is held.
constexpr std::uint32_t rgba_band = 64;

std::vector<std::uint8_t> read_rgba(TIFF* t, const layout& l, const std::string& name,
                                    const std::string& message) {
    char reason[1024] = "";
    if (TIFFRGBAImageOK(t, reason) == 0)
        fail(name, reason, "a TIFF layout that cannot be read");
    TIFFRGBAImage image;
    if (TIFFRGBAImageBegin(&image, t, 1, reason) == 0)
        fail(name, reason, "a TIFF layout that cannot be read");
    const std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> ending(&image, TIFFRGBAImageEnd);
    image.req_orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(l.width) * l.height * 3);
    std::vector<std::uint32_t> band(static_cast<std::size_t>(l.width) * rgba_band);
    for (std::uint32_t y = 0; y < l.height; y += rgba_band) {
        const std::uint32_t rows = std::min(rgba_band, l.height - y);
        image.row_offset = static_cast<int>(y);
        image.col_offset = 0;
        if (TIFFRGBAImageGet(&image, band.data(), l.width, rows) == 0)
            fail(name, message, "malformed TIFF image");
        std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * l.width * 3;
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * l.width; ++i) {
            out[3 * i] = static_cast<std::uint8_t>(TIFFGetR(band[i]));
            out[3 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(band[i]));
            out[3 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(band[i]));
        }
    }
    return rgb;
}

// The most pixels a byte of the page's strips or tiles can decode to under
// its compression, with samples of one bit: Deflate cannot expand a byte
// beyond 1032, PackBits beyond 128, LZW's 12-bit codes beyond about 2730;
// JPEG's blocks need at least a bit each (8192 pixels a byte at a quarter
// resolution); other schemes are held to Deflate's bound, which a fax page
// (a few hundred pixels a byte) stays far below.
std::uint64_t most_pixels_a_byte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 8;
        case COMPRESSION_PACKBITS:
            return 8 * 128;
        case COMPRESSION_LZW:
            return 8 * 2731;
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG:
            return 8192;
        default:
            return 8 * 1032;
    }
}

// Refuses a page that declares more samples than its strips or tiles (as
// far as they lie in the file) could decode to, before anything of the
// image's size is allocated: its pixels times the bits of a pixel, all its
// samples together, so that a page of few pixels and thousands of samples
// each is refused too (libtiff would ask for a buffer of them all).
void check_data_holds(TIFF* t, const layout& l, std::uint64_t file_size, const std::string& name) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    const std::uint32_t blocks = l.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    std::uint64_t data = 0;
    for (std::uint32_t i = 0; i < blocks && data < file_size; ++i)
        data += std::min<std::uint64_t>(TIFFGetStrileByteCount(t, i), file_size);
    data = std::min(data, file_size);
    // At most 2^28 pixels (check_image_size) of at most 2^32 bits each.
    const std::uint64_t bits = static_cast<std::uint64_t>(l.width) * l.height *
                               (std::uint64_t{l.samples} * std::max<std::uint16_t>(l.bits, 1));
    if (bits / most_pixels_a_byte(compression) > data)
        fail(name, "", "a TIFF image larger than its data can hold (cut short or corrupt)");
}

}  // namespace

decoded_image decode_tiff(std::span<const std::uint8_t> bytes, const std::string& name,
                          bool want_colour) {
    std::string message;
    const std::unique_ptr<TIFFOpenOptions, options_freer> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_error, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), drop_warning, nullptr);
    memory_file file{bytes.data(), static_cast<toff_t>(bytes.size()), 0};
    const std::unique_ptr<TIFF, tiff_closer> tiff(
        TIFFClientOpenExt(name.c_str(), "r", &file, read_proc, write_proc, seek_proc, close_proc,
                          size_proc, map_proc, unmap_proc, options.get()));
    if (!tiff)
        fail(name, message, "malformed TIFF image");
    TIFF* t = tiff.get();
    const layout l = read_layout(t);
    if (l.width == 0 || l.height == 0)
        fail(name, message, "a TIFF image of no pixels");
    // Before anything of the image's size is allocated.
    check_image_size(l.height, l.width, name);
    check_data_holds(t, l, bytes.size(), name);
    if (l.width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
        l.height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        fail(name, "", "the image's width or height is too large to read");

    const int channels = direct_channels(l);
    std::vector<std::uint8_t> samples =
        channels > 0 ? read_direct(t, l, channels, name, message) : read_rgba(t, l, name, message);
    const int kept = channels > 0 ? channels : 3;

    decoded_image out;
    out.grey.rows = static_cast<std::int32_t>(l.height);
    out.grey.cols = static_cast<std::int32_t>(l.width);
    const std::size_t n = static_cast<std::size_t>(l.width) * l.height;
    if (kept == 1) {
        out.grey.pixels = samples;
    } else {
        out.grey.pixels.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            out.grey.pixels[i] = luma(samples[3 * i], samples[3 * i + 1], samples[3 * i + 2]);
    }
    if (want_colour) {
        out.colour.rows = out.grey.rows;
        out.colour.cols = out.grey.cols;
        if (kept == 3) {
            out.colour.pixels = std::move(samples);
        } else {
            out.colour.pixels.resize(n * 3);
            for (std::size_t i = 0; i < n; ++i)
                out.colour.pixels[3 * i] = out.colour.pixels[3 * i + 1] =
                    out.colour.pixels[3 * i + 2] = samples[i];
        }
    }
    const tdir_t pages = TIFFNumberOfDirectories(t);
    if (pages > 1)
        out.notes.push_back(name + ": a TIFF of " + std::to_string(pages) +
                            " pages; the first is read");
    return out;
}
