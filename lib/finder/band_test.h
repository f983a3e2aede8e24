#pragma once
// The test at the heart of every fit: which edge points lie within a
// distance of a conic, to first order (the Sampson distance f / |grad f|).
// Run on every point of the buckets about each fitted curve, it is the
// largest single share of find_ellipses' time on textured images; a wider
// vector form chosen at run time gives the same flags as the plain one.

#include <cstddef>
#include <cstdint>

#include "finder/ellipse_fit.h"
#include "finder/subpixel_edges.h"

namespace finder {

// Bit i of the words of in (bit i % 64 of in[i / 64], all of
// (n + 63) / 64 words written) is set where points[i] lies within
// tolerance of k, that is where f^2 <= tolerance^2 |grad f|^2 and
// |grad f| > 0, f the conic's value at the point, in double precision,
// summed in the order A x x + B x y + C y y + D x + E y + F. Returns how
// many bits are set. Where bit i is set, also distance[i] = f / |grad f|
// and cosine[i] = (grad f . n) / |grad f|, n the point's unit gradient
// (nx, ny); elsewhere they are left as they were or set to anything.
std::size_t band_flags(const edge_point* points, std::size_t n, const conic& k, double tolerance,
                       std::uint64_t* in, double* distance, double* cosine);

// The plain form, one point at a time (band_flags takes the AVX2 form
// where the processor has it).
std::size_t band_flags_plain(const edge_point* points, std::size_t n, const conic& k,
                             double tolerance, std::uint64_t* in, double* distance, double* cosine);

// The AVX2 form; only where the processor has AVX2.
std::size_t band_flags_avx2(const edge_point* points, std::size_t n, const conic& k,
                            double tolerance, std::uint64_t* in, double* distance, double* cosine);

}  // namespace finder
