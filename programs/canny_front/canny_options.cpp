#include "canny_front/canny_options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/decimal.h"

namespace {

// The first fault of a scan: its line and exit status.
struct fault {
    std::string message;
    int status = canny_exit_failure;
};

// The first word of text as "%s" scans it: leading white space skipped, the
// word ending at the next white space. Empty when text holds no word.
std::string first_word(const char* text) {
    const auto space = [](char ch) {
        return std::isspace(static_cast<unsigned char>(ch)) != 0;
    };
    while (*text != '\0' && space(*text))
        ++text;
    const char* end = text;
    while (*end != '\0' && !space(*end))
        ++end;
    return std::string(text, end);
}

bool is_directory(std::FILE* f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

class scanner {
public:
    scanner(int argc, const char* const* argv, const file_opener& open)
        : argc_(argc), argv_(argv), open_(open) {}

    // The options, or the first fault.
    std::optional<fault> run(canny_options& opt) {
        for (i_ = 1; i_ < argc_; ++i_) {
            const char* arg = argv_[i_];
            if (arg[0] != '-')
                continue;
            if (auto f = option(arg[1], opt))
                return f;
        }
        return std::nullopt;
    }

private:
    std::optional<fault> option(char letter, canny_options& opt) {
        const char* value = nullptr;
        switch (letter) {
            case 'd':
                if (!take_value(letter, value))
                    return fault_;
                opt.sigma = std::strtod(value, nullptr);
                // Only a negative deviation is refused; one whose kernel is
                // undefined (0, not a number, too small for single precision)
                // finds no gradient anywhere (see canny_core).
                if (opt.sigma < 0.0)
                    return fault{"canny: standard deviation out of range\n"};
                return std::nullopt;
            case 'h':
                if (!take_value(letter, value))
                    return fault_;
                if (const auto v = scan_int32(value))
                    opt.high = *v;
                if (opt.high < 0 || opt.high > 255 || opt.high < opt.low)
                    return fault{"canny: upper threshold out of range\n"};
                return std::nullopt;
            case 'l':
                if (!take_value(letter, value))
                    return fault_;
                if (const auto v = scan_int32(value))
                    opt.low = *v;
                if (opt.low <= 0 || opt.low > 255 || opt.low > opt.high)
                    return fault{"canny: lower threshold out of range\n"};
                return std::nullopt;
            case 's':
                return output(letter, opt, opt.strength_file, opt.strength_name,
                              opt.write_strength);
            case 'o':
                return output(letter, opt, opt.orientation_file, opt.orientation_name,
                              opt.write_orientation);
            case 'p': {
                if (i_ + 2 >= argc_)
                    return fault{"canny: option -p needs two values\n"};
                const char* strength = argv_[++i_];
                const char* orientation = argv_[++i_];
                if (opt.write_strength || opt.write_orientation)
                    return fault{"canny: -p flag incompatible with -s and -o flags\n"};
                if (!open_named(strength, letter, "rb", opt.strength_file, opt.strength_name) ||
                    !open_named(orientation, letter, "rb", opt.orientation_file,
                                opt.orientation_name))
                    return fault_;
                opt.predigested = true;
                return std::nullopt;
            }
            default:
                return fault{std::string("canny: unknown option -") + letter + "\n",
                             canny_exit_unknown_option};
        }
    }

    // The value argument of the option at argv[i_], advancing i_ past it.
    bool take_value(char letter, const char*& value) {
        if (i_ + 1 >= argc_) {
            fault_ = {std::string("canny: option -") + letter + " needs a value\n"};
            return false;
        }
        value = argv_[++i_];
        return true;
    }

    // The file named by the option value text, opened with mode; a fault
    // names the option when there is no name and the file when it cannot be
    // opened (or, for reading, is a directory).
    bool open_named(const char* text, char letter, const char* mode, unique_file& file,
                    std::string& name) {
        name = first_word(text);
        if (name.empty()) {
            fault_ = {std::string("canny: option -") + letter + " needs a file name\n"};
            return false;
        }
        file.reset(open_(name, mode));
        if (!file || (mode[0] == 'r' && is_directory(file.get()))) {
            file.reset();
            fault_ = {"canny: can't open " + name + "\n"};
            return false;
        }
        return true;
    }

    // The file of -s or -o (letter), which -p before it rules out; sets given.
    std::optional<fault> output(char letter, const canny_options& opt, unique_file& file,
                                std::string& name, bool& given) {
        const char* value = nullptr;
        if (!take_value(letter, value))
            return fault_;
        if (opt.predigested)
            return fault{std::string("canny: -") + letter + " flag incompatible with -p flag\n"};
        given = true;
        if (!open_named(value, letter, "wb", file, name))
            return fault_;
        return std::nullopt;
    }

    int argc_;
    const char* const* argv_;
    const file_opener& open_;
    int i_ = 1;
    fault fault_;
};

}  // namespace

canny_parse scan_canny_options(int argc, const char* const* argv, const file_opener& open) {
    canny_parse parse;
    scanner s(argc, argv, open);
    if (const auto f = s.run(parse.options)) {
        parse.status = f->status;
        parse.message = f->message;
    }
    return parse;
}

canny_options read_canny_command_line(int argc, const char* const* argv) {
    if (!guard_standard_streams()) {
        std::fprintf(stderr, "canny: can't write standard output: %s\n", std::strerror(EBADF));
        std::exit(canny_exit_failure);
    }
    canny_parse parse = scan_canny_options(
        argc, argv,
        [](const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); });
    if (parse.status != 0) {
        std::fwrite(parse.message.data(), 1, parse.message.size(), stderr);
        std::exit(parse.status);
    }
    return std::move(parse.options);
}
