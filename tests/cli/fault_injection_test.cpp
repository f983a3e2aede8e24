// Faults injected into whole-program runs of every built program: each output
// on a full device, impossible to create, or cut short by a failed write;
// the standard streams closed; inputs that are directories or FIFOs that
// close early; memory that runs out at each large allocation. A faulty run
// must end with one error line and a failure status, and leave no file that
// looks complete unless it is: every output is then absent, empty, or the
// bytes of a clean run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/program_runs.h"
#include "tests/support/image_writers.h"

namespace {

namespace fs = std::filesystem;

constexpr int fixture_rows = 48, fixture_cols = 64;

// The runs of the programs this build has.
std::vector<program_run> built_runs() {
    std::vector<program_run> runs;
    for (program_run& r : program_runs())
        if (!r.program.empty())
            runs.push_back(std::move(r));
    return runs;
}

// A clean run's results: every fault is held against them.
struct reference {
    program_result result;
    std::map<std::string, std::string> files;
};

void remove_outputs(const program_run& run, const scratch_dir& dir) {
    for (const std::string& name : run.outputs)
        fs::remove_all(dir.file(name));
}

// A fresh folder with the fixtures, the clean run's results taken from it
// and its outputs removed again.
reference clean_run(const program_run& run, const scratch_dir& dir, int rows = fixture_rows,
                    int cols = fixture_cols) {
    write_fixtures(dir, rows, cols);
    reference ref;
    ref.result = run_in(run, dir, run.args);
    EXPECT_EQ(ref.result.status, 0) << ref.result.err;
    for (const std::string& name : run.outputs)
        ref.files[name] = read_file(dir.file(name));
    remove_outputs(run, dir);
    return ref;
}

// The last line of text, without its newline.
std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
}

