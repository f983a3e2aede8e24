// find_ellipses: prints a table of the ellipses in one or more images, and
// on request writes each image with them drawn and numbered. Exit status 0
// after a complete run (also when no ellipse is found), 1 after a failure
// (with several images, once the others are done), 2 after a bad command
// line; every failure is one line on standard error.

#include <malloc.h>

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
#include "find_front/overlay_paths.h"
#include "find_front/table.h"
#include "image_io/image_io.h"

#ifndef FIND_ELLIPSES_VERSION
#define FIND_ELLIPSES_VERSION "0"
#endif

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// One line on standard error. Names and values in the line (a file name
// may hold a newline) keep it one line.
void report(const std::string& line) {
    std::fprintf(stderr, "find_ellipses: %s\n", finder::printable(line).c_str());
}

[[noreturn]] void fail(int status, const std::string& line) {
    report(line);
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

// Writes text to standard output now, so that a table cut short by a full
// device ends the run before any overlay is written.
void put_out(const std::string& text) {
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(exit_failure, std::string("can't write standard output: ") +
                               std::strerror(errno != 0 ? errno : EIO));
}

// The table as the images come: its start before the first image that
// reads, its end after the last. Nothing is printed when no image reads.
struct table_state {
    finder::table_layout layout;
    bool started = false;
    std::size_t rows = 0;
};

// One image: its rows into the table and its overlay, if asked for, to
// `overlay`. Returns false after a failure of its own, reported on one
// line naming it.
bool run_one(const finder::command_line& line, const std::string& path, const std::string& overlay,
             table_state& table) {
    const bool several = line.images.size() > 1;
    decoded_image image;
    std::vector<ellipse_pairs::found_ellipse> found;
    try {
        image = read_image(path, !overlay.empty());
        for (const std::string& note : image.notes)
            report(note);
        // Progress lines, naming the image when there are several; under -q
        // only the warnings (a budget reached).
        const ellipse_pairs::progress_callback progress =
            [&](const ellipse_pairs::progress_report& r) {
                if (line.quiet && !r.warning)
                    return;
                std::fprintf(stderr, "find_ellipses: %s%.*s\n",
                             several ? (finder::printable(path) + ": ").c_str() : "",
                             static_cast<int>(r.message.size()), r.message.data());
            };
        found = ellipse_pairs::find_ellipses(
            {image.grey.pixels.data(), image.grey.rows, image.grey.cols}, line.find, progress);
    } catch (const image_error& e) {
        report(e.what());
        return false;
    } catch (const std::invalid_argument& e) {
        fail(exit_usage, e.what());
    } catch (const std::bad_alloc&) {
        report((path == "-" ? std::string("standard input") : path) +
               ": not enough memory for an image of this size");
        return false;
    }
    std::string text;
    if (!table.started)
        text = finder::table_start(table.layout);
    table.started = true;
    text += finder::table_rows(table.layout, path, found, table.rows);
    table.rows += found.size();
    put_out(text);
    if (overlay.empty())
        return true;
    try {
        rgb_image colour = std::move(image.colour);
        image = {};
        write_rgb(overlay, finder::draw_overlay(std::move(colour), found));
    } catch (const image_error& e) {
        report(e.what());
        return false;
    } catch (const std::bad_alloc&) {
        report(overlay + ": not enough memory to write it");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // One heap for every thread of the run: with one a thread, what each
    // thread frees stays with it, and a run on many threads held half as
    // much memory again as on one, for no gain in speed.
    mallopt(M_ARENA_MAX, 1);
    // Before any file is opened: a closed standard error must not become the
    // overlay's descriptor.
    if (!guard_standard_streams())
        fail(exit_failure, "can't write standard output: Bad file descriptor");
    const finder::command_line line = read_command_line(argc, argv);
    const finder::overlay_targets targets = finder::overlay_paths(line.overlay, line.images);
    if (!targets.error.empty())
        fail(targets.status == 2 ? exit_usage : exit_failure, targets.error);
    // No overlay may replace an input or the table, and each must be one
    // that can be made: told before anything is read.
    for (const std::string& target : targets.paths)
        if (!target.empty())
            if (const std::string refusal = finder::overlay_refusal(target, line.images);
                !refusal.empty())
                fail(exit_failure, refusal);

    table_state table;
    table.layout = {line.format, line.header, line.images.size() > 1};
    int failed = 0;
    for (std::size_t i = 0; i < line.images.size(); ++i)
        if (!run_one(line, line.images[i], targets.paths[i], table))
            ++failed;
    if (table.started)
        put_out(finder::table_end(table.layout, table.rows));
    return failed > 0 ? exit_failure : 0;
}
