// A program outside the project, built against the installed io component:
// it draws a red ellipse on blue, writes it as a PNG, reads the file back
// in colour and in grey, and finds the ellipse. Exit status 0 when all
// agree with the drawing, 1 otherwise, with one line for each check.
// Usage: consumer_io FOLDER (where the PNG is written)

#include <cmath>
#include <cstdio>
#include <string>

#include "ellipse_pairs/find_ellipses.h"
#include "ellipse_pairs/image_files.h"

namespace ep = ellipse_pairs;

namespace {

bool check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    constexpr int rows = 60, cols = 80;
    constexpr double cx = 41.0, cy = 29.5, a = 22.0, b = 13.0;
    ep::colour_image drawn;
    drawn.rows = rows;
    drawn.cols = cols;
    drawn.pixels.resize(rows * cols * 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double u = (c - cx) / a, v = (r - cy) / b;
            const bool inside = u * u + v * v <= 1.0;
            unsigned char* p = &drawn.pixels[(r * cols + c) * 3];
            p[0] = inside ? 230 : 20;
            p[1] = 30;
            p[2] = inside ? 40 : 200;
        }
    const std::string path = std::string(argv[1]) + "/drawn.png";
    bool ok = true;
    try {
        ep::write_image(path, drawn);
        const ep::colour_image back = ep::read_colour_image(path);
        ok &= check(back.pixels == drawn.pixels, "the PNG reads back in its own colours");
        const ep::image grey = ep::read_image(path);
        ok &= check(grey.rows == rows && grey.cols == cols, "the grey image has the file's size");
        const auto found = ep::find_ellipses(grey.view());
        ok &= check(found.size() == 1, "one ellipse found");
        if (!found.empty())
            ok &= check(std::hypot(found[0].cx - cx, found[0].cy - cy) < 0.5 &&
                            std::abs(found[0].a - a) < 0.7 && std::abs(found[0].b - b) < 0.7,
                        "where it was drawn");
        ep::read_image(path + ".missing");
        ok &= check(false, "a missing file is refused");
    } catch (const ep::file_error& e) {
        const std::string what = e.what();
        ok &= check(what.find(".missing") != std::string::npos, "a missing file is refused, named");
    }
    return ok ? 0 : 1;
}