int occurrences(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// The run failed as it should: standard error ends with one line beginning
// with `line`, and the status is the one that line goes with (255 for the
// single fatal path "canny: error in", 2 for canny's own failures). The
// Hough programs print no other line of that fatal path.
void expect_failure(const program_result& r, const std::string& line) {
    const bool fatal_path = line.rfind("canny: error in", 0) == 0;
    const bool finder = line.rfind("find_ellipses: ", 0) == 0;
    EXPECT_EQ(r.status, finder ? 1 : fatal_path ? 255 : 2) << r.err;
    EXPECT_EQ(last_line(r.err).rfind(last_line(line), 0), 0u)
        << "standard error ends: " << last_line(r.err);
    EXPECT_LE(occurrences(r.err, "canny: error in"), 1) << r.err;
}

// Every output is absent, empty or the clean run's bytes. Links and folders
// a test put in place are left alone.
void expect_nothing_half_written(const program_run& run, const scratch_dir& dir,
                                 const reference& ref) {
    for (const std::string& name : run.outputs) {
        if (!fs::is_regular_file(fs::symlink_status(dir.file(name))))
            continue;
        const std::string bytes = read_file(dir.file(name));
        EXPECT_TRUE(bytes.empty() || bytes == ref.files.at(name))
            << name << " is left with " << bytes.size() << " bytes";
    }
}

std::vector<std::string> replaced(std::vector<std::string> args, const std::string& from,
                                  const std::string& to) {
    for (std::string& a : args)
        if (a == from)
            a = to;
    return args;
}

bool named_on_command_line(const program_run& run, const std::string& name) {
    return replaced(run.args, name, "") != run.args;
}

// Child set-up: descriptor fd replaced by path opened with flags.
child_setup redirect(int fd, const char* path, int flags) {
    return [=] {
        const int opened = ::open(path, flags);
        ::dup2(opened, fd);
        ::close(opened);
    };
}

TEST(faulty_outputs, each_on_a_full_device_ends_with_one_line) {
    for (const program_run& run : built_runs()) {
        {
            SCOPED_TRACE(run.label + ", standard output");
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            const program_result r = run_in(run, dir, run.args, redirect(1, "/dev/full", O_WRONLY));
            expect_failure(r,
                           write_failure(run.style, "standard output", "No space left on device"));
            expect_nothing_half_written(run, dir, ref);
        }
        for (const std::string& target : run.outputs) {
            SCOPED_TRACE(run.label + ", " + target);
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            fs::create_symlink("/dev/full", dir.file(target));
            const program_result r = run_in(run, dir, run.args);
            expect_failure(r, write_failure(run.style, target, "No space left on device"));
            expect_nothing_half_written(run, dir, ref);
        }
    }
}

TEST(faulty_outputs, each_that_cannot_be_created_ends_with_one_line) {
    for (const program_run& run : built_runs()) {
        for (const std::string& target : run.outputs) {
            SCOPED_TRACE(run.label + ", " + target);
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            fs::create_directory(dir.file(target));
            expect_failure(run_in(run, dir, run.args),
                           create_failure(run.style, target, "Is a directory"));
            expect_nothing_half_written(run, dir, ref);
            fs::remove(dir.file(target));

            // The echo copies have fixed names in the working folder; the
            // others can be given a path through a regular file.
            if (!named_on_command_line(run, target))
                continue;
            write_file(dir.file("plain"), "a regular file");
            const std::string through = "plain/" + target;
            expect_failure(run_in(run, dir, replaced(run.args, target, through)),
                           create_failure(run.style, through, "Not a directory"));
            expect_nothing_half_written(run, dir, ref);
        }
    }
}

TEST(faulty_outputs, each_in_a_read_only_folder_ends_with_one_line) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes whatever the permission bits say; the tests of a full device "
                        "and of paths that cannot exist hold for root as well";
    for (const program_run& run : built_runs()) {
        for (const std::string& target : run.outputs) {
            if (!named_on_command_line(run, target))
                continue;
            SCOPED_TRACE(run.label + ", " + target);
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            fs::create_directory(dir.file("ro"));
            fs::permissions(dir.file("ro"), fs::perms::owner_read | fs::perms::owner_exec);
            const std::string inside = "ro/" + target;
            expect_failure(run_in(run, dir, replaced(run.args, target, inside)),
                           create_failure(run.style, inside, "Permission denied"));
            expect_nothing_half_written(run, dir, ref);
            fs::permissions(dir.file("ro"), fs::perms::owner_all);
        }
    }
}

TEST(faulty_outputs, a_file_cut_short_by_a_failed_write_is_removed) {
    // A file size limit of half the output makes the kernel refuse the rest
    // of it (EFBIG, with SIGXFSZ ignored); the other outputs go to /dev/null,
    // which the limit does not touch.
    for (const program_run& run : built_runs()) {
        for (const std::string& target : run.outputs) {
            SCOPED_TRACE(run.label + ", " + target);
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            for (const std::string& other : run.outputs)
                if (other != target)
                    fs::create_symlink("/dev/null", dir.file(other));
            const rlim_t half = ref.files.at(target).size() / 2;
            ASSERT_GT(half, 0u);
            const program_result r = run_in(run, dir, run.args, [half] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{half, half};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
            expect_failure(r, write_failure(run.style, target, "File too large"));
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(target))));
        }
    }
}

TEST(standard_streams, closed_standard_output_ends_the_run_before_any_file_is_made) {
    for (const program_run& run : built_runs()) {
        SCOPED_TRACE(run.label);
        scratch_dir dir;
        clean_run(run, dir);
        const program_result r = run_in(run, dir, run.args, [] { ::close(1); });
        expect_failure(r, write_failure(run.style, "standard output", "Bad file descriptor"));
        for (const std::string& name : run.outputs)
            EXPECT_FALSE(fs::exists(dir.file(name))) << name;
    }
}

