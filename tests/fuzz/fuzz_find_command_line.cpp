// find_ellipses' command line built from any bytes: words split at NUL
// bytes. The parser must accept them or refuse with one line; an accepted
// line's settings must either pass find_ellipses' checks or be refused by
// them with a reason, never anything else.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ellipse_pairs/find_ellipses.h"
#include "find_front/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size && words.size() < 32; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> args;
    for (const std::string& w : words)
        args.push_back(w.c_str());
    const finder::command_line_parse p = finder::parse_command_line(args);
    if (!p.line) {
        if (p.error.empty() || p.error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    const std::uint8_t pixel = 100;
    try {
        ellipse_pairs::find_ellipses({&pixel, 1, 1}, p.line->find);
    } catch (const std::invalid_argument& e) {
        if (e.what()[0] == '\0')
            std::abort();
    }
    return 0;
}
