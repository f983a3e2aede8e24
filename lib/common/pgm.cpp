/*
 * Reads and writes raw PGM images through C streams, ending the process with one printed line when
 * a step fails. On the way in, a stream is opened, its three text lines are parsed into a header,
 * the sizes are checked to give a pixel count, and a raster of that count is allocated and filled.
 * On the way out, the header text goes into the stream first; finish_output then adds the raster,
 * flushes, closes and reports the first failure. The helpers with _or_die in their names do not
 * return after a fault, so their callers test nothing.
 */
#include "common/pgm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/decimal.h"

namespace {

constexpr unsigned line_size = 256;

// A size must fit a signed 32-bit integer; a larger one cannot be read.
const char* scan_int(const char* p, std::int32_t& out) {
    long long v = 0;
    p = scan_decimal(p, v);
    // out is written only when the value fits, and the returned position is where the scan for the
    // next number on the line starts.
    if (p == nullptr || v < INT32_MIN || v > INT32_MAX)
        return nullptr;
    out = static_cast<std::int32_t>(v);
    return p;
}

// maxgray saturates instead: a huge value is simply above 255.
const char* scan_maxgray(const char* p, std::int32_t& out) {
    long long v = 0;
    p = scan_decimal(p, v);
    // A maxgray of 5000000000 becomes 2147483647, so read_header answers that it is above 255 and
    // not that it is unreadable.
    if (p != nullptr)
        out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
    return p;
}

bool is_regular_file(std::FILE* f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void error(const std::string& message) {
    std::fprintf(stderr, "canny: error in %s\n", message.c_str());
    std::exit(-1);
}

int getline_aux(std::FILE* stream, char* buffer, unsigned size) {
    do {
        if (std::fgets(buffer, static_cast<int>(size), stream) == nullptr)
            return 0;
    } while (buffer[0] == '#');
    return 1;
}

const char* read_header(std::FILE* stream, header& h) {
    char line[line_size];

    // Magic line: its first word must be exactly "P5". The word cannot be
    // longer than the line, so the buffer below always holds it.
    if (getline_aux(stream, line, line_size) == 0)
        return "fread_header: first line";
    char word[line_size];
    if (std::sscanf(line, "%255s", word) != 1)
        return "fread_header: first line";
    if (std::strcmp(word, "P5") != 0)
        return "fread_header: Not a raw PGM file";

    std::int32_t cols = 0;
    std::int32_t rows = 0;
    if (getline_aux(stream, line, line_size) == 0)
        return "fread_header: couldn't read X Y";
    // The width comes first in the text: "640 480" gives cols 640 and rows 480, with p carrying
    // the position after the width to the second scan.
    const char* p = scan_int(line, cols);
    if (p == nullptr || scan_int(p, rows) == nullptr)
        return "fread_header: couldn't read X Y";

    std::int32_t maxgray = 0;
    // This is the last line taken through getline_aux, so a raster whose first byte happens to be
    // '#' is not mistaken for a comment.
    if (getline_aux(stream, line, line_size) == 0 || scan_maxgray(line, maxgray) == nullptr)
        return "fread_header: couldn't read maxgray";
    if (maxgray > 255)
        return "fread_header: maxgray > 255";

    // h is filled only after all three lines have passed, so a failed read leaves the caller's
    // record as it was.
    h.cols = cols;
    h.rows = rows;
    return nullptr;
}

int fread_header(std::FILE* stream, header* h) {
    if (const char* message = read_header(stream, *h)) {
        // A file that merely ends early or holds the wrong text sets no error flag and gets the
        // plain message.
        if (std::ferror(stream))
            error(std::string(message) + ": " + std::strerror(errno != 0 ? errno : EIO));
        error(message);
    }
    return 1;
}

int fwrite_header(std::FILE* stream, const header* h) {
    std::fprintf(stream, "%s\n", "P5");
    std::fprintf(stream, "%d %d\n", h->cols, h->rows);
    std::fprintf(stream, "%d\n", 255);
    return 1;
}

std::optional<std::int32_t> pixel_count(const header& h) {
    if (h.rows < 0 || h.cols < 0)
        return std::nullopt;
    // The product is formed in 64 bits: 65536 x 65536 is 4294967296, which 32 bits would wrap to 0
    // and let through.
    const std::int64_t pixels = static_cast<std::int64_t>(h.rows) * h.cols;
    if (pixels > max_pixels)
        return std::nullopt;
    return static_cast<std::int32_t>(pixels);
}

std::int32_t raster_size(const header& h, const std::string& what) {
    if (const auto pixels = pixel_count(h))
        return *pixels;
    const std::string size = std::to_string(h.cols) + " x " + std::to_string(h.rows);
    // pixel_count gives the same empty answer for both faults, so the sign is tested again here to
    // choose the message.
    if (h.rows < 0 || h.cols < 0)
        error(what + ": negative image size " + size);
    error(what + ": image size " + size + " exceeds 2147483647 pixels");
}

std::vector<std::uint8_t> allocate_raster_or_die(const header& h, const std::string& what) {
    const std::int32_t pixels = raster_size(h, what);
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(pixels));
    } catch (const std::bad_alloc&) {
        error("can't allocate raster of " + std::to_string(h.cols) + " x " +
              std::to_string(h.rows) + " pixels for " + what);
    }
}

