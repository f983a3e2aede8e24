#include "image_io/image_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image_io/image_io.h"

namespace {

// Reads from f until bytes holds `until` bytes or the stream ends, its
// memory growing by doubling but never past `most`; throws image_error on
// a read error.
void read_until(std::FILE* f, std::vector<std::uint8_t>& bytes, std::uint64_t until,
                std::uint64_t most, const std::string& name) {
    std::uint8_t buffer[1 << 16];
    while (bytes.size() < until) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, until - bytes.size()));
        const std::size_t n = std::fread(buffer, 1, want, f);
        if (bytes.size() + n > bytes.capacity())
            bytes.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(most, std::max(bytes.size() + n, 2 * bytes.capacity()))));
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < want)
            break;
    }
    if (std::ferror(f))
        throw image_error(name + ": " + std::strerror(errno != 0 ? errno : EIO));
}

// The bytes worth reading of a stream that begins with head.
std::uint64_t bytes_worth_reading(std::span<const std::uint8_t> head) {
    switch (sniff_format(head.first(std::min<std::size_t>(head.size(), sniff_bytes)))) {
        case image_format::unknown:
            return head.size();  // refused from its first bytes
        case image_format::netpbm:
            return netpbm_encoded_bytes(head).value_or(head.size());
        default:
            return max_encoded_bytes;
    }
}

// Where a PNG stream ends, learnt as its bytes come: after its IEND chunk,
// or where a chunk is no chunk (a type of other than four letters, a
// length past 2^31 - 1), at which libpng refuses it.
class png_end {
public:
    // The bytes worth reading, given those read: max_encoded_bytes while
    // the end is not in sight.
    std::uint64_t worth(std::span<const std::uint8_t> bytes) {
        while (bytes.size() >= next_ + 8) {
            const std::uint8_t* c = bytes.data() + next_;
            const std::uint64_t length = std::uint64_t{c[0]} << 24 | std::uint64_t{c[1]} << 16 |
                                         std::uint64_t{c[2]} << 8 | c[3];
            const bool letters = std::all_of(c + 4, c + 8, [](std::uint8_t b) {
                return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
            });
            if (!letters || length > 0x7fffffff)
                return next_ + 8;
            next_ += length + 12;
            if (std::memcmp(c + 4, "IEND", 4) == 0)
                return next_;
        }
        return max_encoded_bytes;
    }

private:
    std::uint64_t next_ = 8;  // the next chunk's offset
};

// Where a JPEG stream ends, learnt as its bytes come: after its end-of-
// image marker, or where a segment is expected and no marker stands
// (libjpeg refuses the garbage there). Segments are skipped by their
// lengths; in the entropy-coded data after a start of scan, a 0xff byte
// followed by 0 (a stuffed byte), a restart marker or another 0xff (fill)
// is data, any other marker ends it.
class jpeg_end {
public:
    std::uint64_t worth(std::span<const std::uint8_t> bytes) {
        for (;;) {
            if (in_scan_) {
                while (next_ + 1 < bytes.size()) {
                    const std::uint8_t b = bytes[next_ + 1];
                    if (bytes[next_] != 0xff || b == 0x00 || b == 0xff ||
                        (b >= 0xd0 && b <= 0xd7)) {
                        next_ += bytes[next_] == 0xff && b != 0xff ? 2 : 1;
                        continue;
                    }
                    break;
                }
                if (next_ + 1 >= bytes.size())
                    return max_encoded_bytes;
                in_scan_ = false;
            }
            // A marker: 0xff, fill bytes of 0xff, its code.
            if (next_ >= bytes.size())
                return max_encoded_bytes;
            if (bytes[next_] != 0xff)
                return next_ + 1;
            std::uint64_t code = next_ + 1;
            while (code < bytes.size() && bytes[code] == 0xff)
                ++code;
            if (code >= bytes.size())
                return max_encoded_bytes;
            const std::uint8_t m = bytes[code];
            if (m == 0xd9)
                return code + 1;  // end of image
            if (m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {
                next_ = code + 1;  // no length
                continue;
            }
            if (m == 0x00 || code + 2 >= bytes.size())
                return m == 0x00 ? code + 1 : max_encoded_bytes;
            next_ = code + 1 + (std::uint64_t{bytes[code + 1]} << 8 | bytes[code + 2]);
            in_scan_ = m == 0xda;
        }
    }

private:
    std::uint64_t next_ = 2;  // after the start-of-image marker
    bool in_scan_ = false;
};

std::string too_large(const std::string& name, const std::string& what) {
    return name + ": " + what + ", larger than any image accepted (" +
           std::to_string(max_encoded_bytes) + " bytes)";
}

}  // namespace

std::vector<std::uint8_t> read_image_bytes(std::FILE* f, const std::string& name) {
    // Enough for any netpbm header and every format's signature; a stream
    // read further in steps of this size.
    constexpr std::uint64_t step = 1 << 16;
    std::vector<std::uint8_t> bytes;
    errno = 0;
    read_until(f, bytes, step, step, name);
    if (bytes.size() < step)
        return bytes;  // the whole stream
    std::uint64_t worth = bytes_worth_reading(bytes);
    if (worth > max_encoded_bytes)
        throw image_error(too_large(name, "its image takes " + std::to_string(worth) + " bytes"));
    struct stat st {};
    const bool regular = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    const auto size = static_cast<std::uint64_t>(regular ? st.st_size : 0);
    if (regular && worth == max_encoded_bytes && size > max_encoded_bytes)
        throw image_error(too_large(name, "a file of " + std::to_string(size) + " bytes"));
    if (regular)
        bytes.reserve(static_cast<std::size_t>(std::min(worth, size)));
    const image_format format =
        sniff_format(std::span(bytes).first(std::min<std::size_t>(bytes.size(), sniff_bytes)));
    png_end png;
    jpeg_end jpeg;
    while (bytes.size() < worth) {
        if (format == image_format::png)
            worth = std::min(worth, png.worth(bytes));
        if (format == image_format::jpeg)
            worth = std::min(worth, jpeg.worth(bytes));
        const std::uint64_t until = std::min(worth, bytes.size() + step);
        read_until(f, bytes, until, worth, name);
        if (bytes.size() < until)
            return bytes;  // the stream ended
    }
    // A PNG's or JPEG's end may come to light a step after it was read.
    if (bytes.size() > worth)
        bytes.resize(static_cast<std::size_t>(worth));
    if (bytes.size() == max_encoded_bytes && std::fgetc(f) != EOF)
        throw image_error(
            too_large(name, "more than " + std::to_string(max_encoded_bytes) + " bytes"));
    return bytes;
}
