/*
 * Builds small TIFF and WebP files as byte strings, either complete images or headers that declare
 * an image with no pixel data behind them. For complete TIFFs, libtiff runs against a set of
 * client callbacks that read, write and seek inside one growing string, so no disk file is
 * involved. The caller's samples go through a layout step that splits planes, pads tiles and
 * inverts grey before libtiff encodes them. The header-only files are assembled byte by byte. The
 * string is complete only once the TIFF handle is closed, so the writers copy it out after that.
 */
#include "tests/support/image_writers.h"

#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// A TIFF being written into memory.
struct memory_out {
    std::string bytes;
    // The file position shared by reads, writes and seeks. It may lie past the end of bytes: a
    // read there gives 0, and a write fills the gap.
    toff_t at = 0;
};

tmsize_t out_read(thandle_t h, void* data, tmsize_t n) {
    auto* m = static_cast<memory_out*>(h);
    if (m->at >= m->bytes.size())
        return 0;
    // A read that crosses the end is cut short: with 10 bytes held and at = 8, a request for 4
    // copies 2 and returns 2.
    const std::size_t k =
        std::min<std::size_t>(static_cast<std::size_t>(n), m->bytes.size() - m->at);
    std::memcpy(data, m->bytes.data() + m->at, k);
    m->at += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t out_write(thandle_t h, void* data, tmsize_t n) {
    auto* m = static_cast<memory_out*>(h);
    // Grow before taking data(), since resize may move the buffer. A write in the middle
    // overwrites in place without shortening the string, which lets libtiff go back and patch
    // offsets. Bytes skipped by a seek past the end become zeros.
    if (m->bytes.size() < m->at + static_cast<toff_t>(n))
        m->bytes.resize(m->at + static_cast<toff_t>(n));
    std::memcpy(m->bytes.data() + m->at, data, static_cast<std::size_t>(n));
    m->at += static_cast<toff_t>(n);
    return n;
}
toff_t out_seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<memory_out*>(h);
    // SEEK_SET falls into the last case, with base 0. The string is not resized here; only a later
    // write extends it.
    m->at = (whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0) + off;
    return m->at;
}
int out_close(thandle_t) { return 0; }
toff_t out_size(thandle_t h) { return static_cast<memory_out*>(h)->bytes.size(); }
// Returning 0 tells libtiff that no memory mapping is available, so it uses the read and seek
// callbacks instead.
int out_map(thandle_t, void**, toff_t*) { return 0; }
void out_unmap(thandle_t, void*, toff_t) {}

// The handle keeps the address of m, so m must stay in place and outlive the TIFF. The mode letter
// after w picks the byte order of the file, b for big-endian and l for little-endian, whatever the
// machine's own order is.
TIFF* open_memory(memory_out& m, bool big_endian) {
    TIFF* t = TIFFClientOpen("test.tif", big_endian ? "wb" : "wl", &m, out_read, out_write,
                             out_seek, out_close, out_size, out_map, out_unmap);
    if (t == nullptr)
        throw std::runtime_error("cannot start a TIFF in memory");
    return t;
}

// The bytes of samples[first...] as the page stores them: `count` samples
// from `first`, every `step`-th.
void put_sample(std::vector<std::uint8_t>& out, std::uint16_t v, int bits) {
    // Only the low byte is kept at 8 bits, so callers give samples of 0 to 255 there; 300 would be
    // stored as 44.
    if (bits == 8) {
        out.push_back(static_cast<std::uint8_t>(v));
        return;
    }
    std::uint8_t two[2];
    std::memcpy(two, &v, 2);  // the machine's order: libtiff swaps as the file needs
    out.push_back(two[0]);
    out.push_back(two[1]);
}

}  // namespace