unique_file open_or_die(const std::string& path, const char* mode) {
    const bool reading = mode[0] == 'r';
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (f == nullptr)
        error(std::string(reading ? "can't open " : "can't create ") + path + ": " +
              std::strerror(errno));
    unique_file file(f);
    struct stat st {};
    if (reading && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode))
        error("can't open " + path + ": " + std::strerror(EISDIR));
    return file;
}

void read_raster_or_die(std::FILE* stream, std::span<std::uint8_t> raster,
                        const std::string& path) {
    if (raster.empty())
        return;
    const std::size_t got = std::fread(raster.data(), 1, raster.size(), stream);
    if (got != raster.size()) {
        // fread returns a short count both at end of file and on a read error; the stream's flag
        // tells which.
        if (std::ferror(stream))
            error("can't read " + path + ": " + std::strerror(errno));
        error("short raster in " + path + ": " + std::to_string(got) + " of " +
              std::to_string(raster.size()) + " bytes");
    }
}

int finish_output(std::FILE* f, std::span<const std::uint8_t> raster, const char* remove_path) {
    // Asked before fclose ends the descriptor. A device or pipe must not be unlinked when a write
    // to it fails.
    const bool regular = is_regular_file(f);
    // Clearing errno keeps an older value from being reported as the cause of a failure below.
    errno = 0;
    int failure = 0;
    // An empty raster writes nothing; fwrite must not see its null data.
    if (!raster.empty() && std::fwrite(raster.data(), 1, raster.size(), f) != raster.size())
        failure = errno != 0 ? errno : EIO;
    if (std::fflush(f) != 0 && failure == 0)
        failure = errno != 0 ? errno : EIO;
    // Catches a write that failed before this call, such as one in fwrite_header, whose results
    // are not looked at.
    if (std::ferror(f) && failure == 0)
        failure = EIO;
    // The close runs even after a failure, so f is unusable on return; the failure == 0 tests keep
    // the first cause.
    if (std::fclose(f) != 0 && failure == 0)
        failure = errno != 0 ? errno : EIO;
    if (failure != 0 && regular && remove_path != nullptr)
        ::unlink(remove_path);
    return failure;
}

void close_output_or_die(unique_file file, const std::string& path) {
    // release gives up ownership because finish_output closes the stream, and the unique_file must
    // not close it again.
    if (const int failure = finish_output(file.release(), {}, path.c_str()))
        error("can't write " + path + ": " + std::strerror(failure));
}

void write_pgm_or_die(const std::string& path, const header& h,
                      std::span<const std::uint8_t> raster) {
    unique_file f = open_or_die(path, "wb");
    fwrite_header(f.get(), &h);
    if (const int failure = finish_output(f.release(), raster, path.c_str()))
        error("can't write " + path + ": " + std::strerror(failure));
}

bool guard_standard_streams() {
    bool stdout_open = true;
    // Lowest first: open() takes the lowest free descriptor, which is then
    // the one being filled.
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means the descriptor is closed.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            stdout_open = false;
        ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    }
    return stdout_open;
}

void flush_stdout_or_die() {
    // The flag is tested too, since output lost in an earlier flush may leave nothing for this one
    // to fail on.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        error(std::string("can't write standard output: ") +
              std::strerror(errno != 0 ? errno : EIO));
}
