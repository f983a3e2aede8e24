// The netpbm family (PBM, PGM, PPM, PAM; raw and plain; any maxval up to
// 65535) through libnetpbm's PAM interface.

#include <setjmp.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "image_io/codecs.h"
#include "image_io/image_reader.h"

extern "C" {
#include <netpbm/pam.h>
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EP_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(EP_ADDRESS_SANITIZER)
// libnetpbm leaves a string behind when it gives up on a PAM header by
// jumping out of its reader (a header without ENDHDR); the leak checker of
// the sanitizer builds passes over the library's leaks, as the fuzzers'
// suppressions do, without a word, so that such a refusal stays one line.
extern "C" const char* __lsan_default_suppressions() { return "leak:libnetpbm.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// libnetpbm reports errors through a process-wide callback and a
// process-wide jump buffer; the decoder takes a lock so that one decode at
// a time uses them, and the callback keeps the last message here.
std::mutex netpbm_lock;
std::string netpbm_message;

// Without the blanks and line ends the library leaves at its end.
void keep_message(const char* message) {
    netpbm_message = message != nullptr ? message : "";
    while (!netpbm_message.empty() &&
           std::isspace(static_cast<unsigned char>(netpbm_message.back())))
        netpbm_message.pop_back();
}
void drop_message(const char*) {}

void init_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        pm_init("find_ellipses", 0);
        pm_setusererrormsgfn(keep_message);
        pm_setusermessagefn(drop_message);
    });
}

// What a decode leaves for the C++ side; held in memory the jump does not
// disturb.
struct netpbm_read {
    struct pam header;
    tuple* row = nullptr;
    grey_image* out = nullptr;
    rgb_image* colour = nullptr;  // set: R G B instead of grey
    const char* size_error = nullptr;
    jmp_buf* previous = nullptr;  // the jump buffer to restore
    std::uint64_t file_bytes = 0;
    std::uint64_t raster_needs = 0;  // when the file holds less: the bytes its raster needs
    std::uint64_t raster_holds = 0;  // and what it holds after the header
};

// The rows as R G B scaled to 0..255, grey repeated, into r->colour. A
// libnetpbm error jumps out of here to read_rows' setjmp.
void read_colour_rows(netpbm_read* r, bool colour, std::uint32_t maxval) {
    const struct pam& h = r->header;
    r->colour->rows = h.height;
    r->colour->cols = h.width;
    r->colour->pixels.assign(
        static_cast<std::size_t>(h.height) * static_cast<std::size_t>(h.width) * 3, 0);
    r->row = pnm_allocpamrow(&r->header);
    std::uint8_t* dst = r->colour->pixels.data();
    for (int y = 0; y < h.height; ++y) {
        pnm_readpamrow(&r->header, r->row);
        for (int x = 0; x < h.width; ++x, dst += 3) {
            const sample* s = r->row[x];
            for (int c = 0; c < 3; ++c)
                dst[c] = scale_sample(static_cast<std::uint32_t>(s[colour ? c : 0]), maxval);
        }
    }
    pnm_freepamrow(r->row);
    r->row = nullptr;
}

// The least bytes the raster under a header read by libnetpbm takes: raw
// formats (P4 to P7) exactly their packed samples; plain ones (P1 to P3) a
// byte a sample, and for P2 and P3 a blank between samples.
std::uint64_t least_raster_bytes(const struct pam& h) {
    const auto rows = static_cast<std::uint64_t>(h.height);
    const auto cols = static_cast<std::uint64_t>(h.width);
    const auto samples = rows * cols * static_cast<std::uint64_t>(h.depth);
    switch (h.format % 256) {
        case '1':
            return samples;
        case '2':
        case '3':
            return samples == 0 ? 0 : 2 * samples - 1;
        case '4':
            return rows * ((cols + 7) / 8);
        default:
            return samples * (h.maxval > 255 ? 2 : 1);
    }
}

