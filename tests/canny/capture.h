/*
 * Collects what is written to get() in a buffer that open_memstream allocates and the destructor
 * frees after closing the stream.
 */
#pragma once
// A report stream whose text the test can read back.

#include <cstdio>
#include <cstdlib>
#include <string>

class captured_stream {
public:
    captured_stream() : f_(open_memstream(&buffer_, &size_)) {}
    ~captured_stream() {
        std::fclose(f_);
        std::free(buffer_);
    }
    captured_stream(const captured_stream&) = delete;
    captured_stream& operator=(const captured_stream&) = delete;

    std::FILE* get() const { return f_; }
    std::string text() {
        // The buffer pointer and size are current only after a flush.
        std::fflush(f_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    // Declared last, so that the initialisers of buffer_ and size_ run before open_memstream
    // receives their addresses.
    std::FILE* f_;
};
