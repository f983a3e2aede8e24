#pragma once
// The overlay must not replace what the run reads: its path is compared,
// by device and inode, with every input image, links followed, so that a
// symbolic or hard link to an input is the input itself; and with standard
// output when that is a regular file, where the table goes.

#include <span>
#include <string>

namespace finder {

// One line saying why the overlay may not be written at overlay, or ""
// when it may (also when overlay is empty or names nothing yet). inputs
// are the run's image paths, "-" for standard input.
std::string overlay_clash(const std::string& overlay, std::span<const std::string> inputs);

}  // namespace finder