// Reads the header and the rows into r->out; on a libnetpbm error it
// returns false with the message in netpbm_message.
bool read_rows(netpbm_read* r, std::FILE* f) {
    jmp_buf jump;
    if (setjmp(jump) != 0) {
        pm_setjmpbuf(r->previous);
        if (r->row != nullptr)
            pnm_freepamrow(r->row);
        r->row = nullptr;
        return false;
    }
    pm_setjmpbufsave(&jump, &r->previous);
    // The size of the header record up to tuple_type, as PAM_STRUCT_SIZE
    // gives it, but by offsetof: the macro's member access through a null
    // pointer is undefined.
    pnm_readpaminit(
        f, &r->header,
        static_cast<int>(offsetof(struct pam, tuple_type) + sizeof r->header.tuple_type));
    const struct pam& h = r->header;
    // A width or height past the int range comes back from the library
    // wrapped, as a negative number.
    if (h.height < 0 || h.width < 0) {
        r->size_error = "out of range";
        pm_setjmpbuf(r->previous);
        return true;
    }
    if (static_cast<long long>(h.height) * h.width > max_image_pixels) {
        r->size_error = "too large";
        pm_setjmpbuf(r->previous);
        return true;
    }
    // A raster the file cannot hold is refused before it is allocated.
    const long header_end = std::ftell(f);
    const std::uint64_t holds =
        header_end < 0 ? 0 : r->file_bytes - static_cast<std::uint64_t>(header_end);
    if (least_raster_bytes(h) > holds) {
        r->raster_needs = least_raster_bytes(h);
        r->raster_holds = holds;
        pm_setjmpbuf(r->previous);
        return true;
    }
    r->out->rows = h.height;
    r->out->cols = h.width;
    const bool colour = h.depth >= 3;
    const std::uint32_t maxval = static_cast<std::uint32_t>(h.maxval);
    if (r->colour != nullptr) {
        read_colour_rows(r, colour, maxval);
        pm_setjmpbuf(r->previous);
        return true;
    }
    r->out->pixels.assign(static_cast<std::size_t>(h.height) * static_cast<std::size_t>(h.width),
                          0);
    r->row = pnm_allocpamrow(&r->header);
    for (int y = 0; y < h.height; ++y) {
        pnm_readpamrow(&r->header, r->row);
        std::uint8_t* dst =
            r->out->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(h.width);
        if (!colour && maxval == 255) {
            for (int x = 0; x < h.width; ++x) {
                const sample v = r->row[x][0];
                dst[x] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
            continue;
        }
        for (int x = 0; x < h.width; ++x) {
            const sample* s = r->row[x];
            dst[x] = colour ? luma(scale_sample(static_cast<std::uint32_t>(s[0]), maxval),
                                   scale_sample(static_cast<std::uint32_t>(s[1]), maxval),
                                   scale_sample(static_cast<std::uint32_t>(s[2]), maxval))
                            : scale_sample(static_cast<std::uint32_t>(s[0]), maxval);
        }
    }
    pnm_freepamrow(r->row);
    r->row = nullptr;
    pm_setjmpbuf(r->previous);
    return true;
}

// A header alone, read by libnetpbm: where it ends, or -1.
struct netpbm_header {
    struct pam header {};
    long end = -1;
    jmp_buf* previous = nullptr;
};

bool read_header(netpbm_header* h, std::FILE* f) {
    jmp_buf jump;
    if (setjmp(jump) != 0) {
        pm_setjmpbuf(h->previous);
        return false;
    }
    pm_setjmpbufsave(&jump, &h->previous);
    pnm_readpaminit(
        f, &h->header,
        static_cast<int>(offsetof(struct pam, tuple_type) + sizeof h->header.tuple_type));
    h->end = std::ftell(f);
    pm_setjmpbuf(h->previous);
    return true;
}

// The size a PBM, PGM or PPM header (P1 to P6) gives, when its width and
// height read as numbers: libnetpbm refuses images with no pixels, which
// are valid here (the suite's own programs write them for an empty input).
// complete tells whether the header goes on as it must: a maxval of 1 to
// 65535 (but for PBM), then one blank.
struct pnm_size {
    long cols = 0, rows = 0, maxval = 0;
    bool complete = false;
    std::size_t end = 0;  // where the raster begins, when complete
};

std::optional<pnm_size> header_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[1] < '1' || bytes[1] > '6')
        return std::nullopt;
    std::size_t i = 2;
    // The next number after blanks and comments, held at 2^31 once past
    // the int range; -1 when none stands there.
    const auto number = [&]() -> long {
        for (;;) {
            while (i < bytes.size() && std::isspace(bytes[i]))
                ++i;
            if (i >= bytes.size() || bytes[i] != '#')
                break;
            while (i < bytes.size() && bytes[i] != '\n')
                ++i;
        }
        if (i >= bytes.size() || !std::isdigit(bytes[i]))
            return -1;
        long v = 0;
        while (i < bytes.size() && std::isdigit(bytes[i]))
            v = std::min(v * 10 + (bytes[i++] - '0'), long{1} << 31);
        return v;
    };
    pnm_size size;
    size.cols = number();
    size.rows = size.cols < 0 ? -1 : number();
    if (size.rows < 0)
        return std::nullopt;
    const long maxval = bytes[1] == '1' || bytes[1] == '4' ? 1 : number();
    size.maxval = maxval;
    size.complete = maxval >= 1 && maxval <= 65535 && i < bytes.size() && std::isspace(bytes[i]);
    size.end = i + 1;
    return size;
}

