// The size limits of the programs: one past each is refused with one line,
// and a run at each limit completes where the machine has the memory. The
// runs at the limits take gigabytes and seconds, so they run only when
// EP_LIMIT_TESTS=1 is in the environment and enough memory is available;
// their inputs are sparse files and their large outputs go to /dev/null.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scenes/synthetic.h"
#include "tests/cli/program_runs.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t gib = std::int64_t{1} << 30;

// Skips the test unless EP_LIMIT_TESTS=1 and the kernel reports at least
// `bytes` (plus 1 GiB to spare) of available memory.
bool limit_runs_allowed(std::int64_t bytes, std::string& why_not) {
    const char* wanted = std::getenv("EP_LIMIT_TESTS");
    if (wanted == nullptr || std::string(wanted) != "1") {
        why_not = "runs at the limits need gigabytes; set EP_LIMIT_TESTS=1 to run them";
        return false;
    }
    std::ifstream meminfo("/proc/meminfo");
    std::int64_t kib = 0;
    for (std::string line; std::getline(meminfo, line);)
        if (line.rfind("MemAvailable:", 0) == 0)
            kib = std::stoll(line.substr(13));
    if (kib * 1024 < bytes + gib) {
        why_not = "needs " + std::to_string((bytes + gib) / gib) + " GiB of available memory";
        return false;
    }
    return true;
}

// A raw PGM of rows x cols zero pixels as a sparse file, with the bytes of
// `patch` (patch_rows x patch_cols) written at its top left corner.
void write_sparse_pgm(const std::string& path, std::int64_t rows, std::int64_t cols,
                      const std::vector<std::uint8_t>& patch = {}, int patch_rows = 0,
                      int patch_cols = 0) {
    const std::string header =
        "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    for (int r = 0; r < patch_rows; ++r) {
        const off_t at = static_cast<off_t>(header.size()) + static_cast<off_t>(r) * cols;
        ASSERT_EQ(
            ::pwrite(fd, patch.data() + r * patch_cols, static_cast<std::size_t>(patch_cols), at),
            patch_cols);
    }
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(header.size()) + rows * cols), 0);
    ::close(fd);
}

TEST(limits, one_cell_past_the_largest_grid_is_refused) {
    // Grids one step past 2147483647 cells, each size within 32 bits:
    // 46341 * 46341 = 2147488281, and 20 * 20 * 5368710 = 2147484000.
    const std::map<std::string, std::pair<std::vector<std::string>, std::string>> grids = {
        {"hough_center", {{"-ny", "46341", "-nx", "46341"}, "46341 x 46341"}},
        {"hough_area_orient", {{"-na", "46341", "-no", "46341"}, "46341 x 46341"}},
        {"hough_center_area", {{"-na", "5368710"}, "20 x 20 x 5368710"}},
    };
    for (const program_run& run : program_runs()) {
        if (run.program.empty() || run.style != failure_style::hough)
            continue;
        SCOPED_TRACE(run.label);
        scratch_dir dir;
        write_fixtures(dir, 12, 16);
        // After the run's own options, so that these sizes hold.
        std::vector<std::string> args = run.args;
        std::size_t files = args.size();
        while (files > 0 && args[files - 1][0] != '-')
            --files;
        const auto& [sizes, grid] = grids.at(run.label);
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(files + 1), sizes.begin(),
                    sizes.end());
        const program_result r = run_in(run, dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("canny: error in vote grid of " + grid +
                             " cells: more than 2147483647 cells\n"),
                  std::string::npos)
            << r.err;
        for (const std::string& name : {std::string("result.pgm"), std::string("core.pgm")})
            EXPECT_FALSE(fs::exists(dir.file(name)));
    }
}

