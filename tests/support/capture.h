/*
 * Owns both files from construction until the destructor closes them, so a report from streams()
 * must not be used after the object is gone.
 */
#pragma once
// Report streams that a test reads back: two temporary files standing for a
// program's standard output and standard error.

#include <cstdio>
#include <string>

#include "common/report.h"

class captured_report {
public:
    captured_report() : out_(std::tmpfile()), err_(std::tmpfile()) {}
    ~captured_report() {
        std::fclose(out_);
        std::fclose(err_);
    }
    captured_report(const captured_report&) = delete;
    captured_report& operator=(const captured_report&) = delete;

    report streams() const { return {out_, err_}; }
    std::FILE* out_stream() const { return out_; }
    std::FILE* err_stream() const { return err_; }
    std::string out() const { return contents(out_); }
    std::string err() const { return contents(err_); }

private:
    // Flushing first brings buffered writes into the file. Reading always starts at the beginning
    // and runs to the end, so repeated calls return the whole text and later writes are appended.
    static std::string contents(std::FILE* f) {
        std::fflush(f);
        std::string text;
        std::rewind(f);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        return text;
    }
    std::FILE* out_;
    std::FILE* err_;
};
