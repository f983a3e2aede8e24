// make_ellipses: writes a scene of ellipses with known centres, sizes and
// tilts, scaled to the requested size, either as a grey image (for canny) or
// directly as the strength and angle images the Hough programs read.
//
//   make_ellipses image ROWS COLS OUT.pgm [NOISE]
//   make_ellipses gradients ROWS COLS ANGLE.pgm MAGNITUDE.pgm
//   make_ellipses list ROWS COLS          (prints the scene: cx cy a b tilt)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "tests/support/synthetic.h"

namespace {

struct scene_ellipse {
    ellipse_shape shape;  // in pixels of a 256 x 256 image
    int level;            // grey level inside
};

const scene_ellipse scene[] = {
    {{70, 75, 22, 14, 0.4}, 200},  {{185, 70, 16, 11, -0.6}, 150}, {{80, 185, 30, 18, 1.1}, 110},
    {{180, 180, 12, 8, 0.0}, 230}, {{128, 128, 9, 6, -1.2}, 20},
};

std::vector<ellipse_shape> scaled(int rows, int cols) {
    const double sx = cols / 256.0, sy = rows / 256.0, s = std::min(sx, sy);
    std::vector<ellipse_shape> out;
    for (const scene_ellipse& e : scene)
        out.push_back({e.shape.cx * sx, e.shape.cy * sy, e.shape.a * s, e.shape.b * s, e.shape.tilt});
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: make_ellipses image ROWS COLS OUT.pgm [NOISE]\n"
                 "       make_ellipses gradients ROWS COLS ANGLE.pgm MAGNITUDE.pgm\n"
                 "       make_ellipses list ROWS COLS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    const std::string mode = argv[1];
    const int rows = std::atoi(argv[2]), cols = std::atoi(argv[3]);
    if (rows < 1 || cols < 1 || rows > 16384 || cols > 16384)
        return usage();
    const std::vector<ellipse_shape> shapes = scaled(rows, cols);
    const header h{rows, cols};
    if (mode == "list" && argc == 4) {
        for (const ellipse_shape& e : shapes)
            std::printf("%g %g %g %g %g\n", e.cx, e.cy, e.a, e.b, e.tilt);
        return 0;
    }
    if (mode == "image" && (argc == 5 || argc == 6)) {
        std::vector<int> levels;
        for (const scene_ellipse& e : scene)
            levels.push_back(e.level);
        const int noise = argc == 6 ? std::atoi(argv[5]) : 8;
        write_pgm_or_die(argv[4], h, ellipse_image(rows, cols, shapes, levels, 60, noise));
        return 0;
    }
    if (mode == "gradients" && argc == 6) {
        const gradient_images g = ellipse_gradients(rows, cols, shapes, 200);
        write_pgm_or_die(argv[4], h, g.angle);
        write_pgm_or_die(argv[5], h, g.magnitude);
        return 0;
    }
    return usage();
}
