/*
 * Decides whether an overlay may be written to a path, answering with an error line or with an
 * empty string for no objection. overlay_refusal asks overlay_clash first, which compares file
 * identities, and then overlay_unwritable, which looks at permissions. Nothing is opened or
 * created, so an answer describes the moment of the call.
 */
#include "find_front/output_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace finder {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    // Device and inode together identify a file, so "a.png", "./a.png" and a link to it all match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string overlay_clash(const std::string& overlay, std::span<const std::string> inputs) {
    struct stat out {};
    // A path that cannot be looked up names no input either; writing it
    // reports why it cannot be made.
    if (overlay.empty() || ::stat(overlay.c_str(), &out) != 0)
        return "";
    for (const std::string& input : inputs) {
        struct stat in {};
        // The descriptor is looked up for "-", which catches an input redirected from a file.
        const bool found =
            input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
        if (found && same_file(in, out))
            return overlay + ": the overlay would overwrite the input image " +
                   (input == "-" ? std::string("on standard input") : input);
    }
    struct stat table {};
    // Only a regular file counts, so /dev/null may be both.
    if (::fstat(STDOUT_FILENO, &table) == 0 && S_ISREG(table.st_mode) && same_file(table, out))
        return overlay + ": the overlay would overwrite standard output, where the table goes";
    return "";
}

std::string overlay_unwritable(const std::string& overlay) {
    const auto failure = [&](int error) {
        return overlay + ": " + std::strerror(error);
    };
    struct stat st {};
    if (overlay.empty())
        return "";
    if (::stat(overlay.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return failure(EISDIR);
        return ::access(overlay.c_str(), W_OK) == 0 ? "" : failure(errno);
    }
    if (errno != ENOENT)
        return failure(errno);
    // A new file: its folder must be there, a folder, and writable.
    const std::size_t slash = overlay.find_last_of('/');
    // "out/a.png" gives "out" and "a.png" gives "."; "/a.png" needs its own case, as substr would
    // give an empty name.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : overlay.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0)
        return failure(errno);
    if (!S_ISDIR(st.st_mode))
        return failure(ENOTDIR);
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? "" : failure(errno);
}

std::string overlay_refusal(const std::string& overlay, std::span<const std::string> inputs) {
    const std::string clash = overlay_clash(overlay, inputs);
    return clash.empty() ? overlay_unwritable(overlay) : clash;
}

}  // namespace finder
