#pragma once
// The top member of a pair's sweep: the largest lambda of the sequence
//
//     lambda_0 = lambda_max / 1.01,  lambda_n+1 = lambda_n / 1.001
//
// (each quotient formed in double and rounded to single precision) whose
// member has an area of at most the limit, or where the sequence stops
// changing. Repeating the division costs an area evaluation per step,
// hundreds for a large search box; top_member_lambdas finds the same
// lambda at a cost that stays small however many steps a pair needs:
//
//   0. the plain loop itself runs the first steps of every pair (most
//      pairs need few), eight pairs side by side in one vector where the
//      processor has AVX2, and the pairs still above the limit after them
//      go on from the lambda they reached, with a handful of evaluations:
//   1. the area of lambda_0 decides many pairs at once;
//   2. a model of the area, A(l) proportional to sqrt(l) / (l_max - l)^1.5
//      (exact for the family of conics through two points with fixed
//      tangents), predicts the step n where the area falls to the limit;
//   3. a bound rho on the rounding error of the computed area over the
//      lambdas from a little below the prediction up to lambda_0 (or, where
//      that bound is too loose near lambda_max, two bounds meeting at a
//      checkpoint where the model's area is 2, 8 or 32 times the limit;
//      or, where even that fails, after the first 8, 32 or 128 steps taken
//      one by one) tells how far before n a certificate must start: where
//      the area exceeds the limit by the factor (1 + rho) / (1 - rho);
//   4. the division sequences of all pairs run together to their starts
//      (the steps are cheap, and lanes side by side hide their latency);
//      the exact area at the start certifies that no earlier step could
//      have fallen to the limit, since the area of the exact conic grows
//      with lambda (the members are nested ellipses), so every earlier one
//      is at least the start's, less twice the bound; the following steps
//      are then decided eight at a time, exactly as the plain loop decides
//      them;
//   5. the rest (no model, no bound, a failed certificate, no end within
//      64 steps of the start) runs the plain loop, eight steps at a time.
// "Area above the limit" is decided in squares without area()'s division
// and square roots wherever the rounding of area() cannot change the
// answer (in the vector scan in single precision first, where a margin
// for its own rounding still decides), and by area() itself elsewhere. The result is the plain
// loop's lambda in every case.

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/conic.h"

// The plain search from lambda_0: area of each member in turn.
float plain_top_lambda(const conic_family& f, float lambda_0, double area_limit);

// lambda_0 for a pair whose parabola value is lambda_max.
inline float first_top_lambda(float lambda_max) {
    return static_cast<float>(static_cast<double>(lambda_max) / 1.01);
}

// One step of the division sequence.
inline float next_top_lambda(float lambda) {
    return static_cast<float>(static_cast<double>(lambda) / 1.001);
}

// How the searches of a run went, for the benchmarks.
struct top_search_counts {
    std::int64_t pairs = 0;
    std::int64_t at_first = 0;     // decided by the area of lambda_0
    std::int64_t scanned = 0;      // by the scan of the first steps
    std::int64_t certified = 0;    // by prediction and certificate
    std::int64_t plain = 0;        // by the plain loop, of which
    std::int64_t plain_near = 0;   //   predicted within 4 steps of lambda_0
    std::int64_t plain_model = 0;  //   without a prediction
    std::int64_t plain_bound = 0;  //   without a usable error bound
    std::int64_t plain_check = 0;  //   the certificate failed
    std::int64_t evaluations = 0;  // area evaluations in all
    std::int64_t steps = 0;        // division steps in all
};

// The model's answer: the first step whose area is at most the limit
// (-1 when the model does not apply: the family's quadratic part has no
// positive root beyond lambda_0), the fall of ln(area) per step there, and
// the lambda where the area meets the limit.
struct top_prediction {
    std::int64_t step = -1;
    double log_step = 0.0;
    float lambda = 0.0f;
};

