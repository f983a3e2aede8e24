#pragma once
// Where find_ellipses writes its overlays. With one image, -o names the
// overlay's file. With several, it names a folder (made when missing),
// which gets one PNG per image: the image's file name with ".png" added
// (photo.jpg gives FOLDER/photo.jpg.png, standard input FOLDER/stdin.png).

#include <string>
#include <vector>

namespace finder {

struct overlay_targets {
    std::vector<std::string> paths;  // one per image; empty names for no overlay
    std::string error;               // otherwise one line saying why not
    int status = 0;                  // 2 for a command line that cannot work, 1 for a folder that cannot be made
};

// The overlay paths of the images for -o `overlay` (empty: none). Two
// images whose names would give one path are refused, before anything is
// written.
overlay_targets overlay_paths(const std::string& overlay, const std::vector<std::string>& images);

}  // namespace finder
