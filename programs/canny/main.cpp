// canny: reads a raw PGM image on standard input and writes its thinned,
// hysteresis-tracked edge image as a raw PGM on standard output; optionally
// writes the gradient strength and orientation images the Hough programs
// read, or tracks edges in a strength file written by an earlier run (-p).
//
//   -d sigma        standard deviation of the Gaussian (default 1.0)
//   -h high         upper threshold, 0 to 255 and not below low (default 255)
//   -l low          lower threshold, 1 to 255 and not above high (default 1)
//   -s file         write the strength image to file
//   -o file         write the orientation image to file
//   -p file file    track edges in this strength file (and check this
//                   orientation file) instead of reading an image
//
// Options may stand anywhere; only their second character counts; each value
// is the following argument. Other words are ignored. Exit status: 0 after a
// complete run, 2 after a failure canny reports itself, 1 after an unknown
// option, 255 after a malformed header or an impossible size (through error).

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "canny_front/canny_options.h"
#include "common/pgm.h"
#include "edges/canny_core.h"
#include "edges/hysteresis.h"

namespace {

constexpr int exit_failure = 2;

// A zero-filled image buffer of fresh pages. Anonymous pages are zero when
// first touched, so nothing fills them, and large buffers ask for huge pages:
// a 16 MB image then costs 8 page faults instead of 4096, which on a virtual
// machine is most of the time of reading and writing it.
class page_buffer {
public:
    page_buffer() = default;
    explicit page_buffer(std::size_t n) : size_(n) {
        if (n == 0)
            return;
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        constexpr std::size_t huge_page = std::size_t{1} << 21;
        if (n >= huge_page)
            madvise(p, n, MADV_HUGEPAGE);
        data_ = static_cast<std::uint8_t*>(p);
    }
    page_buffer(page_buffer&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    page_buffer& operator=(page_buffer&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        return *this;
    }
    ~page_buffer() {
        if (data_ != nullptr)
            munmap(data_, size_);
    }

    std::span<std::uint8_t> span() const { return {data_, size_}; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The images of a run, each rows x cols bytes. data holds the input image,
// with -o then the angle bytes of the kept pixels (the detector writes them
// over the rows it has finished reading), and last the edge image;
// magnitude the strength bytes of the kept pixels (or the predigested
// strength file). orientation exists only to read the predigested
// orientation file (-p).
struct image_buffers {
    page_buffer data;
    page_buffer magnitude;
    page_buffer orientation;
};

[[noreturn]] void fail(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::exit(exit_failure);
}

// The size of the run: the image header on standard input, or with -p the
// strength file's, which the orientation file must match. A negative size or
// one beyond the 32-bit pixel count ends the run before anything is written.
header read_run_header(const canny_options& opt) {
    header h;
    if (!opt.predigested) {
        fread_header(stdin, &h);
        raster_size(h, "standard input");
        return h;
    }
    header other;
    fread_header(opt.strength_file.get(), &h);
    fread_header(opt.orientation_file.get(), &other);
    if (h.cols != other.cols || h.rows != other.rows)
        fail("canny: files must be the same size\n");
    raster_size(h, opt.strength_name);
    return h;
}

// Standard output's header goes out before the run; the gradient files get
// theirs only with their rasters (write_gradient_files), so that a run that
// fails on the way leaves them empty rather than holding a header alone.
void write_headers(const header& h) { fwrite_header(stdout, &h); }

page_buffer allocate_image(std::size_t pixels, const char* failure_line) {
    try {
        return page_buffer(pixels);
    } catch (const std::bad_alloc&) {
        fail(failure_line);
    }
}

image_buffers allocate_buffers(const canny_options& opt, std::size_t pixels) {
    image_buffers b;
    b.data = allocate_image(pixels, "canny: can't alloc data\n");
    b.magnitude = allocate_image(pixels, "canny: can't alloc magnitude\n");
    // A run on an image keeps its orientation bytes in data: one fresh image
    // fewer to fault in.
    if (opt.predigested)
        b.orientation = allocate_image(pixels, "canny: can't alloc orientation\n");
    return b;
}

bool read_exactly(std::FILE* stream, std::span<std::uint8_t> raster) {
    // An empty raster reads nothing; fread must not see its null data.
    return raster.empty() || std::fread(raster.data(), 1, raster.size(), stream) == raster.size();
}

void read_predigested(const canny_options& opt, image_buffers& b) {
    std::fputs("canny: reading predigested i/p data\n", stderr);
    if (!read_exactly(opt.strength_file.get(), b.magnitude.span()))
        fail("canny: incomplete strength file\n");
    if (!read_exactly(opt.orientation_file.get(), b.orientation.span()))
        fail("canny: incomplete orientation file\n");
}

// A raster shorter than its header says is refused: the pixels it lacks would
// otherwise be made up. Standard output then holds the header alone. The
// detector gathers the tracker's start pixels as it suppresses, so that the
// tracker need not search the strength image for them.
void detect_edges(const canny_options& opt, const header& h, image_buffers& b,
                  start_pixels& starts) {
    if (!read_exactly(stdin, b.data.span()))
        fail("canny: incomplete input image\n");
    gradient_outputs out;
    out.magnitude = b.magnitude.span();
    if (opt.write_orientation) {
        out.orientation = b.data.span();
        out.orientation_over_data = true;
    }
    out.starts = &starts;
    // Without a strength file, only the strengths that tracking reads matter.
    if (!opt.write_strength)
        out.least_strength = opt.low;
    // On failure the detector has printed which working rows it could not get.
    if (!canny_gradients(opt.sigma, h.cols, h.rows, b.data.span(), out, stderr))
        std::exit(exit_failure);
}

// Hysteresis tracking into data, from the gathered starts when there are
// any, else finding them in the strength image.
void track(const canny_options& opt, const header& h, image_buffers& b,
           const start_pixels& starts) {
    if (starts.complete)
        track_from_starts(opt.high, opt.low, h.cols, h.rows, b.data.span(), b.magnitude.span(),
                          starts.in_order, stderr);
    else
        thresholding_tracker(opt.high, opt.low, h.cols, h.rows, b.data.span(), b.magnitude.span(),
                             {}, stderr);
}

// Writes the raster after the header already in the stream, flushes and
// closes it; every step is checked, so that a full disk or a closed device
// is reported rather than taken for success. A file (not standard output)
// left incomplete is removed.
void finish_file(std::FILE* f, std::span<const std::uint8_t> raster, const std::string& name,
                 bool is_stdout) {
    if (const int failure = finish_output(f, raster, is_stdout ? nullptr : name.c_str()))
        fail("canny: can't write " + name + ": " + std::strerror(failure) + "\n");
}

void write_gradient_files(canny_options& opt, const header& h, const image_buffers& b) {
    if (opt.write_strength) {
        fwrite_header(opt.strength_file.get(), &h);
        finish_file(opt.strength_file.release(), b.magnitude.span(), opt.strength_name, false);
        std::fputs("write strength file\n", stderr);
    }
    if (opt.write_orientation) {
        fwrite_header(opt.orientation_file.get(), &h);
        // The detector left the orientation image in data.
        finish_file(opt.orientation_file.release(), b.data.span(), opt.orientation_name, false);
        std::fputs("write orientation file\n", stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    canny_options opt = read_canny_command_line(argc, argv);
    const header h = read_run_header(opt);
    write_headers(h);
    image_buffers b =
        allocate_buffers(opt, static_cast<std::size_t>(h.rows) * static_cast<std::size_t>(h.cols));
    start_pixels starts;
    starts.high = opt.high;
    if (opt.predigested)
        read_predigested(opt, b);
    else
        detect_edges(opt, h, b, starts);
    write_gradient_files(opt, h, b);
    std::fputs("canny: about to track edges\n", stderr);
    track(opt, h, b, starts);
    // The strength and orientation images are done with. Returning their
    // pages before the edge image is written lets its page cache reuse them
    // (on a virtual machine, fresh pages cost the most: measured, a few
    // milliseconds of system time per 16 MB image).
    b.magnitude = page_buffer();
    b.orientation = page_buffer();
    finish_file(stdout, b.data.span(), "standard output", true);
    return 0;
}