std::string tiff_bytes(const tiff_layout& l, const std::vector<std::uint16_t>& samples) {
    memory_out m;
    TIFF* t = open_memory(m, l.big_endian);
    for (int page = 0; page < l.pages; ++page) {
        // TIFFSetField is variadic and cannot convert its arguments, hence the explicit casts to
        // the width each tag expects. The layout tags must all be set before the first tile or
        // scanline of the page is written.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(l.cols));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(l.rows));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(l.channels));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(l.bits));
        TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(l.compression));
        const bool colour = l.channels >= 3;
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     colour           ? PHOTOMETRIC_RGB
                     : l.min_is_white ? PHOTOMETRIC_MINISWHITE
                                      : PHOTOMETRIC_MINISBLACK);
        // The photometric tag accounts for one or three samples, so a second or fourth one has to
        // be declared as extra, here alpha not multiplied into the colour.
        if (l.channels == 2 || l.channels == 4) {
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                     l.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        if (l.pages > 1) {
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page),
                         static_cast<std::uint16_t>(l.pages));
        }
        // Separate planes make one pass per channel with one sample per pixel; contiguous storage
        // makes one pass with all the channels. The loops below therefore pass p or k as the
        // channel.
        const int planes = l.separate_planes ? l.channels : 1;
        const int per_pixel = l.separate_planes ? 1 : l.channels;
        // The stored sample of (r, c) in plane p, channel k of the pixel.
        auto sample = [&](int r, int c, int k) {
            // The input is always interleaved, however the file stores it. With 4 columns and 3
            // channels, row 1, column 2, channel 1 is samples[(4 + 2) * 3 + 1] = samples[19].
            const std::uint16_t v =
                samples[static_cast<std::size_t>((r * l.cols + c) * l.channels + k)];
            // Inversion subtracts from the largest sample value, so an 8-bit 10 is stored as 245.
            // Alpha (k = 1) keeps its value.
            const std::uint16_t top = l.bits == 8 ? 255 : 65535;
            return l.min_is_white && !colour && k == 0 ? static_cast<std::uint16_t>(top - v) : v;
        };
        if (l.tiled) {
            constexpr int side = 16;
            TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(side));
            TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(side));
            for (int p = 0; p < planes; ++p)
                for (int y = 0; y < l.rows; y += side)
                    for (int x = 0; x < l.cols; x += side) {
                        // libtiff takes whole tiles, so positions beyond the image are padded with
                        // 0. With 20 columns the second tile starts at x = 16 and its columns 20
                        // to 31 are padding.
                        std::vector<std::uint8_t> tile;
                        for (int r = y; r < y + side; ++r)
                            for (int c = x; c < x + side; ++c)
                                for (int k = 0; k < per_pixel; ++k)
                                    put_sample(tile,
                                               r < l.rows && c < l.cols
                                                   ? sample(r, c, l.separate_planes ? p : k)
                                                   : 0,
                                               l.bits);
                        TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(x),
                                      static_cast<std::uint32_t>(y), 0,
                                      static_cast<std::uint16_t>(p));
                    }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(l.rows_per_strip));
            for (int p = 0; p < planes; ++p)
                for (int r = 0; r < l.rows; ++r) {
                    // Each row is built in its own buffer because libtiff may swap 16-bit samples
                    // in place while writing. Rows go out in ascending order within a plane, as
                    // compressed strips require.
                    std::vector<std::uint8_t> row;
                    for (int c = 0; c < l.cols; ++c)
                        for (int k = 0; k < per_pixel; ++k)
                            put_sample(row, sample(r, c, l.separate_planes ? p : k), l.bits);
                    TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(r),
                                      static_cast<std::uint16_t>(p));
                }
        }
        // Ends the page; the next one starts from default tags, which is why the loop sets them
        // all again.
        TIFFWriteDirectory(t);
    }
    // Closing flushes what libtiff still holds into m, so it must come before m.bytes is returned.
    TIFFClose(t);
    return m.bytes;
}

