/*
 * Holds the table of program runs, the input files they read, and the failure lines and exit
 * statuses expected of them. A test takes an entry from program_runs, fills a scratch folder with
 * write_fixtures, may change files there, and starts the program with run_in. The table and
 * write_fixtures share nothing but literal file names, so a fixture renamed in one must be renamed
 * in the other. The failure functions choose their wording by the run's failure_style alone, not
 * by its label.
 */
#include "tests/cli/program_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "scenes/synthetic.h"
#include "tests/support/image_writers.h"

std::vector<program_run> program_runs() {
    const std::vector<std::string> box = {"-Bw", "30", "-Bh", "30"};
    // Puts the box options ahead of the rest, which keeps the file names last. The grid limit test
    // relies on this: it scans back to the last argument starting with '-' and inserts its own
    // options after that option's single value.
    const auto with_box = [&](std::vector<std::string> rest) {
        rest.insert(rest.begin(), box.begin(), box.end());
        return rest;
    };
    // Ends at the colon because the expected text is only the start of the line; what follows it
    // is left open.
    const auto short_raster = [](const std::string& name) {
        return "canny: error in short raster in " + name + ": ";
    };
    const auto directory = [](const std::string& name) {
        return "canny: error in can't open " + name + ": Is a directory";
    };
    const run_input image{"image.pgm", short_raster("image.pgm"), directory("image.pgm")};
    const run_input angle{"ang_in.pgm", short_raster("ang_in.pgm"), directory("ang_in.pgm")};
    const run_input magnitude{"mag_in.pgm", short_raster("mag_in.pgm"), directory("mag_in.pgm")};
    // The fixture "1\n0.5 0.5\n" has 10 bytes, so half of it is "1\n0.5": the count and x are
    // there and y is missing, which is what this message says. Changing the fixture's text can
    // move the cut and so change the message.
    const run_input centers{"centers.txt",
                            "canny: error in bad centers list centers.txt: count 1 but the file "
                            "ends at the y of center 1",
                            directory("centers.txt")};
    // An entry stays in the table when its program path is empty, so callers must test program
    // before running it. Labels serve as lookup keys in the limit tests. Outputs include files
    // that the command line doesn't name, such as angle.pgm. The 3072 bytes in the find_ellipses
    // message are rows x cols at one byte a pixel, so that text fits fixtures of 48 x 64 but not
    // of 12 x 16.
    return {
        {"canny",
         CANNY_PATH,
         failure_style::canny,
         {"-s", "s.pgm", "-o", "o.pgm"},
         "image.pgm",
         {{"image.pgm", "canny: incomplete input image",
           "canny: error in fread_header: first line: Is a directory"}},
         {"s.pgm", "o.pgm"}},
        {"canny -p",
         CANNY_PATH,
         failure_style::canny,
         {"-h", "200", "-l", "50", "-p", "mag_in.pgm", "ang_in.pgm"},
         "",
         {{"mag_in.pgm", "canny: incomplete strength file", "canny: can't open mag_in.pgm"},
          {"ang_in.pgm", "canny: incomplete orientation file", "canny: can't open ang_in.pgm"}},
         {}},
        {"hough_center",
         HOUGH_CENTER_PATH,
         failure_style::hough,
         with_box({"image.pgm", "ang_in.pgm", "mag_in.pgm", "result.pgm", "centers_out.txt"}),
         "",
         {image, angle, magnitude},
         {"angle.pgm", "mag.pgm", "result.pgm", "centers_out.txt"}},
        {"hough_area_orient",
         HOUGH_AREA_ORIENT_PATH,
         failure_style::hough,
         with_box({"-c", "0.1", "ang_in.pgm", "mag_in.pgm", "centers.txt", "core.pgm"}),
         "",
         {angle, magnitude, centers},
         {"angle.pgm", "mag.pgm", "core.pgm"}},
        {"hough_center_area",
         HOUGH_CENTER_AREA_PATH,
         failure_style::hough,
         with_box({"-ny", "20", "-nx", "20", "-na", "20", "image.pgm", "ang_in.pgm", "mag_in.pgm",
                   "result.pgm"}),
         "",
         {image, angle, magnitude},
         {"angle.pgm", "mag.pgm", "result.pgm"}},
        {"find_ellipses",
         FIND_ELLIPSES_PATH,
         failure_style::find_ellipses,
         {"-q", "-o", "overlay.ppm", "image.pgm"},
         "",
         {{"image.pgm",
           "find_ellipses: image.pgm: truncated file: its pixels take 3072 bytes and ",
           "find_ellipses: image.pgm: Is a directory"}},
         {"overlay.ppm"}},
        // The same through the TIFF and WebP decoders (libtiff, libwebp).
        {"find_ellipses TIFF",
         FIND_ELLIPSES_PATH,
         failure_style::find_ellipses,
         {"-q", "-o", "overlay.ppm", "image.tif"},
         "",
         {{"image.tif", "find_ellipses: image.tif: ", "find_ellipses: image.tif: Is a directory"}},
         {"overlay.ppm"},
         // libtiff 4.5.0 dereferences a null pointer in TIFFReadDirectory
         // when one of its allocations there fails.
         false},
        {"find_ellipses WebP",
         FIND_ELLIPSES_PATH,
         failure_style::find_ellipses,
         {"-q", "-o", "overlay.ppm", "image.webp"},
         "",
         {{"image.webp", "find_ellipses: image.webp: ", "find_ellipses: image.webp: Is a directory"}},
         {"overlay.ppm"}},
    };
}

