// The netpbm family (PBM, PGM, PPM, PAM; raw and plain; any maxval up to
// 65535) through libnetpbm's PAM interface.

#include <setjmp.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#include "image_io/codecs.h"

extern "C" {
#include <netpbm/pam.h>
}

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

// The size a PBM, PGM or PPM header (P1 to P6) gives, when it reads as
// one: libnetpbm refuses images with no pixels, which are valid here (the
// suite's own programs write them for an empty input).
bool header_size(std::span<const std::uint8_t> bytes, long& cols, long& rows) {
    std::size_t i = 2;
    long values[2] = {-1, -1};
    for (long& v : values) {
        for (;;) {
            while (i < bytes.size() && std::isspace(bytes[i]))
                ++i;
            if (i < bytes.size() && bytes[i] == '#') {
                while (i < bytes.size() && bytes[i] != '\n')
                    ++i;
                continue;
            }
            break;
        }
        if (i >= bytes.size() || !std::isdigit(bytes[i]))
            return false;
        // The whole number, held at 2^31 once past the int range.
        v = 0;
        while (i < bytes.size() && std::isdigit(bytes[i]))
            v = std::min(v * 10 + (bytes[i++] - '0'), long{1} << 31);
    }
    cols = values[0];
    rows = values[1];
    return bytes.size() >= 2 && bytes[1] >= '1' && bytes[1] <= '6';
}

}  // namespace

namespace {

// The decode into grey, or into colour when colour is given.
grey_image decode_netpbm_into(std::span<const std::uint8_t> bytes, const std::string& name,
                              rgb_image* colour) {
    long cols = 0, rows = 0;
    const bool sized = header_size(bytes, cols, rows);
    if (sized && (cols > std::numeric_limits<std::int32_t>::max() ||
                  rows > std::numeric_limits<std::int32_t>::max()))
        throw image_error(name + ": the image's width or height is too large to read");
    if (sized && (cols == 0 || rows == 0)) {
        grey_image empty;
        empty.rows = static_cast<std::int32_t>(rows);
        empty.cols = static_cast<std::int32_t>(cols);
        if (colour != nullptr) {
            colour->rows = empty.rows;
            colour->cols = empty.cols;
        }
        return empty;
    }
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
