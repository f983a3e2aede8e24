// find_evidence: the rows find_ellipses finds in each image with the
// defaults, every one of them (before the least score), each with the
// evidence its confidence is made of, for calibrating that confidence
// (bench/photos/calibrate.py). A development tool, not installed.
//
//   find_evidence IMAGE...   one TSV table on standard output: image, the
//                            table's columns, then the evidence
//
// Exit status 0, or 1 when an image cannot be read (named on standard error;
// the others are still measured).

#include <cstdio>
#include <exception>
#include <string>

#include "finder/rows.h"
#include "image_io/image_io.h"

int main(int argc, char** argv) {
    std::printf(
        "image\tcx\tcy\ta\tb\tangle_deg\tarea\tscore\tedge_votes\tcenter_votes\tsupport\tcontrast\t"
        "longest_run\trms\tclutter\tsemi_minor\tratio\tsnr\ttip_support\tweaker_tip_support\t"
        "purity\trefine\toutline\tsupported_length\tinside\town_support\tpieced\tsurround\t"
        "inside_spread\tquieter_clutter\n");
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const grey_image image = read_grey(argv[i]);
            for (const finder::evidence_row& r :
                 finder::find_evidence({image.pixels.data(), image.rows, image.cols}, {}, {})) {
                const ellipse_pairs::found_ellipse& f = r.row;
                const finder::row_evidence& e = r.evidence;
                std::printf(
                    "%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.3f\t%.2f\t%.4f\t%d\t%d\t%.4f\t%.4f\t%.4f\t"
                    "%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%d\t%d\t%.4f\t%.4f\t%.4f\t%."
                    "4f\t"
                    "%.4f\t%.4f\t%.4f\n",
                    argv[i], f.cx, f.cy, f.a, f.b, f.angle_deg, f.area, f.score, f.edge_votes,
                    f.center_votes, e.support, e.contrast, e.longest_run, e.rms, e.clutter,
                    e.semi_minor, e.ratio, e.snr, e.tip_support, e.weaker_tip_support, e.purity,
                    e.refine ? 1 : 0, e.outline ? 1 : 0, e.supported_length, e.inside,
                    e.own_support, e.pieced, e.surround, e.inside_spread, e.quieter_clutter);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "find_evidence: %s\n", e.what());
            status = 1;
        }
    }
    return status;
}