TEST(standard_streams, closed_standard_error_or_input_changes_no_result) {
    // A closed descriptor would go to the next file the program opens; its
    // report lines (or its input) would then mix with that file.
    for (const program_run& run : built_runs()) {
        for (const int fd : {2, 0}) {
            SCOPED_TRACE(run.label + (fd == 2 ? ", standard error closed" : ", input closed"));
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            const bool reads_input = fd == 0 && !run.standard_input.empty();
            const program_result r = run_in(run, dir, run.args, [fd] { ::close(fd); });
            if (reads_input) {
                // A closed standard input reads as an empty one.
                expect_failure(r, "canny: error in fread_header: first line");
                expect_nothing_half_written(run, dir, ref);
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, ref.result.out);
            for (const std::string& name : run.outputs)
                EXPECT_EQ(read_file(dir.file(name)), ref.files.at(name)) << name;
        }
    }
}

TEST(faulty_inputs, each_a_directory_ends_with_one_line_naming_it) {
    for (const program_run& run : built_runs()) {
        for (const run_input& input : run.inputs) {
            SCOPED_TRACE(run.label + ", " + input.name);
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            fs::remove(dir.file(input.name));
            fs::create_directory(dir.file(input.name));
            expect_failure(run_in(run, dir, run.args), input.when_directory);
            expect_nothing_half_written(run, dir, ref);
        }
    }
}

