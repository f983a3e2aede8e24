// make_ellipses: writes a scene of ellipses with known centres, sizes and
// tilts, scaled to the requested size, either as a grey image (for canny) or
// directly as the strength and angle images the Hough programs read.
//
//   make_ellipses image ROWS COLS OUT.pgm [NOISE]
//   make_ellipses gradients ROWS COLS ANGLE.pgm MAGNITUDE.pgm
//   make_ellipses list ROWS COLS          (prints the scene: cx cy a b tilt)

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "scenes/scenes.h"

namespace {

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
    const std::vector<scene_ellipse> scene = sample_scene(rows, cols);
    const std::vector<ellipse_shape> shapes = shapes_of(scene);
    const header h{rows, cols};
    if (mode == "list" && argc == 4) {
        for (const ellipse_shape& e : shapes)
            std::printf("%g %g %g %g %g\n", e.cx, e.cy, e.a, e.b, e.tilt);
        return 0;
    }
    if (mode == "image" && (argc == 5 || argc == 6)) {
        const int noise = argc == 6 ? std::atoi(argv[5]) : 8;
        write_pgm_or_die(argv[4], h,
                         ellipse_image(rows, cols, shapes, levels_of(scene), 60, noise));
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
