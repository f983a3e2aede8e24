/*
 * Creates a uniquely named folder per scratch_dir object and deletes it in the destructor,
 * alongside helpers that read and write whole files as unchanged bytes.
 */
#include "tests/support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

scratch_dir::scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ep_test_XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

scratch_dir::~scratch_dir() {
    // Passing an error code keeps remove_all from throwing file system errors out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::string pgm_bytes(int rows, int cols, const std::vector<std::uint8_t>& raster) {
    std::ostringstream s;
    // The header puts columns before rows, the reverse of the parameter order.
    s << "P5\n" << cols << ' ' << rows << "\n255\n";
    s.write(reinterpret_cast<const char*>(raster.data()),
            static_cast<std::streamsize>(raster.size()));
    return s.str();
}
