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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "canny_front/canny_options.h"
#include "common/pgm.h"
#include "ellipse_pairs/ellipse_pairs.h"

namespace {

constexpr int exit_failure = 2;

// The three images of a run, each rows x cols bytes. data holds the input
// image and later the edge image; magnitude and orientation the strength and
// angle bytes of the kept pixels (or the predigested files).
struct image_buffers {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> magnitude;
    std::vector<std::uint8_t> orientation;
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

std::vector<std::uint8_t> allocate_image(std::size_t pixels, const char* failure_line) {
    try {
        return std::vector<std::uint8_t>(pixels);
    } catch (const std::bad_alloc&) {
        fail(failure_line);
    }
}

image_buffers allocate_buffers(std::size_t pixels) {
    image_buffers b;
    b.data = allocate_image(pixels, "canny: can't alloc data\n");
    b.magnitude = allocate_image(pixels, "canny: can't alloc magnitude\n");
    b.orientation = allocate_image(pixels, "canny: can't alloc orientation\n");
    return b;
}

bool read_exactly(std::FILE* stream, std::span<std::uint8_t> raster) {
    // An empty raster reads nothing; fread must not see its null data.
    return raster.empty() || std::fread(raster.data(), 1, raster.size(), stream) == raster.size();
}

void read_predigested(const canny_options& opt, image_buffers& b) {
    std::fputs("canny: reading predigested i/p data\n", stderr);
    if (!read_exactly(opt.strength_file.get(), b.magnitude))
        fail("canny: incomplete strength file\n");
    if (!read_exactly(opt.orientation_file.get(), b.orientation))
        fail("canny: incomplete orientation file\n");
}

// A raster shorter than its header says is refused: the pixels it lacks would
// otherwise be made up. Standard output then holds the header alone.
void detect_edges(const canny_options& opt, const header& h, image_buffers& b) {
    if (!read_exactly(stdin, b.data))
        fail("canny: incomplete input image\n");
    try {
        ellipse_pairs::compute_gradients({b.data.data(), h.rows, h.cols}, opt.sigma, b.magnitude,
                                         b.orientation, stderr);
    } catch (const std::bad_alloc&) {
        // The detector has printed which working array it could not get.
        std::exit(exit_failure);
    }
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
        finish_file(opt.strength_file.release(), b.magnitude, opt.strength_name, false);
        std::fputs("write strength file\n", stderr);
    }
    if (opt.write_orientation) {
        fwrite_header(opt.orientation_file.get(), &h);
        finish_file(opt.orientation_file.release(), b.orientation, opt.orientation_name, false);
        std::fputs("write orientation file\n", stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    canny_options opt = read_canny_command_line(argc, argv);
    const header h = read_run_header(opt);
    write_headers(h);
    image_buffers b =
        allocate_buffers(static_cast<std::size_t>(h.rows) * static_cast<std::size_t>(h.cols));
    if (opt.predigested)
        read_predigested(opt, b);
    else
        detect_edges(opt, h, b);
    write_gradient_files(opt, h, b);
    std::fputs("canny: about to track edges\n", stderr);
    ellipse_pairs::track_edges({b.magnitude.data(), h.rows, h.cols}, opt.high, opt.low, b.data,
                               stderr);
    finish_file(stdout, b.data, "standard output", true);
    return 0;
}
