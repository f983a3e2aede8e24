#pragma once
// The overlay must not replace what the run reads: its path is compared,
// by device and inode, with every input image, links followed, so that a
// symbolic or hard link to an input is the input itself; and with standard
// output when that is a regular file, where the table goes. And it must be
// a file that can be made, told before the run.

#include <span>
#include <string>

namespace finder {

// One line saying why the overlay may not be written at overlay, or ""
// when it may (also when overlay is empty or names nothing yet). inputs
// are the run's image paths, "-" for standard input.
std::string overlay_clash(const std::string& overlay, std::span<const std::string> inputs);

// One line saying why the overlay cannot be made at overlay, as writing it
// would say, found before the run so that no table is printed for a run
// that then fails: a folder stands there, its folder is missing or no
// folder, or the file or its folder cannot be written. "" when it can be
// tried (a full device shows only in the writing).
std::string overlay_unwritable(const std::string& overlay);

// overlay_clash, then overlay_unwritable.
std::string overlay_refusal(const std::string& overlay, std::span<const std::string> inputs);

}  // namespace finder
