/*
 * Turns one -o value into a path per image, and makes the folder when several images need one.
 * Names are checked for clashes before the file system is touched, so a refused command line
 * leaves no new folder behind. The first failure returns at once with error and status set while
 * paths may be only partly rewritten, so error must be looked at first.
 */
#include "find_front/overlay_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace finder {

namespace {

std::string file_name(const std::string& path) {
    if (path == "-")
        return "stdin";
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

overlay_targets overlay_paths(const std::string& overlay, const std::vector<std::string>& images) {
    overlay_targets t;
    t.paths.assign(images.size(), overlay);
    if (overlay.empty() || images.size() < 2)
        return t;
    const std::string folder = overlay.back() == '/' ? overlay : overlay + "/";
    std::map<std::string, std::string> taken;  // overlay path -> the image that writes it
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string name = file_name(images[i]);
        // A path ending in a slash, such as "photos/", leaves nothing after its last slash.
        if (name.empty()) {
            t.error = "'" + images[i] + "' names no file to give its overlay a name";
            t.status = 2;
            return t;
        }
        t.paths[i] = folder + name + ".png";
        // emplace keeps an entry already there, so at->second is still the earlier image: a/x.jpg
        // and b/x.jpg both lead to x.jpg.png.
        const auto [at, fresh] = taken.emplace(t.paths[i], images[i]);
        if (!fresh) {
            t.error = "'" + at->second + "' and '" + images[i] + "' would both write the overlay " +
                      t.paths[i];
            t.status = 2;
            return t;
        }
    }
    // Made only once the command line is known to work.
    struct stat st {};
    if (::stat(overlay.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            t.error = "-o " + overlay + ": with several images -o names a folder, not a file";
            t.status = 2;
            return t;
        }
    } else if (errno != ENOENT || ::mkdir(overlay.c_str(), 0777) != 0) {
        t.error = overlay + ": " + std::strerror(errno);
        t.status = 1;
        return t;
    }
    return t;
}

}  // namespace finder