// Writes bytes into the FIFO at path once a reader has opened it, then closes
// it: a writer that stops early. Gives up when the test ends first.
class fifo_writer {
public:
    fifo_writer(std::string path, std::string bytes)
        : path_(std::move(path)), bytes_(std::move(bytes)), thread_([this] { feed(); }) {}
    ~fifo_writer() {
        done_ = true;
        thread_.join();
    }
    fifo_writer(const fifo_writer&) = delete;
    fifo_writer& operator=(const fifo_writer&) = delete;

private:
    void feed() {
        int fd = -1;
        // Opening for writing without blocking fails until a reader is there.
        while (!done_ && (fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        std::size_t written = 0;
        while (written < bytes_.size()) {
            const ssize_t k = ::write(fd, bytes_.data() + written, bytes_.size() - written);
            if (k <= 0)
                break;
            written += static_cast<std::size_t>(k);
        }
        ::close(fd);
    }

    std::string path_;
    std::string bytes_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST(faulty_inputs, each_a_fifo_that_closes_early_ends_with_one_line) {
    ::signal(SIGPIPE, SIG_IGN);
    for (const program_run& run : built_runs()) {
        for (const run_input& input : run.inputs) {
            SCOPED_TRACE(run.label + ", " + input.name);
            scratch_dir dir;
            const reference ref = clean_run(run, dir);
            const std::string path = dir.file(input.name);
            const std::string bytes = read_file(path);
            const std::string half = bytes.substr(0, bytes.size() / 2);
            if (input.name == run.standard_input) {
                // Standard input is a pipe already.
                write_file(path, half);
                expect_failure(run_in(run, dir, run.args), input.when_cut_short);
                continue;
            }
            fs::remove(path);
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            program_result r;
            {
                fifo_writer writer(path, half);
                r = run_in(run, dir, run.args);
            }
            expect_failure(r, input.when_cut_short);
            expect_nothing_half_written(run, dir, ref);
        }
    }
}

TEST(memory_limits, each_large_allocation_that_fails_ends_with_one_line) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#else
    // Each case lets the allocations before the one it aims at succeed and
    // that one fail: the limit (MiB of address space) lies half a buffer
    // above what the earlier ones take, and the program itself takes well
    // under 32 MiB. canny's first image and its working rows are the
    // program tests' own cases.
    const auto header_only = [](int rows, int cols) {  // promises pixels and holds none
        return "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
    };
    const auto plain_pgm = [](int rows, int cols, std::uint8_t value) {
        return pgm_bytes(rows, cols,
                         std::vector<std::uint8_t>(static_cast<std::size_t>(rows) * cols, value));
    };
    struct limit_case {
        const char* label;
        std::string program;
        std::vector<std::string> args;
        std::map<std::string, std::string> files;  // replacing the fixtures
        std::string input;                         // standard input
        rlim_t mebibytes;
        std::string line;
    };
    const std::string canny = CANNY_PATH, center = HOUGH_CENTER_PATH,
                      area_orient = HOUGH_AREA_ORIENT_PATH, center_area = HOUGH_CENTER_AREA_PATH,
                      finder = FIND_ELLIPSES_PATH;
    const auto center_args = [](std::vector<std::string> options) {
        for (const char* f : {"image.pgm", "ang_in.pgm", "mag_in.pgm", "result.pgm", "c.txt"})
            options.push_back(f);
        return options;
    };
    const auto center_area_args = [](std::vector<std::string> options) {
        for (const char* f : {"image.pgm", "ang_in.pgm", "mag_in.pgm", "result.pgm"})
            options.push_back(f);
        return options;
    };
    const auto area_orient_args = [](std::vector<std::string> options) {
        for (const char* f : {"ang_in.pgm", "mag_in.pgm", "core.pgm"})
            options.push_back(f);
        return options;
    };
    const std::string strong_4096 = plain_pgm(4096, 4096, 200);
    const std::string pixels_64m = header_only(8192, 8192);
    std::string many_centers = "8388608\n";
    for (int i = 0; i < 8388608; ++i)
        many_centers += "0 0\n";
    const limit_case cases[] = {
        {"canny magnitude", canny, {}, {}, pixels_64m, 96, "canny: can't alloc magnitude"},
        // An orientation image of its own is kept only for -p; with -o the
        // detector writes the angle bytes over the image it has read, so
        // the same limit holds both images and the run goes on to find the
        // input cut short.
        {"canny orientation",
         canny,
         {"-p", "s_in.pgm", "o_in.pgm"},
         {{"s_in.pgm", header_only(8192, 8192)}, {"o_in.pgm", header_only(8192, 8192)}},
         "",
         160,
         "canny: can't alloc orientation"},
        {"canny -s -o in two images",
         canny,
         {"-s", "s.pgm", "-o", "o.pgm"},
         {},
         pixels_64m,
         160,
         "canny: incomplete input image"},
        {"angle raster",
         center,
         center_args({}),
         {{"ang_in.pgm", header_only(46000, 46000)}},
         "",
         1024,
         "canny: error in can't allocate raster of 46000 x 46000 pixels for ang_in.pgm"},
        {"magnitude raster",
         center,
         center_args({}),
         {{"ang_in.pgm", plain_pgm(4096, 8192, 128)}, {"mag_in.pgm", plain_pgm(4096, 8192, 0)}},
         "",
         48,
         "canny: error in can't allocate raster of 8192 x 4096 pixels for mag_in.pgm"},
        {"image raster",
         center,
         center_args({}),
         {{"image.pgm", header_only(46000, 46000)}},
         "",
         1024,
         "canny: error in can't allocate raster of 46000 x 46000 pixels for image.pgm"},
        {"vote grid",
         center,
         center_args({"-ny", "46000", "-nx", "46000"}),
         {},
         "",
         1024,
         "canny: error in can't allocate vote grid of 46000 x 46000 cells"},
        {"marking array",
         center,
         center_args({"-ny", "4096", "-nx", "4096"}),
         {},
         "",
         96,
         "canny: error in can't allocate marking array of 4096 x 4096 cells"},
        // Every pixel strong and a box that pairs none: only the list of
        // strong pixels (4 bytes each) is at stake.
        {"strong pixels",
         center,
         center_args({"-e", "0", "-t", "1", "-Bw", "1"}),
         {{"ang_in.pgm", plain_pgm(4096, 4096, 128)}, {"mag_in.pgm", strong_4096}},
         "",
         64,
         "canny: error in can't allocate the working arrays of the edge-pair sweep"},
        {"centres list",
         area_orient,
         {"-c", "0.1", "ang_in.pgm", "mag_in.pgm", "centers.txt", "core.pgm"},
         {{"centers.txt", many_centers}},
         "",
         48,
         "canny: error in can't allocate the centers of centers.txt"},
        {"score image",
         area_orient,
         area_orient_args({"-na", "4096", "-no", "8192"}),
         {},
         "",
         144,
         "canny: error in can't allocate score image of 4096 x 8192 bytes"},
        {"marking array with the score image",
         area_orient,
         area_orient_args({"-na", "4096", "-no", "4096"}),
         {},
         "",
         96,
         "canny: error in can't allocate marking array of 4096 x 4096 cells"},
        {"three-dimensional vote grid",
         center_area,
         center_area_args({"-ny", "2000", "-nx", "2000", "-na", "500"}),
         {},
         "",
         1024,
         "canny: error in can't allocate vote grid of 2000 x 2000 x 500 cells"},
        {"three-dimensional marking array",
         center_area,
         center_area_args({"-ny", "256", "-nx", "256", "-na", "256"}),
         {},
         "",
         96,
         "canny: error in can't allocate marking array of 256 x 256 x 256 cells"},
        // Images of the largest size find_ellipses takes, 2^28 pixels,
        // declared by files of a few bytes: a TIFF is refused for what its
        // data cannot hold before its raster (256 MiB grey, 768 MiB of
        // R G B) is asked for.
        {"TIFF raster",
         finder,
         {"-q", "big.tif"},
         {{"big.tif", tiff_header_only(16384, 16384)}},
         "",
         192,
         "find_ellipses: big.tif: a TIFF image larger than its data can hold (cut short or "
         "corrupt)"},
        {"WebP raster",
         finder,
         {"-q", "big.webp"},
         {{"big.webp", webp_header_only(16384, 16384)}},
         "",
         512,
         "find_ellipses: big.webp: not enough memory for an image of this size"},
    };
    for (const limit_case& c : cases) {
        if (c.program.empty())
            continue;
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        write_fixtures(dir, fixture_rows, fixture_cols);
        for (const auto& [name, bytes] : c.files)
            write_file(dir.file(name), bytes);
        const rlim_t bytes = c.mebibytes << 20;
        const program_result r =
            run_program(c.program, c.args, dir.path(), c.input, c.input.empty(), "", [bytes] {
                const rlimit limit{bytes, bytes};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        expect_failure(r, c.line);
        for (const char* result : {"result.pgm", "c.txt", "core.pgm"})
            EXPECT_FALSE(fs::exists(dir.file(result))) << result;
    }
#endif
}

TEST(memory_limits, small_or_endless_hostile_inputs_are_refused_in_a_small_address_space) {
    // Files of a few bytes that claim gigabytes, and endless inputs: each is
    // refused for what it is, within 256 MiB of address space (but under
    // the address sanitizer, which reserves more than that), where they
    // took gigabytes or ran out of memory with a misleading line.
    const std::string program = FIND_ELLIPSES_PATH;
    if (program.empty())
        GTEST_SKIP() << "find_ellipses is not built";
    scratch_dir dir;
    write_fixtures(dir, fixture_rows, fixture_cols);
    ASSERT_EQ(
        run_program(program, {"-q", "-o", "scene.png", "image.pgm"}, dir.path(), "", true).status,
        0);
    // The PNG's signature and header chunk, then a text chunk that claims
    // 2 GiB and holds 300 bytes.
    const std::string png_head = read_file(dir.file("scene.png")).substr(0, 33);
    write_file(dir.file("text.png"),
               png_head + std::string("\x7f\xff\xff\xf0tEXt", 8) + std::string(300, 'x'));
    write_file(dir.file("header.pgm"), "P5\n16384 16384\n255\n");
    struct hostile {
        const char* label;
        std::string command;  // for sh, with the program as $1
        int status;
        std::string line;
    };
    const hostile cases[] = {
        {"a text chunk of 2 GiB", "\"$1\" -q text.png", 1,
         "find_ellipses: text.png: truncated file"},
        {"a header of 16384 x 16384", "\"$1\" -q header.pgm", 1,
         "find_ellipses: header.pgm: truncated file: its pixels take 268435456 bytes and 0 "
         "follow the header"},
        {"/dev/zero", "\"$1\" -q /dev/zero", 1,
         "find_ellipses: /dev/zero: not a PGM, PPM, PAM, PNG, JPEG, TIFF or WebP image"},
        {"lines of P5 without end", "yes P5 2>/dev/null | \"$1\" -q -", 1,
         "find_ellipses: standard input: junk in file where an unsigned integer should be"},
        {"a PNG header, then zeros without end",
         "(head -c 33 scene.png; cat /dev/zero) 2>/dev/null | \"$1\" -q -", 1,
         "find_ellipses: standard input: "},
        {"a bad setting before endless input", "yes P5 2>/dev/null | \"$1\" -q -s 99 -", 2,
         "find_ellipses: the edge detector's sigma must be a number from 0 to 50"},
    };
#if defined(__SANITIZE_ADDRESS__)
    constexpr rlim_t bytes = RLIM_INFINITY;
#else
    constexpr rlim_t bytes = rlim_t{256} << 20;
#endif
    for (const hostile& c : cases) {
        SCOPED_TRACE(c.label);
        const program_result r =
            run_program("/bin/sh", {"-c", c.command, "sh", program}, dir.path(), "", true, "", [] {
                const rlimit limit{bytes, bytes};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(occurrences(r.err, "\n"), 1) << r.err;
    }
}

TEST(allocation_faults, each_allocation_of_each_run_fails_cleanly_in_turn) {
    const std::string injector = FAIL_ALLOC_PATH;
    if (injector.empty())
        GTEST_SKIP() << "the allocation fault injector is not built with the sanitizers, whose "
                        "allocator it would have to replace";
    // Every allocation of 1 KiB or more fails in turn, one per run, until a
    // run asks for fewer than that. A run whose failed allocation the
    // program could do without must give the clean run's results.
    constexpr int rows = 96, cols = 128;
    for (const program_run& run : built_runs()) {
        if (!run.allocation_faults)
            continue;
        scratch_dir dir;
        const reference ref = clean_run(run, dir, rows, cols);
        const std::string count_file = dir.file("allocations");
        for (unsigned long n = 1;; ++n) {
            SCOPED_TRACE(run.label + ", allocation " + std::to_string(n));
            remove_outputs(run, dir);
            program_run faulty = run;
            faulty.program = "/usr/bin/env";
            faulty.args = {"LD_PRELOAD=" + injector, "EP_FAIL_ALLOC=" + std::to_string(n) + " 1024",
                           "EP_FAIL_ALLOC_COUNT=" + count_file, run.program};
            faulty.args.insert(faulty.args.end(), run.args.begin(), run.args.end());
            const program_result r = run_in(faulty, dir, faulty.args);
            const unsigned long seen = std::stoul("0" + read_file(count_file));
            if (seen < n) {
                // Past the last allocation: a clean run.
                EXPECT_EQ(r.status, 0) << r.err;
                break;
            }
            if (r.status == 0) {
                EXPECT_EQ(r.out, ref.result.out);
                for (const std::string& name : run.outputs)
                    EXPECT_EQ(read_file(dir.file(name)), ref.files.at(name)) << name;
                continue;
            }
            if (run.style == failure_style::find_ellipses)
                EXPECT_EQ(r.status, 1) << r.err;
            else
                EXPECT_TRUE(r.status == 2 || r.status == 255) << r.status << "\n" << r.err;
            EXPECT_TRUE(last_line(r.err).find("alloc") != std::string::npos ||
                        last_line(r.err).find("memory") != std::string::npos)
                << "standard error ends: " << last_line(r.err);
            EXPECT_LE(occurrences(r.err, "canny: error in"), 1) << r.err;
            expect_nothing_half_written(run, dir, ref);
            ASSERT_LT(n, 1000u) << "more allocations than any run makes";
        }
    }
}

}  // namespace
