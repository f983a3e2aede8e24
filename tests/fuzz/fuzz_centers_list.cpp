// Any bytes as a centres list: the parser must accept a well-formed list or
// give a reason, and never hold more centres than the count promises.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hough_front/centers_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);
    std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (f == nullptr)
        return 0;
    center_collection c;
    const centers_parse p = parse_centers(f, c);
    std::fclose(f);
    if (p.status == centers_status::ok &&
        (c.num_centers < 0 || static_cast<std::size_t>(c.num_centers) != c.centers.size()))
        std::abort();
    if (p.status != centers_status::ok && p.reason.empty())
        std::abort();
    return 0;
}