void write_fixtures(const scratch_dir& dir, int rows, int cols) {
    // Centre and axes scale with the image: 48 x 64 gives centre (32, 24) and half axes 12.8 and
    // 8. The image and the gradient pair are both drawn from this one shape, so they agree.
    const ellipse_shape shape[] = {{cols / 2.0, rows / 2.0, cols / 5.0, rows / 6.0, 0.3}};
    const int level[] = {200};
    const std::vector<std::uint8_t> image = ellipse_image(rows, cols, shape, level, 40, 4);
    write_file(dir.file("image.pgm"), pgm_bytes(rows, cols, image));
    tiff_layout tiff;
    tiff.rows = rows;
    tiff.cols = cols;
    tiff.compression = 8;  // deflate
    // The TIFF writer takes 16-bit samples, so each grey byte is widened with its value unchanged.
    write_file(dir.file("image.tif"), tiff_bytes(tiff, std::vector<std::uint16_t>(image.begin(), image.end())));
    // The WebP writer takes three samples a pixel; repeating the grey value in each keeps the
    // picture grey.
    std::vector<std::uint8_t> rgb;
    for (const std::uint8_t v : image)
        rgb.insert(rgb.end(), {v, v, v});
    write_file(dir.file("image.webp"), webp_lossless(rows, cols, rgb));
    // Computed from the shape itself, so the Hough runs don't depend on canny having run.
    const gradient_images g = ellipse_gradients(rows, cols, shape, 200);
    write_file(dir.file("ang_in.pgm"), pgm_bytes(rows, cols, g.angle));
    write_file(dir.file("mag_in.pgm"), pgm_bytes(rows, cols, g.magnitude));
    // Frame units run from 0 to 1 across the image, so this is the ellipse's centre at any size.
    write_file(dir.file("centers.txt"), "1\n0.5 0.5\n");
}

// The given args replace run.args entirely; a caller that wants the run's own options must pass
// them in.
program_result run_in(const program_run& run, const scratch_dir& dir,
                      const std::vector<std::string>& args, const child_setup& setup) {
    if (run.standard_input.empty())
        return run_program(run.program, args, dir.path(), "", true, "", setup);
    const std::string path = dir.file(run.standard_input);
    if (!std::filesystem::is_directory(path))
        return run_program(run.program, args, dir.path(), read_file(path), false, "", setup);
    // A directory on standard input, as "program < folder" gives it.
    return run_program(run.program, args, dir.path(), "", true, "", [&] {
        // Runs in the child: descriptor 0 becomes the folder, and the extra descriptor can be
        // closed because 0 keeps the folder open.
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
        // The default setup is empty, so it is tested before the call.
        if (setup)
            setup();
    });
}

std::string write_failure(failure_style style, const std::string& name, const std::string& reason) {
    if (style == failure_style::find_ellipses)
        return "find_ellipses: " + std::string(name == "standard output" ? "can't write " : "") +
               name + ": " + reason + "\n";
    // The first piece must be a std::string, since two character pointers can't be joined with +.
    return std::string(style == failure_style::hough ? "canny: error in " : "canny: ") +
           "can't write " + name + ": " + reason + "\n";
}

std::string create_failure(failure_style style, const std::string& name,
                           const std::string& reason) {
    // This line carries no reason, so the argument is ignored for canny.
    if (style == failure_style::canny)
        return "canny: can't open " + name + "\n";
    if (style == failure_style::find_ellipses)
        return "find_ellipses: " + name + ": " + reason + "\n";
    // Only hough is left here; a new style without its own branch above would get this wording.
    return "canny: error in can't create " + name + ": " + reason + "\n";
}

// Anything but hough and find_ellipses gets 2, so a new style would silently take canny's status.
int failure_status(failure_style style) {
    return style == failure_style::hough ? 255 : style == failure_style::find_ellipses ? 1 : 2;
}