// Working arrays of top_member_lambdas, reused from batch to batch.
struct top_search_scratch {
    // Steps after a certificate's start, a block of 8 at a time, within
    // which the predicted step lies.
    static constexpr std::int32_t window = 64;
    // A pair whose sequence runs to the certificate's start (`start`) from
    // lambda at step `step`; the error bound rho holds for lambdas from
    // floor_lambda up, given an area of at least area_floor at the start
    // (0: no floor beyond the limit). With next_start > 0 the start is a
    // checkpoint: once certified, the lane runs on from it to its certificate
    // proper at next_start, with the bound next_rho from next_floor_lambda.
    struct certify_lane {
        std::uint32_t pair;
        std::int32_t step;
        float lambda;
        std::int32_t start;
        float floor_lambda;
        double rho;
        double area_floor;
        std::int32_t next_start;
        float next_floor_lambda;
        double next_rho;
    };
    // A pair in the plain loop, at lambda (step `step`) whose area is above
    // the limit; with stop > 0 it leaves at that step for the certificate
    // `plan` (whose step and lambda it then fills in).
    struct scan_lane {
        std::uint32_t pair;
        std::int32_t step;
        float lambda;
        std::int32_t stop;
        certify_lane plan;
    };
    std::vector<certify_lane> certifying;
    std::vector<certify_lane> next_certifying;
    std::vector<scan_lane> scanning;
    std::vector<float> rows;  // a few lambdas of every lane, a row per step
    struct decision_bits {
        unsigned above, undecided;
    };
    std::vector<decision_bits> decisions;
    // A model prediction under way: the parabola value, t0 and s of the
    // model's equation and the current root estimate t; live while Newton's
    // steps go on.
    struct newton_state {
        double l_max, t0, s, t;
        bool live;
    };
    std::vector<double> first_area;            // area at lambda_0, a pair each
    std::vector<std::uint32_t> predicted;      // the pairs that need a prediction
    std::vector<top_prediction> predictions;   // theirs, by pair
    std::vector<double> first_bound;           // the first bound a plan tries, by pair
    std::vector<newton_state> newton;          // by pair
    std::vector<std::uint32_t> live, running;  // pairs with a model; those still stepping
    // A pair that the scan of the first steps left above the limit at
    // lambda, and the families, lambdas and answers of all such pairs.
    struct left_pair {
        std::uint32_t pair;
        float lambda;
    };
    std::vector<std::uint32_t> scan_queue;  // the pairs above the limit at lambda_0
    std::vector<left_pair> left;
    std::vector<conic_family> left_family;
    std::vector<float> left_lambda, left_top;
};

// How top_member_lambdas searches: the steps of the scan before the
// prediction and certificate take over (0: none), and whether the scan may
// run eight pairs to a vector where the processor has AVX2 (or else takes
// one pair at a time). Every form finds the same lambdas.
struct top_search_form {
    std::int32_t scan_steps = 1024;
    bool vectors = true;
};

// top[i] = the top member's lambda of the pair with family families[i] and
// first lambda lambda_0[i], as plain_top_lambda finds it.
void top_member_lambdas(std::span<const conic_family> families, std::span<const float> lambda_0,
                        double area_limit, std::span<float> top, top_search_scratch& scratch,
                        top_search_counts* counts = nullptr, top_search_form form = {});

// The pieces of the search, exposed for the tests.

// The prediction from the area area_0 (> area_limit) at lambda_0.
top_prediction predict_top_step(const conic_family& f, float lambda_0, double area_0,
                                double area_limit);

// A bound rho on the relative rounding error of the computed area (area()
// of family_member()) against the area of the exact member, for every
// lambda in [lambda_lo, lambda_hi], given that the exact areas there are at
// least area_floor / (1 + rho); infinity when no bound of at most rho_max
// can be had (the quadratic part near singular over the interval, say).
double area_error_bound(const conic_family& f, float lambda_lo, float lambda_hi, double area_floor,
                        double rho_max = 0.1);

// True when every member with lambda in [lambda_lo, lambda_hi] has a
// computed area above area_limit, given the computed area area_lo (>
// area_limit) at lambda_lo: the area of the exact conic at lambda_lo, which
// the computed one matches within the rounding bound rho, bounds every
// later one from below.
bool areas_stay_above(const conic_family& f, float lambda_lo, float lambda_hi, double area_lo,
                      double area_limit);