TEST(limits, an_image_of_the_largest_pixel_count_runs) {
    const std::int64_t pixels = 2147483647;  // 1 x 2147483647: a prime has no other shape
    std::string why_not;
    if (!limit_runs_allowed(7 * gib, why_not))
        GTEST_SKIP() << why_not;
    scratch_dir dir;
    write_sparse_pgm(dir.file("s.pgm"), 1, pixels);
    write_sparse_pgm(dir.file("o.pgm"), 1, pixels);
    const std::string canny = CANNY_PATH, center = HOUGH_CENTER_PATH;
    if (!canny.empty()) {
        // canny -p: three images of 2 GiB; its edge image goes to a file
        // whose size is checked.
        const std::string edges = dir.file("edges.pgm");
        const program_result r =
            run_program(canny, {"-p", "s.pgm", "o.pgm"}, dir.path(), "", true, "", [&] {
                const int fd = ::open(edges.c_str(), O_WRONLY | O_CREAT, 0644);
                ::dup2(fd, 1);
                ::close(fd);
            });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::file_size(edges), std::string("P5\n2147483647 1\n255\n").size() + pixels);
    }
    if (!center.empty()) {
        // hough_center: the pair and the image to mark, 2 GiB each; one row
        // makes no pair, and the edge count is 1% of the largest pixel count.
        for (const char* name : {"angle.pgm", "mag.pgm", "result.pgm"})
            fs::create_symlink("/dev/null", dir.file(name));
        const program_result r = run_program(
            center, {"o.pgm", "o.pgm", "s.pgm", "result.pgm", "centers.txt"}, dir.path(), "", true);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("nedges = 21474836    picsize=  2147483647\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(read_file(dir.file("centers.txt")), "0\n");
    }
}

TEST(limits, the_hough_programs_run_on_the_largest_near_square_image) {
    // 46340 x 46341 pixels (2147441940), with an ellipse's gradients in the
    // top left corner, so that pairs vote across the widest rows.
    std::string why_not;
    if (!limit_runs_allowed(7 * gib, why_not))
        GTEST_SKIP() << why_not;
    const std::int64_t rows = 46340, cols = 46341;
    const ellipse_shape shape[] = {{40.0, 40.0, 20.0, 14.0, 0.3}};
    const gradient_images g = ellipse_gradients(80, 80, shape, 200);
    for (const program_run& run : program_runs()) {
        if (run.program.empty() || run.style != failure_style::hough)
            continue;
        SCOPED_TRACE(run.label);
        scratch_dir dir;
        write_fixtures(dir, 4, 4);
        // The ellipse's centre in frame units, for the centres list.
        write_file(dir.file("centers.txt"),
                   "1\n" + std::to_string(40.0 / cols) + " " + std::to_string(40.0 / rows) + "\n");
        write_sparse_pgm(dir.file("ang_in.pgm"), rows, cols, g.angle, 80, 80);
        write_sparse_pgm(dir.file("mag_in.pgm"), rows, cols, g.magnitude, 80, 80);
        write_sparse_pgm(dir.file("image.pgm"), rows, cols);
        for (const std::string& name : run.outputs)
            if (name != "centers_out.txt")
                fs::create_symlink("/dev/null", dir.file(name));
        // A fixed threshold, and for the area axis a range that holds the
        // ellipse's area of about 4e-7 of the image.
        std::vector<std::string> args = run.args;
        std::vector<std::string> search = {"-e", "0", "-t", "100"};
        if (run.label != "hough_center")
            search.insert(search.end(), {"-a1", "1e-6"});
        args.insert(args.begin(), search.begin(), search.end());
        const program_result r = run_in(run, dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("ang: rows:46340  cols:46341\n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("Max counts in score: "), std::string::npos);
        EXPECT_EQ(r.err.find("Max counts in score: 0\n"), std::string::npos) << "no votes";
    }
}

TEST(limits, a_grid_of_the_largest_cell_count_runs) {
    std::string why_not;
    const std::string center = HOUGH_CENTER_PATH;
    if (!limit_runs_allowed(17 * gib, why_not) || center.empty())
        GTEST_SKIP() << why_not;
    scratch_dir dir;
    write_fixtures(dir, 48, 64);
    // The grid and the marking array: 8 GiB each.
    const program_result r = run_program(center,
                                         {"-ny", "1", "-nx", "2147483647", "image.pgm",
                                          "ang_in.pgm", "mag_in.pgm", "result.pgm", "centers.txt"},
                                         dir.path(), "", true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("(x_center0,x_center1,nx_center,dx_center) = (0,1,2147483647,"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(dir.file("centers.txt")), "0\n");
}

}  // namespace
