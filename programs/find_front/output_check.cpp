#include "find_front/output_check.h"

#include <sys/stat.h>
#include <unistd.h>

namespace finder {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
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
        const bool found =
            input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
        if (found && same_file(in, out))
            return overlay + ": the overlay would overwrite the input image " +
                   (input == "-" ? std::string("on standard input") : input);
    }
    struct stat table {};
    if (::fstat(STDOUT_FILENO, &table) == 0 && S_ISREG(table.st_mode) && same_file(table, out))
        return overlay + ": the overlay would overwrite standard output, where the table goes";
    return "";
}

}  // namespace finder