// The raster of the commonest file, a raw PGM of 8-bit samples whose
// header has no comment, copied as it stands (libnetpbm reads a row at a
// time through a sample per pixel, a sizeable share of a large image's
// run); empty for any other file, which libnetpbm reads.
std::optional<grey_image> raw_pgm(std::span<const std::uint8_t> bytes,
                                  const std::optional<pnm_size>& sized, const std::string& name) {
    if (!sized || !sized->complete || bytes[0] != 'P' || bytes[1] != '5' || sized->maxval != 255 ||
        sized->rows <= 0 || sized->cols <= 0)
        return std::nullopt;
    if (std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sized->end), '#') !=
        bytes.begin() + static_cast<std::ptrdiff_t>(sized->end))
        return std::nullopt;
    const std::uint64_t raster =
        static_cast<std::uint64_t>(sized->rows) * static_cast<std::uint64_t>(sized->cols);
    if (raster > bytes.size() - sized->end)
        return std::nullopt;  // cut short: libnetpbm's reading says so
    check_image_size(sized->rows, sized->cols, name);
    grey_image out;
    out.rows = static_cast<std::int32_t>(sized->rows);
    out.cols = static_cast<std::int32_t>(sized->cols);
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(sized->end);
    out.pixels.assign(from, from + static_cast<std::ptrdiff_t>(raster));
    return out;
}

}  // namespace

namespace {

// The decode into grey, or into colour when colour is given.
grey_image decode_netpbm_into(std::span<const std::uint8_t> bytes, const std::string& name,
                              rgb_image* colour) {
    const std::optional<pnm_size> sized = header_size(bytes);
    if (sized && (sized->cols > std::numeric_limits<std::int32_t>::max() ||
                  sized->rows > std::numeric_limits<std::int32_t>::max()))
        throw image_error(name + ": the image's width or height is too large to read");
    if (sized && (sized->cols == 0 || sized->rows == 0)) {
        if (!sized->complete)
            throw image_error(name + ": incomplete header: the size must be followed by " +
                              (bytes[1] == '1' || bytes[1] == '4'
                                   ? "a blank"
                                   : "a maxval of 1 to 65535 and a blank"));
        grey_image empty;
        empty.rows = static_cast<std::int32_t>(sized->rows);
        empty.cols = static_cast<std::int32_t>(sized->cols);
        if (colour != nullptr) {
            colour->rows = empty.rows;
            colour->cols = empty.cols;
        }
        return empty;
    }
    if (colour == nullptr)
        if (std::optional<grey_image> raw = raw_pgm(bytes, sized, name))
            return std::move(*raw);
    const std::lock_guard<std::mutex> guard(netpbm_lock);
    init_library();
    // fmemopen reads the caller's bytes in place; "r" never writes them.
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "r");
    if (f == nullptr)
        throw image_error(name + ": cannot read the image from memory");
    grey_image out;
    netpbm_read r;
    r.out = &out;
    r.colour = colour;
    r.file_bytes = bytes.size();
    netpbm_message.clear();
    const bool ok = read_rows(&r, f);
    std::fclose(f);
    if (!ok)
        throw image_error(name + ": " +
                          (netpbm_message.empty() ? "malformed netpbm image" : netpbm_message));
    if (r.size_error != nullptr && (r.header.height < 0 || r.header.width < 0))
        throw image_error(name + ": the image's width or height is too large to read");
    if (r.size_error != nullptr)
        check_image_size(r.header.height, r.header.width, name);
    if (r.raster_needs > 0)
        throw image_error(name + ": truncated file: its pixels take " +
                          std::to_string(r.raster_needs) + " bytes and " +
                          std::to_string(r.raster_holds) + " follow the header");
    return out;
}

}  // namespace

grey_image decode_netpbm(std::span<const std::uint8_t> bytes, const std::string& name) {
    return decode_netpbm_into(bytes, name, nullptr);
}

rgb_image decode_netpbm_colour(std::span<const std::uint8_t> bytes, const std::string& name) {
    rgb_image colour;
    decode_netpbm_into(bytes, name, &colour);
    return colour;
}

std::optional<std::uint64_t> netpbm_encoded_bytes(std::span<const std::uint8_t> head) {
    const std::optional<pnm_size> sized = header_size(head);
    if (sized && (sized->cols == 0 || sized->rows == 0))
        return sized->complete ? std::optional<std::uint64_t>(sized->end) : std::nullopt;
    const std::lock_guard<std::mutex> guard(netpbm_lock);
    init_library();
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(head.data()), head.size(), "r");
    if (f == nullptr)
        return std::nullopt;
    netpbm_header h;
    const bool read = read_header(&h, f);
    std::fclose(f);
    if (!read || h.end < 0 || h.header.height < 0 || h.header.width < 0)
        return std::nullopt;
    const auto header_end = static_cast<std::uint64_t>(h.end);
    // An image past the pixel limit is refused from its header alone.
    if (static_cast<std::int64_t>(h.header.height) * h.header.width > max_image_pixels)
        return header_end;
    const bool plain = h.header.format % 256 >= '1' && h.header.format % 256 <= '3';
    const std::uint64_t samples = static_cast<std::uint64_t>(h.header.height) *
                                  static_cast<std::uint64_t>(h.header.width) *
                                  static_cast<std::uint64_t>(h.header.depth);
    return header_end + (plain ? samples * plain_bytes_a_sample : least_raster_bytes(h.header));
}
