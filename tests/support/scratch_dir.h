#pragma once
// A fresh temporary folder for a test, removed with everything in it when the
// test ends, and small file helpers.

#include <cstdint>
#include <string>
#include <vector>

class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// A raw PGM as the suite writes it: "P5\n<cols> <rows>\n255\n" and the raster.
std::string pgm_bytes(int rows, int cols, const std::vector<std::uint8_t>& raster);
