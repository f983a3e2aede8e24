// Writes a generated gradient pair and image for timing the whole program:
// make_center_area_input <side> <ellipses> writes image.pgm, angle_in.pgm and
// mag_in.pgm of side x side pixels into the current folder.

#include <cstdlib>
#include <string>

#include "common/pgm.h"
#include "scenes/scenes.h"

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 2048;
    const int count = argc > 2 ? std::atoi(argv[2]) : 8;
    if (side < 16 || side > 16384 || count < 1 || count > 4096)
        error("make_center_area_input: the side must lie in 16 to 16384, the count in 1 to 4096");
    const std::vector<ellipse_shape> shapes = grid_scene(side, count);
    const gradient_images g = ellipse_gradients(side, side, shapes, 200);
    const std::vector<int> levels(shapes.size(), 170);
    const header h{side, side};
    write_pgm_or_die("angle_in.pgm", h, g.angle);
    write_pgm_or_die("mag_in.pgm", h, g.magnitude);
    write_pgm_or_die("image.pgm", h, ellipse_image(side, side, shapes, levels, 40, 8));
    return 0;
}
