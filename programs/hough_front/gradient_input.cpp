/*
 * Loads the images that a Hough run works on and picks the edge strength from which a point counts
 * as an edge. The gradient angle is read first, because its header fixes the size that the
 * magnitude must match and its raster length becomes picsize. Threshold selection then runs on the
 * loaded magnitude bytes and reports what it chose. Faults end the program through error, so a
 * returned value is complete.
 */
#include "hough_front/gradient_input.h"

namespace {

// Reads one header and its raster from path; prints the size line with label.
std::vector<std::uint8_t> read_gradient_file(const std::string& path, header& h, const char* label,
                                             const report& rep, const header* must_match) {
    // The size line is printed before the comparison, so a mismatch leaves both sizes in the
    // report; the raster is allocated only once the sizes agree.
    unique_file f = open_or_die(path, "rb");
    fread_header(f.get(), &h);
    std::fprintf(rep.out, "%s: rows:%d  cols:%d\n", label, h.rows, h.cols);
    if (must_match != nullptr && (h.rows != must_match->rows || h.cols != must_match->cols))
        error("angle and mag file sizes don't match");
    std::vector<std::uint8_t> raster = allocate_raster_or_die(h, path);
    read_raster_or_die(f.get(), raster, path);
    return raster;
}

}  // namespace

gradient_pair load_gradient_pair(const std::string& angle_path, const std::string& mag_path,
                                 const report& rep) {
    gradient_pair g;
    // Both files are read and closed before either copy is written, so that
    // "angle.pgm" or "mag.pgm" may be given as either file: a copy written
    // first would replace an input not yet read.
    g.angle = read_gradient_file(angle_path, g.angle_header, "ang", rep, nullptr);
    g.picsize = static_cast<std::int32_t>(g.angle.size());
    g.magnitude = read_gradient_file(mag_path, g.mag_header, "mag", rep, &g.angle_header);
    write_pgm_or_die("angle.pgm", g.angle_header, g.angle);
    // The angle header describes this raster too, since the rows and cols of both files were found
    // equal.
    write_pgm_or_die("mag.pgm", g.angle_header, g.magnitude);
    return g;
}

// Fills h for the caller, who needs it again to write the marked image under the same header.
std::vector<std::uint8_t> read_input_image(const std::string& path, header& h, const report& rep) {
    unique_file f = open_or_die(path, "rb");
    fread_header(f.get(), &h);
    std::fprintf(rep.out, "image: rows:%d  cols:%d\n", h.rows, h.cols);
    std::vector<std::uint8_t> image = allocate_raster_or_die(h, path);
    read_raster_or_die(f.get(), image, path);
    return image;
}

edge_threshold select_edge_threshold(std::span<const std::uint8_t> magnitude, std::int32_t picsize,
                                     std::int32_t nedges, std::int32_t fixed_threshold,
                                     bool print_nedges, const report& rep) {
    // Used only for the report and the error text; the unresolved nedges, with -1 still meaning
    // the default count, goes to choose_edge_threshold.
    const std::int32_t wanted = nedges == -1 ? default_edge_count(picsize) : nedges;
    if (print_nedges)
        std::fprintf(rep.out, "nedges = %d    picsize=  %d\n", wanted, picsize);
    const auto chosen = choose_edge_threshold(magnitude, picsize, nedges, fixed_threshold);
    // An empty result means the edge count was out of range: for a picsize of 1000 the text names
    // 1 to 999.
    if (!chosen)
        error("edge count " + std::to_string(wanted) + " is outside 1 to " +
              std::to_string(static_cast<long long>(picsize) - 1));
    if (chosen->ranked) {
        std::fprintf(rep.err, "Max coherency: %d\n", chosen->max_strength);
        std::fprintf(rep.err, "Min coherency: %d\n", chosen->min_strength);
    }
    std::fprintf(rep.err, "Edge threshold used: %d number of edges: %d\n", chosen->threshold,
                 chosen->nedges);
    return *chosen;
}
