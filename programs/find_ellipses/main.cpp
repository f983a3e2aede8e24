// find_ellipses: prints a table of the ellipses in an image, and on request
// writes the image with them drawn and numbered. Exit status 0 after a
// complete run (also when no ellipse is found), 1 after a failure, 2 after
// a bad command line; every failure is one line on standard error.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "ellipse_pairs/find_ellipses.h"
#include "find_front/command_line.h"
#include "find_front/output_check.h"
#include "find_front/overlay.h"
#include "image_io/image_io.h"

#ifndef FIND_ELLIPSES_VERSION
#define FIND_ELLIPSES_VERSION "0"
#endif

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

[[noreturn]] void fail(int status, const std::string& line) {
    // Names and values in the line (a file name may hold a newline) keep it
    // one line.
    std::fprintf(stderr, "find_ellipses: %s\n", finder::printable(line).c_str());
    std::exit(status);
}

// Ends a run that wrote only to standard output (the usage text, the
// version): status 0 once all of it is out, a failure when any was lost.
[[noreturn]] void exit_after_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(exit_failure, std::string("can't write standard output: ") +
                               std::strerror(errno != 0 ? errno : EIO));
    std::exit(0);
}

finder::command_line read_command_line(int argc, char** argv) {
    const finder::command_line_parse parse = finder::parse_command_line(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
    if (!parse.line)
        fail(exit_usage, parse.error);
    if (parse.line->help) {
        std::fputs(finder::usage_text().c_str(), stdout);
        exit_after_output();
    }
    if (parse.line->version) {
        std::printf("find_ellipses %s\n", FIND_ELLIPSES_VERSION);
        exit_after_output();
    }
    return *parse.line;
}

// One progress line a stage on standard error.
void print_progress(const ellipse_pairs::progress_report& r) {
    std::fprintf(stderr, "find_ellipses: %.*s\n", static_cast<int>(r.message.size()),
                 r.message.data());
}

// A number as the table prints it: fixed decimals, and -0 as 0.
std::string number(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string s = text;
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

void print_table(const std::vector<ellipse_pairs::found_ellipse>& found, bool json) {
    if (json) {
        std::printf("[");
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& f = found[i];
            std::printf(
                "%s\n  {\"cx\": %s, \"cy\": %s, \"a\": %s, \"b\": %s, \"angle_deg\": %s, "
                "\"area\": %s, \"score\": %s, \"edge_votes\": %d, \"center_votes\": %d}",
                i == 0 ? "" : ",", number(f.cx, 4).c_str(), number(f.cy, 4).c_str(),
                number(f.a, 4).c_str(), number(f.b, 4).c_str(), number(f.angle_deg, 3).c_str(),
                number(f.area, 2).c_str(), number(f.score, 3).c_str(), f.edge_votes,
                f.center_votes);
        }
        std::printf("%s]\n", found.empty() ? "" : "\n");
        return;
    }
    std::printf("cx\tcy\ta\tb\tangle_deg\tarea\tscore\tedge_votes\tcenter_votes\n");
    for (const auto& f : found)
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\n", number(f.cx, 4).c_str(),
                    number(f.cy, 4).c_str(), number(f.a, 4).c_str(), number(f.b, 4).c_str(),
                    number(f.angle_deg, 3).c_str(), number(f.area, 2).c_str(),
                    number(f.score, 3).c_str(), f.edge_votes, f.center_votes);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard error must not become the
    // overlay's descriptor.
    if (!guard_standard_streams())
        fail(exit_failure, "can't write standard output: Bad file descriptor");
    const finder::command_line line = read_command_line(argc, argv);
    if (const std::string refusal =
            finder::overlay_refusal(line.overlay, std::span(&line.image, 1));
        !refusal.empty())
        fail(exit_failure, refusal);
    std::vector<ellipse_pairs::found_ellipse> found;
    grey_image image;
    try {
        image = read_grey(line.image);
        found = ellipse_pairs::find_ellipses(
            {image.pixels.data(), image.rows, image.cols}, line.find,
            line.quiet ? ellipse_pairs::progress_callback{} : print_progress);
    } catch (const image_error& e) {
        fail(exit_failure, e.what());
    } catch (const std::invalid_argument& e) {
        fail(exit_usage, e.what());
    } catch (const std::bad_alloc&) {
        fail(exit_failure, line.image + ": not enough memory for an image of this size");
    }
    try {
        print_table(found, line.json);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            fail(exit_failure, std::string("can't write standard output: ") +
                                   std::strerror(errno != 0 ? errno : EIO));
        if (!line.overlay.empty())
            write_rgb(line.overlay, finder::draw_overlay(image, found));
    } catch (const image_error& e) {
        fail(exit_failure, e.what());
    } catch (const std::bad_alloc&) {
        fail(exit_failure, (line.overlay.empty() ? std::string("the table") : line.overlay) +
                               ": not enough memory to write it");
    }
    return 0;
}
