// check_equivalence: the fast forms against the plain ones on whole images,
// for photographs and large inputs that the unit tests do not carry.
//
//   check_equivalence canny IMAGE.pgm...
//       the edge detector's fast and AVX2 passes against the plain passes
//       (library hypot and atan2, one pixel at a time) at sigma 0.6, 1, 1.4,
//       2, 4 and 6, every output byte and the start pixels
//   check_equivalence top ANGLE.pgm MAGNITUDE.pgm BOX THRESHOLD LIMIT
//       the top-member search against the repeated division for every pair
//       of the gradient pair with that box and strength threshold
//   check_equivalence center ANGLE.pgm MAGNITUDE.pgm BOX THRESHOLD RATIO
//       the centre votes' AVX2 path against the plain member loops, the
//       whole vote grid of that box, threshold and axis-ratio limit
//
// Prints one line per check and exits 1 when anything differs.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "edges/canny_core.h"
#include "geometry/sweep.h"
#include "votes/center_votes.h"

namespace {

// A header with its raster, rows * cols bytes held row by row: the pixel at row i and column k is
// pixels[i * cols + k], the indexing check_top uses for the angle bytes.
struct image {
    header h;
    std::vector<std::uint8_t> pixels;
};

image read_image(const char* path) {
    image img;
    unique_file f = open_or_die(path, "rb");
    fread_header(f.get(), &img.h);
    // The buffer takes its size from the header first, because the raster read fills the span it
    // is given. Both factors are widened before multiplying, so that 50000 x 50000 = 2,500,000,000
    // does not pass through a signed 32-bit product.
    img.pixels.resize(static_cast<std::size_t>(img.h.rows) * static_cast<std::size_t>(img.h.cols));
    read_raster_or_die(f.get(), img.pixels, path);
    return img;
}

struct detector_run {
    std::vector<std::uint8_t> dmag, mag, orient;
    start_pixels starts;
};

detector_run run_detector(const image& img, double sigma, vector_path path) {
    const std::size_t n = img.pixels.size();
    // The three rasters get their full size here, before out refers to them; resizing one later
    // would leave out pointing at freed memory.
    detector_run r{std::vector<std::uint8_t>(n),
                   std::vector<std::uint8_t>(n),
                   std::vector<std::uint8_t>(n),
                   {}};
    // Set before the detector runs and equal for all paths, since the start pixels of two runs are
    // compared with each other.
    r.starts.high = 200;
    gradient_outputs out;
    out.derivative_mag = r.dmag;
    out.magnitude = r.mag;
    out.orientation = r.orient;
    out.starts = &r.starts;
    out.path = path;
    // Columns come before rows here, while edge_pair_setup below takes rows first; a swap would
    // not show on square images.
    canny_gradients(sigma, img.h.cols, img.h.rows, img.pixels, out, nullptr);
    return r;
}

// One plain run per sigma serves as reference for both other paths, so an image costs 18 detector
// runs and prints 12 lines. A difference does not stop the loop, so the output shows which sigmas
// and paths are affected.
bool check_canny(const char* path) {
    const image img = read_image(path);
    bool ok = true;
    for (const double sigma : {0.6, 1.0, 1.4, 2.0, 4.0, 6.0}) {
        const detector_run plain = run_detector(img, sigma, vector_path::plain);
        for (const vector_path p : {vector_path::fast, vector_path::avx2}) {
            const detector_run fast = run_detector(img, sigma, p);
            const bool same = fast.dmag == plain.dmag && fast.mag == plain.mag &&
                              fast.orient == plain.orient &&
                              fast.starts.in_order == plain.starts.in_order &&
                              fast.starts.complete == plain.starts.complete;
            std::printf("canny %s %d x %d sigma %.1f %s: %s\n", path, img.h.cols, img.h.rows, sigma,
                        p == vector_path::fast ? "fast" : "avx2",
                        same ? "same bytes" : "DIFFERENT");
            ok = ok && same;
        }
    }
    return ok;
}

// Walks the strong pairs once, gathers their conic families into batches for top_member_lambdas,
// and checks each answer against plain_top_lambda for the same family, lambda_0 and limit.
bool check_top(const char* angle_path, const char* magnitude_path, int box, int threshold,
               double limit) {
    const image angle = read_image(angle_path), magnitude = read_image(magnitude_path);
    const sweep_setup in = edge_pair_setup(angle.pixels, magnitude.pixels, angle.h.rows,
                                           angle.h.cols, threshold, box, box);
    // Pixel positions are scaled by the image size, so column 128 of 256 becomes x = 0.5.
    const float dx = 1.0f / static_cast<float>(in.cols), dy = 1.0f / static_cast<float>(in.rows);
    const strong_columns strong = list_strong_columns(in.magnitude, in.rows, in.cols, threshold);
    // One slope per possible angle byte, so a byte indexes the table without a range check.
    const std::array<float, 256> slope = normal_slopes(dx, dy);
    std::vector<conic_family> family;
    std::vector<float> lambda_0;
    std::size_t pairs = 0, different = 0;
    top_search_scratch scratch;
    top_search_counts counts;
    std::vector<float> top(pair_batch::capacity);
    // Compares one batch and empties it. family[i] and lambda_0[i] describe the same pair, so the
    // two vectors must be filled and cleared together.
    auto check_batch = [&] {
        top_member_lambdas(family, lambda_0, limit, std::span<float>(top).first(family.size()),
                           scratch, &counts);
        for (std::size_t i = 0; i < family.size(); ++i) {
            const float want = plain_top_lambda(family[i], lambda_0[i], limit);
            // Compares bits rather than values: 0.0f against -0.0f counts as different although ==
            // calls them equal, and two NaNs with the same bits count as the same.
            different += std::memcmp(&want, &top[i], sizeof want) != 0;
        }
        pairs += family.size();
        family.clear();
        lambda_0.clear();
    };
    // i and k are the row and column of the first pixel, j and m those of the second; hence x
    // comes from k and m, y from i and j.
    for_each_strong_pair(strong, in.rows, in.cols, box, box, [&](int i, int k, int j, int m) {
        const float xa = static_cast<float>(k) * dx, ya = static_cast<float>(i) * dy;
        const float xb = static_cast<float>(m) * dx, yb = static_cast<float>(j) * dy;
        const float s1 = slope[in.angle[static_cast<std::size_t>(i) * in.cols + k]];
        const float s2 = slope[in.angle[static_cast<std::size_t>(j) * in.cols + m]];
        const pair_start start = start_of_pair(xa, ya, xb, yb, s1, s2);
        family.push_back(start.family);
        lambda_0.push_back(start.lambda_0);
        // top holds only capacity results, so a full batch must be checked before another pair is
        // added.
        if (family.size() == pair_batch::capacity)
            check_batch();
    });
    // Checks the remainder that never filled a batch; without it the last pairs would go
    // uncounted.
    check_batch();
    std::printf(
        "top %s box %d threshold %d limit %g: %zu pairs, %zu different; decided at lambda_0 %lld, "
        "certified %lld, plain loop %lld; %.1f area evaluations a pair\n",
        magnitude_path, box, threshold, limit, pairs, different,
        static_cast<long long>(counts.at_first), static_cast<long long>(counts.certified),
        static_cast<long long>(counts.plain),
        pairs > 0 ? static_cast<double>(counts.evaluations) / static_cast<double>(pairs) : 0.0);
    return different == 0;
}

bool check_center(const char* angle_path, const char* magnitude_path, int box, int threshold,
                  float max_ratio) {
    const image angle = read_image(angle_path), magnitude = read_image(magnitude_path);
    const sweep_setup in = edge_pair_setup(angle.pixels, magnitude.pixels, angle.h.rows,
                                           angle.h.cols, threshold, box, box);
    ellipse_pairs::center_grid g;
    g.max_ratio = max_ratio;
    const std::size_t cells =
        static_cast<std::size_t>(g.y.cells) * static_cast<std::size_t>(g.x.cells);
    std::vector<std::int32_t> plain(cells, 0), best(cells, 0);
    top_search_counts counts;
    // This handler is forced onto the plain loops, while best_step takes the constructor's default
    // path. Both share the grid g but vote into separate arrays.
    center_votes::center_vote_step plain_step(g, plain, center_votes::sweep_steps,
                                              center_votes::member_path::plain);
    center_votes::center_vote_step best_step(g, best);
    // Only this sweep receives counts, so the printed pair count covers one sweep, not two.
    sweep_edge_pair(in, nullptr, plain_step, &counts);
    sweep_edge_pair(in, nullptr, best_step);
    std::size_t different = 0;
    long long total = 0;
    for (std::size_t c = 0; c < cells; ++c) {
        // Cells are compared one by one, so a vote landing in a neighbouring cell shows up: 5 and
        // 3 against 4 and 4 gives two different cells though both sum to 8.
        different += plain[c] != best[c];
        total += plain[c];
    }
    std::printf(
        "center %s box %d threshold %d ratio %g: %lld pairs (AVX2 %s), %lld votes in all, "
        "%zu cells different\n",
        magnitude_path, box, threshold, static_cast<double>(max_ratio),
        static_cast<long long>(counts.pairs), center_votes::has_avx2() ? "on" : "off", total,
        different);
    return different == 0;
}

// Returns 2, which keeps a wrong command line apart from the 1 that main returns for a difference.
int usage() {
    std::fprintf(stderr,
                 "usage: check_equivalence canny IMAGE.pgm...\n"
                 "       check_equivalence top ANGLE.pgm MAGNITUDE.pgm BOX THRESHOLD LIMIT\n"
                 "       check_equivalence center ANGLE.pgm MAGNITUDE.pgm BOX THRESHOLD RATIO\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    bool ok = true;
    if (mode == "canny") {
        // The check stands before && ok, so later images are still examined after one has failed.
        for (int i = 2; i < argc; ++i)
            ok = check_canny(argv[i]) && ok;
    } else if (mode == "top" && argc == 7) {
        ok = check_top(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                       std::strtod(argv[6], nullptr));
    } else if (mode == "center" && argc == 7) {
        ok = check_center(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                          std::strtof(argv[6], nullptr));
    } else {
        return usage();
    }
    return ok ? 0 : 1;
}
