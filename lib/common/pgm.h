#pragma once
// Raw ("P5") PGM files: the header record, its reader and writer, the one
// fatal exit of the suite, and the small file helpers every program uses.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Size of one raster: rows (the image height, second number of the size line)
// then cols (the width, first number). Pixel (r, c) is at r * cols + c.
struct header {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
};

// Prints "canny: error in <message>" and a newline on standard error and ends
// the process with exit status -1 (255 to the shell). Every program of the
// suite uses this one line, with the word canny in all of them.
[[noreturn]] void error(const std::string& message);

// Reads one line (at most size - 1 characters, up to and including the next
// newline) into buffer, skipping lines whose first character is '#'. Returns 1
// when the buffer holds a line that is not a comment, 0 at end of file or on a
// read error. A line longer than size - 1 characters is read in pieces, each a
// line of its own.
int getline_aux(std::FILE* stream, char* buffer, unsigned size);

// Reads and checks the three header lines. Returns nullptr and fills h on
// success, leaving the stream at the first raster byte; otherwise returns the
// message that fread_header passes to error. Width and height are not checked
// for sign here (see raster_size); a number beyond the 32-bit range counts as
// unreadable.
const char* read_header(std::FILE* stream, header& h);

// read_header, ending the program through error on any fault; a fault the
// stream reported (a directory, an I/O error) adds its reason, as in
// "fread_header: first line: Is a directory". Returns 1.
int fread_header(std::FILE* stream, header* h);

// Writes the three header lines "P5", "<cols> <rows>" and "255", each ended
// by one newline; the caller writes the raster straight after. Returns 1;
// write errors surface when the caller checks the stream.
int fwrite_header(std::FILE* stream, const header* h);

// The most pixels an image may have: every pixel count and offset of the
// suite is a signed 32-bit integer.
inline constexpr std::int64_t max_pixels = 2147483647;

// rows * cols, or empty when either size is negative or the product exceeds
// max_pixels.
std::optional<std::int32_t> pixel_count(const header& h);

// pixel_count, ending the program through error with "<what>: negative
// image size <cols> x <rows>" or "<what>: image size <cols> x <rows> exceeds
// 2147483647 pixels". what names the file in the message.
std::int32_t raster_size(const header& h, const std::string& what);

// A zero-filled raster of the size h gives, checked by raster_size; memory
// that cannot be had ends through error with "can't allocate raster of
// <cols> x <rows> pixels for <what>".
std::vector<std::uint8_t> allocate_raster_or_die(const header& h, const std::string& what);

struct file_closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;

// Opens a file or ends through error with "can't open <path>: <reason>"
// (mode "rb") or "can't create <path>: <reason>" (mode "wb"). A directory is
// refused for reading ("Is a directory"): the C library opens one, and only
// the first read would fail.
unique_file open_or_die(const std::string& path, const char* mode);

// Reads exactly raster.size() bytes, ending through error with
// "short raster in <path>: ..." when the file holds fewer.
void read_raster_or_die(std::FILE* stream, std::span<std::uint8_t> raster, const std::string& path);

// Writes a header and raster, flushes and closes the file, ending through
// error with "can't write <path>: <reason>" on any failure. A regular file
// left incomplete by the failure is removed, so that nothing half-written
// looks like a result.
void write_pgm_or_die(const std::string& path, const header& h,
                      std::span<const std::uint8_t> raster);

// Flushes and closes a file the caller has written, with the same error and
// clean-up as write_pgm_or_die.
void close_output_or_die(unique_file file, const std::string& path);

// The checked end of every output: writes raster after whatever f holds
// already, flushes and closes f (always). Returns 0, or the errno of the
// first failure (EIO when the library set none). On a failure a regular
// file is removed when remove_path names it, so that nothing half-written
// looks like a result; standard output passes nullptr.
int finish_output(std::FILE* f, std::span<const std::uint8_t> raster, const char* remove_path);

// Flushes standard output and ends through error if anything written to it
// was lost (a full disk, a closed pipe).
void flush_stdout_or_die();

// Call first, before any file is opened. A program started with standard
// input or standard error closed would hand that descriptor to the next file
// it opens, and its report lines would land in that file; such a closed
// stream is opened on /dev/null instead. Returns false when standard output
// is closed, where nothing the program writes could arrive (its descriptor
// then holds /dev/null opened for reading, so that writes fail).
bool guard_standard_streams();