std::string palette_tiff_bytes(int rows, int cols, const std::vector<std::uint8_t>& indices,
                               const std::vector<std::uint8_t>& rgb_map) {
    memory_out m;
    TIFF* t = open_memory(m, false);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(cols));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(1));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows));
    std::vector<std::uint16_t> map[3];
    for (int k = 0; k < 3; ++k) {
        // An 8-bit palette needs 256 entries per colour, so entries missing from rgb_map stay
        // black. The map may hold at most 768 bytes, 256 triples.
        map[k].assign(256, 0);
        // Colour map entries are 16-bit; multiplying by 257 takes 255 to 65535 and 0 to 0.
        for (std::size_t i = 0; 3 * i + k < rgb_map.size(); ++i)
            map[k][i] = static_cast<std::uint16_t>(rgb_map[3 * i + k] * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    for (int r = 0; r < rows; ++r)
        TIFFWriteScanline(t, const_cast<std::uint8_t*>(indices.data() + r * cols),
                          static_cast<std::uint32_t>(r), 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
    return m.bytes;
}

std::string tiff_header_only(std::uint32_t rows, std::uint32_t cols, std::uint16_t samples,
                             std::uint16_t bits, std::uint16_t compression) {
    // Little-endian: the header, then one directory of nine entries (tag,
    // type, count, value), each value held in the entry.
    std::string b = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
    auto u16 = [&](std::uint32_t v) {
        b += static_cast<char>(v & 0xff);
        b += static_cast<char>((v >> 8) & 0xff);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    // Entries are listed in ascending tag order, as TIFF requires. The finished file is 8 + 2 + 9
    // * 12 + 4 = 122 bytes, so a strip offset of 1048576 lies well beyond it.
    const std::uint32_t entries[][3] = {
        {256, 4, cols},                                    // ImageWidth, LONG
        {257, 4, rows},                                    // ImageLength
        {258, 3, bits},                                    // BitsPerSample, SHORT
        {259, 3, compression},                             // 1: none
        {262, 3, 1},                                       // Photometric: min-is-black
        {273, 4, 1u << 20},                                // StripOffsets: past the end of the file
        {277, 3, samples},                                 // SamplesPerPixel
        {278, 4, rows},                                    // RowsPerStrip
        {279, 4, rows > 0 && cols > 0 ? 0xffffffffu : 0},  // StripByteCounts
    };
    u16(std::size(entries));
    for (const auto& e : entries) {
        u16(e[0]);
        u16(e[1]);
        u32(1);
        // The value field is four bytes wide; in this byte order a SHORT sits in the first two and
        // the rest is padding.
        if (e[1] == 3) {
            u16(e[2]);
            u16(0);
        } else {
            u32(e[2]);
        }
    }
    u32(0);  // no next directory
    return b;
}

std::string webp_header_only(int rows, int cols) {
    // RIFF, its length, WEBP; the VP8L chunk: its tag and length, the
    // signature byte 0x2f, then width - 1 and height - 1 in 14 bits each,
    // the alpha bit and a version of 0, least significant bits first.
    const std::uint32_t bits =
        static_cast<std::uint32_t>(cols - 1) | (static_cast<std::uint32_t>(rows - 1) << 14);
    // The chunk length 0x0d is 13: the signature byte, 4 bytes of packed fields and the 8 zeros.
    // For 2 rows and 3 columns the packed value is 2 | (1 << 14) = 16386.
    std::string chunk = "VP8L";
    chunk += std::string("\x0d\0\0\0", 4);
    chunk += '\x2f';
    for (int k = 0; k < 4; ++k)
        chunk += static_cast<char>((bits >> (8 * k)) & 0xff);
    chunk += std::string(8, '\0');  // what should follow: the image's code
    // The RIFF length leaves out its own tag and length field: 4 for WEBP plus the 21-byte chunk
    // gives 25.
    const std::uint32_t riff = static_cast<std::uint32_t>(4 + chunk.size());
    std::string b = "RIFF";
    for (int k = 0; k < 4; ++k)
        b += static_cast<char>((riff >> (8 * k)) & 0xff);
    return b + "WEBP" + chunk;
}

std::string webp_lossless(int rows, int cols, const std::vector<std::uint8_t>& rgb) {
    std::uint8_t* out = nullptr;
    // The stride is cols * 3 bytes, so rgb must hold rows * cols * 3 values without row padding.
    // The encoder allocates out, which is copied and then released with WebPFree.
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), cols, rows, cols * 3, &out);
    if (size == 0)
        throw std::runtime_error("cannot encode a WebP image");
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

std::vector<std::uint16_t> widened(const std::vector<std::uint8_t>& grey) {
    std::vector<std::uint16_t> out(grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i)
        out[i] = static_cast<std::uint16_t>(grey[i] * 257);
    return out;
}
