// make_scenes: writes a named set of test scenes, each image beside its exact
// ground truth, for measuring an ellipse detector.
//
//   make_scenes SET OUTDIR [SEED]    the set's images as OUTDIR/SET_NN.pgm (or
//                                    .ppm for colour) and OUTDIR/SET_NN.truth.tsv
//   make_scenes all OUTDIR [SEED]    every set, each in OUTDIR/SET/
//   make_scenes list                 the sets and their image counts
//
// SEED is a decimal from 0 to 2^64 - 1, default 1. Exit status 0 on success,
// 2 for a bad command line, 1 when a file cannot be written.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "scenes/random_scene.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make_scenes SET OUTDIR [SEED]\n"
                 "       make_scenes all OUTDIR [SEED]\n"
                 "       make_scenes list\n");
    return 2;
}

// Writes bytes to path, checking the write and the close; on failure prints
// "make_scenes: can't write <path>: <reason>" and returns false.
bool write_whole_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        std::fprintf(stderr, "make_scenes: can't write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        std::remove(path.c_str());
    }
    return ok;
}

// Writes every image of set into folder (created when missing). Returns the
// exit status.
int write_set(std::string_view set, const std::filesystem::path& folder, std::uint64_t seed) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "make_scenes: can't create %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return 1;
    }
    for (int i = 0; i < scene_set_size(set); ++i) {
        const scene_image image = make_scene(set, i, seed);
        char stem[64];
        std::snprintf(stem, sizeof stem, "%.*s_%02d", static_cast<int>(set.size()), set.data(), i);
        const std::string base = (folder / stem).string();
        if (!write_whole_file(base + (image.channels == 3 ? ".ppm" : ".pgm"),
                              image_file_bytes(image)) ||
            !write_whole_file(base + ".truth.tsv", truth_table(image)))
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "list") {
        for (const std::string_view name : scene_set_names())
            std::printf("%.*s\t%d\n", static_cast<int>(name.size()), name.data(),
                        scene_set_size(name));
        return 0;
    }
    if (argc != 3 && argc != 4)
        return usage();
    const std::string_view set = argv[1];
    std::uint64_t seed = 1;
    if (argc == 4) {
        const std::string_view text = argv[3];
        const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (err != std::errc() || end != text.data() + text.size() || text.empty()) {
            std::fprintf(stderr, "make_scenes: the seed '%s' is not a decimal from 0 to 2^64 - 1\n",
                         argv[3]);
            return 2;
        }
    }
    if (set == "all") {
        for (const std::string_view name : scene_set_names())
            if (const int status = write_set(name, std::filesystem::path(argv[2]) / name, seed))
                return status;
        return 0;
    }
    if (scene_set_size(set) == 0) {
        std::fprintf(stderr, "make_scenes: unknown set '%s' (make_scenes list shows the sets)\n",
                     argv[1]);
        return 2;
    }
    return write_set(set, argv[2], seed);
}
