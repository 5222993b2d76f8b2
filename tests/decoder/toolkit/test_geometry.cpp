// Lines, least-squares fits, the linear solver, intersections and distances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decoder_test.h"
#include "toolkit/geometry.h"

namespace {

using namespace vexo;
using vexo_test::DecoderTest;

// The ends of the i32 range serve twice: as the values that out-of-range answers must stop at, and
// as extreme coordinates whose differences and products no longer fit in 32 bits.
constexpr i32 kMax = std::numeric_limits<i32>::max();
constexpr i32 kMin = std::numeric_limits<i32>::min();
const f64 kNaN = std::numeric_limits<f64>::quiet_NaN();
const f64 kInf = std::numeric_limits<f64>::infinity();

// Adds nothing to DecoderTest; it only gives these tests a suite name of their own.
class GeometryTest : public DecoderTest {};

// ---- Rounding rule R and evaluation

TEST_F(GeometryTest, LineEvalRoundsByRuleR) {
    // The expected values move the exact result half a unit towards zero and then truncate: 3.0
    // becomes 2.5 and gives 2, 2.3 becomes 1.8 and gives 1, -2.7 becomes -2.2 and gives -2. A
    // whole number therefore comes out one nearer to zero, and anything within half a unit of zero
    // gives 0.
    struct Case {
        f32 offset;
        i32 expected;
    };
    const Case cases[] = {{3.0f, 2}, {-3.0f, -2}, {2.7f, 2}, {2.3f, 1}, {0.4f, 0}, {-0.4f, 0},
                          {-2.7f, -2}, {0.5f, 0}, {1.5f, 1}, {-1.5f, -1}, {0.0f, 0}};
    for (const Case &c : cases) {
        const f32 line[2] = {0.0f, c.offset};
        // With slope 0 the position must drop out, so one expected value holds for a zero, a
        // positive and a negative t.
        for (i32 t : {0, 17, -40}) EXPECT_EQ(Geo_LineEval(line, t), c.expected) << "offset " << c.offset << " t " << t;
    }
    const f32 sloped[2] = {0.5f, 1.0f};
    EXPECT_EQ(Geo_LineEval(sloped, 10), 5);     // 6.0 -> 5
    // The 16 form scales before it rounds: 6.0 · 16 = 96, less the half is 95.5, truncated to 95.
    // Rounding first and scaling after would give 5 · 16 = 80.
    EXPECT_EQ(Geo_LineEval16(sloped, 10), 95);  // 96.0 -> 95
    const f32 flat[2] = {0.0f, 2.0f};
    EXPECT_EQ(Geo_LineEval16(flat, 3), 31);
}

TEST_F(GeometryTest, LineEvalMultiplyAddIsFused) {
    // 0.9f·5 is 4.4999999 exactly; rounded first it would be 4.5 and the sum 1.5 (R: 1).
    const f32 line[2] = {0.9f, -3.0f};
    // Fused, the sum stays just under 1.5; less the half it is just under 1 and truncates to 0. A
    // build that splits the multiply and the add answers 1 here.
    EXPECT_EQ(Geo_LineEval(line, 5), 0);
}

TEST_F(GeometryTest, EvaluatorsSaturateAndMapNaNToZero) {
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so the
    // evaluators must settle these cases before the cast: NaN gives 0, anything too large or too
    // small gives the nearer end of the range.
    const f32 nanLine[2] = {std::numeric_limits<f32>::quiet_NaN(), 0.0f};
    const f32 bigLine[2] = {0.0f, 1e30f};
    const f32 lowLine[2] = {0.0f, -1e30f};
    const f32 infLine[2] = {std::numeric_limits<f32>::infinity(), 0.0f};
    EXPECT_EQ(Geo_LineEval(nanLine, 3), 0);
    EXPECT_EQ(Geo_LineEval(bigLine, 3), kMax);
    EXPECT_EQ(Geo_LineEval(lowLine, 3), kMin);
    EXPECT_EQ(Geo_LineEval(infLine, 1), kMax);
    EXPECT_EQ(Geo_LineEval(infLine, 0), 0);  // inf·0 is NaN
    EXPECT_EQ(Geo_LineEval16(bigLine, 0), kMax);
    const f64 huge[3] = {1.0, 0.0, 0.0};
    // The square of kMax is about 4.6e18, which a double holds easily but an i32 cannot, so the
    // answer stops at kMax.
    EXPECT_EQ(Geo_EvalQuadratic(huge, kMax), kMax);
    const f64 nanCoef[3] = {kNaN, 1.0, 1.0};
    EXPECT_EQ(Geo_EvalQuadratic(nanCoef, 2), 0);
    EXPECT_EQ(Geo_EvalQuadratic16(nanCoef, 2), 0);
}

// The inline half-away rounding must give the library's lround on every value: halves, the
// doubles next to them, fractions at the top of the exact range and beyond it.
TEST_F(GeometryTest, LRoundIsTheLibrarysLround) {
    // 0.49999999999999994 is the double just below one half: adding 0.5 to it rounds up to 1.0, so
    // a plain "add a half and truncate" answers 1 where lround answers 0. 4503599627370495.5 is
    // 2^52 - 0.5, in the last range where doubles still carry a fraction. The values of 1e18 need
    // a 64-bit long for lround to be defined.
    std::vector<f64> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                               4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 9007199254740993.0,
                               1e18, -1e18, 2147483647.5, -2147483648.5};
    // The step keeps h on a half each time: 0.5, 2.5, 8.5, 26.5 and so on. Each is tried with its
    // neighbouring doubles, where a rounding that is off by one bit shows.
    for (f64 h = 0.5; h < 1e7; h = h * 3 + 1) {
        for (f64 v : {h, -h, std::nextafter(h, 0.0), std::nextafter(h, 1e300), -std::nextafter(h, 0.0)})
            values.push_back(v);
    }
    std::mt19937_64 rng(1215);
    for (int k = 0; k < 20000; ++k) {
        // The 53 random bits less 2^52 give a signed whole number that a double holds exactly, and
        // scaling by 2^-52 to 2^-13 loses nothing. The values so range from fractions below 1 up
        // to magnitudes of about 2^39.
        const f64 v = std::ldexp(static_cast<f64>(static_cast<int64_t>(rng() >> 11)) - 4503599627370496.0,
                                 static_cast<int>(rng() % 40) - 52);
        values.push_back(v);
    }
    for (f64 v : values) EXPECT_EQ(Num_LRound(v), std::lround(v)) << v;
}

TEST_F(GeometryTest, EvalQuadraticRoundsByRuleR) {
    const f64 coef[3] = {0.5, -1.0, 3.0};  // 0.5t² - t + 3
    struct Case {
        i32 t;
        i32 expected;
    };
    // The same rule as for lines, on a polynomial given highest power first: t = 10 gives 50 - 10
    // + 3 = 43, answered as 42, and t = -3 gives 4.5 + 3 + 3 = 10.5, answered as 10.
    const Case cases[] = {{0, 2}, {2, 2}, {3, 4}, {-3, 10}, {10, 42}, {1, 2}};
    for (const Case &c : cases) EXPECT_EQ(Geo_EvalQuadratic(coef, c.t), c.expected) << "t " << c.t;
    EXPECT_EQ(Geo_EvalQuadratic16(coef, 1), 39);  // 2.5·16 = 40 -> 39
    const f64 neg[3] = {0.0, 0.0, -2.7};
    EXPECT_EQ(Geo_EvalQuadratic(neg, 5), -2);
}

// ---- Straight-line fits

TEST_F(GeometryTest, LineFitRecoversExactLine) {
    const i32 u[] = {0, 1, 2, 5, 9, 12};
    i32 v[6];
    for (i32 i = 0; i < 6; ++i) v[i] = 3 * u[i] - 7;
    f32 result[2] = {-1.0f, -1.0f};
    // The record takes the ordinates first and the abscissas second, the reverse of
    // Geo_LineFitAdd. Swapped, the fit would still succeed but give u as a function of v.
    STRAIGHT_FIT fit{v, u, 6, 1, result, {}};
    ASSERT_EQ(Geo_FitLine(&fit), 1);
    EXPECT_FLOAT_EQ(result[0], 3.0f);
    EXPECT_FLOAT_EQ(result[1], -7.0f);
    // The sums stay in the record after the fit. The last matrix element counts the pairs, and the
    // two off-diagonal elements hold the same sum, so the matrix must stay symmetric.
    EXPECT_EQ(fit.sums.matrix[3], 6.0f);
    EXPECT_EQ(fit.sums.matrix[1], fit.sums.matrix[2]);
}

TEST_F(GeometryTest, LineFitSolveFailsForDegenerateSums) {
    f32 m[4];
    f32 r[2];
    const i32 u[] = {4, 4, 4};
    const i32 v[] = {1, 8, -3};
    // The last argument, 1, clears the sums first; m and r are uninitialised here, so this first
    // call has to reset them.
    ASSERT_EQ(Geo_LineFitAdd(u, v, 3, m, r, 1), 1);
    // Marker values: a solve that fails must leave the caller's line as it was. Three pairs that
    // share the abscissa 4 fix no slope.
    f32 out[2] = {123.0f, 456.0f};
    EXPECT_EQ(Geo_LineFitSolve(m, r, out), 0);
    EXPECT_EQ(out[0], 123.0f);
    EXPECT_EQ(out[1], 456.0f);

    // A single pair, and an empty fit.
    ASSERT_EQ(Geo_LineFitAdd(u, v, 1, m, r, 1), 1);
    EXPECT_EQ(Geo_LineFitSolve(m, r, out), 0);
    // Adding nothing with a reset is a success that leaves zero sums; it is the solve that refuses
    // them.
    ASSERT_EQ(Geo_LineFitAdd(u, v, 0, m, r, 1), 1);
    EXPECT_EQ(Geo_LineFitSolve(m, r, out), 0);
    EXPECT_EQ(out[0], 123.0f);

    // Non-finite sums never reach an integer.
    const f32 fu[] = {1.0f, std::numeric_limits<f32>::infinity(), 3.0f};
    const f32 fv[] = {1.0f, 2.0f, std::numeric_limits<f32>::quiet_NaN()};
    // The add accepts infinity and NaN and still returns 1. The refusal comes from the solve, so
    // its return value has to be checked before the line is used.
    ASSERT_EQ(Geo_LineFitAddFloat(fu, fv, 3, m, r, 1), 1);
    EXPECT_EQ(Geo_LineFitSolve(m, r, out), 0);
    EXPECT_EQ(out[0], 123.0f);
}

TEST_F(GeometryTest, FitLineGuardsItsRecord) {
    EXPECT_EQ(Geo_FitLine(nullptr), 0);
    const i32 u[] = {0, 1};
    // Without a place for the result the fit is refused, even though the pairs are good.
    STRAIGHT_FIT fit{u, u, 2, 1, nullptr, {}};
    EXPECT_EQ(Geo_FitLine(&fit), 0);
    f32 result[2] = {9.0f, 9.0f};
    // Missing input arrays fail too, but only after the reset has cleared the result. This differs
    // from Geo_LineFitSolve, which leaves its output alone on failure.
    STRAIGHT_FIT missing{nullptr, nullptr, 2, 1, result, {}};
    EXPECT_EQ(Geo_FitLine(&missing), 0);
    EXPECT_EQ(result[0], 0.0f);  // reset happened
}

TEST_F(GeometryTest, LineFitVariantsAgree) {
    // Small whole numbers keep every sum exactly representable in f32, which is why the variants
    // can be compared with EXPECT_EQ and not within a tolerance.
    const i32 u[] = {1, 4, 6, 9, 13};
    const i32 v[] = {2, 9, 11, 20, 25};
    f32 plain[4], plainR[2];
    ASSERT_EQ(Geo_LineFitAdd(u, v, 5, plain, plainR, 1), 1);

    // Weighted with weight 1, float, and pair by pair agree exactly on small integers.
    const i32 w[] = {1, 1, 1, 1, 1};
    f32 wm[4], wr[2];
    ASSERT_EQ(Geo_LineFitAddWeighted(u, v, w, 5, wm, wr, 1), 1);
    f32 fu[5], fv[5];
    for (i32 i = 0; i < 5; ++i) {
        fu[i] = static_cast<f32>(u[i]);
        fv[i] = static_cast<f32>(v[i]);
    }
    f32 fm[4], fr[2];
    ASSERT_EQ(Geo_LineFitAddFloat(fu, fv, 5, fm, fr, 1), 1);
    f32 sm[4], sr[2];
    // Only the first pair resets; the four after it build on the sums already there. A reset on
    // each call would leave the last pair alone.
    for (i32 i = 0; i < 5; ++i) ASSERT_EQ(Geo_LineFitAdd(&u[i], &v[i], 1, sm, sr, i == 0), 1);
    for (i32 k = 0; k < 4; ++k) {
        EXPECT_EQ(wm[k], plain[k]) << k;
        EXPECT_EQ(fm[k], plain[k]) << k;
        EXPECT_EQ(sm[k], plain[k]) << k;
    }
    for (i32 k = 0; k < 2; ++k) {
        EXPECT_EQ(wr[k], plainR[k]);
        EXPECT_EQ(fr[k], plainR[k]);
        EXPECT_EQ(sr[k], plainR[k]);
    }

    // A weight of 2 counts the pair twice; removing a pair undoes adding it.
    const i32 w2[] = {2, 1, 1, 1, 1};
    ASSERT_EQ(Geo_LineFitAddWeighted(u, v, w2, 5, wm, wr, 1), 1);
    // Adds the first pair a second time without a reset, so plain now counts six pairs, to match
    // the weighted sums where that pair has weight 2.
    ASSERT_EQ(Geo_LineFitAdd(u, v, 1, plain, plainR, 0), 1);
    for (i32 k = 0; k < 4; ++k) EXPECT_EQ(wm[k], plain[k]) << k;
    // One removal from each set takes the count from 6 back to 5, and both must then equal a fresh
    // sum of the five pairs.
    ASSERT_EQ(Geo_LineFitRemove(u[0], v[0], plain, plainR), 1);
    ASSERT_EQ(Geo_LineFitRemove(u[0], v[0], wm, wr), 1);
    ASSERT_EQ(Geo_LineFitAdd(u, v, 5, sm, sr, 1), 1);
    for (i32 k = 0; k < 4; ++k) {
        EXPECT_EQ(plain[k], sm[k]) << k;
        EXPECT_EQ(wm[k], sm[k]) << k;
    }

    // A count of 0 or less adds nothing but still resets.
    ASSERT_EQ(Geo_LineFitAdd(u, v, -3, sm, sr, 0), 1);
    EXPECT_EQ(sm[3], 5.0f);
    ASSERT_EQ(Geo_LineFitAdd(u, v, -3, sm, sr, 1), 1);
    EXPECT_EQ(sm[3], 0.0f);
}

// ---- Parabola fits

TEST_F(GeometryTest, QuadraticFitRecoversParabola) {
    const i32 t[] = {-3, -1, 0, 2, 5, 8};
    i32 v[6];
    for (i32 i = 0; i < 6; ++i) v[i] = 2 * t[i] * t[i] - 3 * t[i] + 5;
    f64 coef[3] = {};
    // As in the straight fit, ordinates come before abscissas. The coefficients come back highest
    // power first: 2, -3, 5.
    QUADRATIC_FIT fit{v, t, 6, 1, coef, {}};
    ASSERT_EQ(Geo_FitQuadratic(&fit), 1);
    EXPECT_NEAR(coef[0], 2.0, 1e-9);
    EXPECT_NEAR(coef[1], -3.0, 1e-9);
    EXPECT_NEAR(coef[2], 5.0, 1e-9);
    // The last element counts the pairs. The three elements on the other diagonal are all the sum
    // of t², so they must be identical.
    EXPECT_EQ(fit.sums.matrix[2][2], 6.0);
    EXPECT_EQ(fit.sums.matrix[0][2], fit.sums.matrix[1][1]);
    EXPECT_EQ(fit.sums.matrix[1][1], fit.sums.matrix[2][0]);

    // Merging the sums of the second half into a fit of the first half gives the whole.
    f64 half[3] = {};
    QUADRATIC_FIT first{v, t, 3, 1, half, {}};
    // The answer of this call does not matter, only the sums it leaves in the record. The merge
    // adds the other three pairs to them and solves again, so half ends up holding the
    // coefficients of all six.
    Geo_FitQuadratic(&first);
    f64 m2[3][3], r2[3];
    ASSERT_EQ(Geo_QuadraticFitAdd(t + 3, v + 3, 3, m2, r2, 1), 1);
    ASSERT_EQ(Geo_FitQuadraticMerge(&first, m2, r2), 1);
    for (i32 k = 0; k < 3; ++k) EXPECT_NEAR(half[k], coef[k], 1e-9);

    // Removing a pair undoes adding it.
    ASSERT_EQ(Geo_QuadraticFitRemove(t[5], v[5], fit.sums.matrix, fit.sums.right), 1);
    f64 m5[3][3], r5[3];
    ASSERT_EQ(Geo_QuadraticFitAdd(t, v, 5, m5, r5, 1), 1);
    for (i32 r = 0; r < 3; ++r) {
        for (i32 c = 0; c < 3; ++c) EXPECT_EQ(fit.sums.matrix[r][c], m5[r][c]) << r << "," << c;
        EXPECT_EQ(fit.sums.right[r], r5[r]);
    }
}

TEST_F(GeometryTest, QuadraticFitFailsWhenDegenerate) {
    const f64 untouched[3] = {7.0, 8.0, 9.0};
    struct Case {
        std::vector<i32> t, v;
    };
    // A parabola has three unknowns, so it needs at least three different abscissas. Four points
    // on one abscissa, two points, or none leave the sums singular.
    const Case cases[] = {
        {{4, 4, 4, 4}, {1, 2, 3, 4}},  // one abscissa
        {{0, 2}, {5, 6}},              // two points
        {{0, 0, 0}, {5, 6, 7}},        // all at zero
        {{}, {}},                      // nothing
    };
    for (const Case &c : cases) {
        f64 coef[3] = {7.0, 8.0, 9.0};
        // Sums start empty; no reset, so a failed solve leaves the result as it was.
        QUADRATIC_FIT fit{c.v.data(), c.t.data(), static_cast<i32>(c.t.size()), 0, coef, {}};
        EXPECT_EQ(Geo_FitQuadratic(&fit), 0) << c.t.size() << " points";
        // Compared byte by byte, so even a change of sign or of the last bit in a failed result
        // would show.
        EXPECT_EQ(std::memcmp(coef, untouched, sizeof coef), 0);
    }
    f64 coef[3];
    EXPECT_EQ(Geo_FitQuadratic(nullptr), 0);
    QUADRATIC_FIT noResult{nullptr, nullptr, 0, 1, nullptr, {}};
    EXPECT_EQ(Geo_FitQuadratic(&noResult), 0);
    EXPECT_EQ(Geo_QuadraticFitSolve(nullptr, nullptr, coef), 0);

    // Huge abscissas: the powers leave 64 bits, the sums stay finite or the solve fails.
    const i32 t[] = {kMax, kMin, 3, kMax - 1};
    const i32 v[] = {kMin, kMax, 0, 1};
    f64 m[3][3], r[3];
    // The fourth power of kMax is near 2^124, so the powers have to be formed in floating point;
    // in 64-bit integers the products would overflow, which is undefined.
    ASSERT_EQ(Geo_QuadraticFitAdd(t, v, 4, m, r, 1), 1);
    Geo_QuadraticFitSolve(m, r, coef);  // any answer, but no undefined behaviour
}

// ---- Linear solver

TEST_F(GeometryTest, SolverRejectsSizesOutsideOneToTwenty) {
    // The arrays hold only a 2 x 2 system, so the size must be refused before any element is
    // touched: reading them with n = 21 or 1000 would run past their ends.
    for (i32 n : {0, -1, 21, 1000}) {
        f64 A[4] = {1.0, 2.0, 3.0, 4.0};
        f64 b[2] = {5.0, 6.0};
        EXPECT_EQ(Geo_SolveLinearSystem(A, b, n), 0) << n;
        EXPECT_EQ(A[0], 1.0);
        EXPECT_EQ(A[3], 4.0);
        EXPECT_EQ(b[0], 5.0);
        EXPECT_EQ(b[1], 6.0);
    }
    // 4x = 2 gives 0.5. The solver writes the unknowns over the right-hand side and has no
    // separate output.
    f64 one = 4.0, rhs = 2.0;
    ASSERT_EQ(Geo_SolveLinearSystem(&one, &rhs, 1), 1);
    EXPECT_EQ(rhs, 0.5);
    EXPECT_EQ(Geo_SolveLinearSystem(nullptr, &rhs, 1), 0);
}

TEST_F(GeometryTest, SolverSolvesWellConditionedSystems) {
    const u32 seed = 20240517;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<f64> entry(-10.0, 10.0);
    for (i32 n = 1; n <= 20; ++n) {
        for (i32 rep = 0; rep < 5; ++rep) {
            std::vector<f64> A(n * n), b(n), A0, b0;
            for (i32 r = 0; r < n; ++r) {
                f64 rowSum = 0.0;
                for (i32 c = 0; c < n; ++c) {
                    A[r * n + c] = entry(rng);
                    rowSum += std::fabs(A[r * n + c]);
                }
                // rowSum still includes the entry being replaced, so the new diagonal is larger in
                // magnitude than all the others in its row together by at least 1. That guarantees
                // a solvable system; odd repetitions make the diagonal negative, so pivots must be
                // compared by magnitude.
                A[r * n + r] = (rep % 2 ? -1.0 : 1.0) * (rowSum + 1.0);  // diagonally dominant
                b[r] = entry(rng);
            }
            // The solution replaces b, so the check needs the system as it was before the call.
            A0 = A;
            b0 = b;
            ASSERT_EQ(Geo_SolveLinearSystem(A.data(), b.data(), n), 1) << "seed " << seed << " n " << n;
            // Multiplies the original matrix by the answer and compares with the original
            // right-hand side, so no second solver is needed to know the true solution.
            for (i32 r = 0; r < n; ++r) {
                f64 s = 0.0;
                for (i32 c = 0; c < n; ++c) s += A0[r * n + c] * b[c];
                EXPECT_NEAR(s, b0[r], 1e-9) << "seed " << seed << " n " << n << " row " << r;
            }
        }
    }
}

TEST_F(GeometryTest, SolverFindsExactZeroPivots) {
    struct Case {
        const char *name;
        i32 n;
        std::vector<f64> A;
    };
    // For the scaled row {1, 2}, {2, 4}, taking 4 as the pivot gives the factor 2/4 = 0.5 and
    // leaves 1 - 0.5 · 2 = 0 exactly. The tiny diagonal matrix has an inverse on paper, but is
    // refused because its pivots are not measured against the matrix's own scale.
    const Case cases[] = {
        {"all zero 1", 1, {0.0}},
        {"all zero 3", 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Pivots that are powers of two or exact quotients keep every step exact, so
        // elimination meets a true zero.
        {"repeated row", 3, {1, 2, 4, 3, 1, 2, 1, 2, 4}},
        {"zero row", 3, {1, 2, 4, 0, 0, 0, 3, 1, 2}},
        {"zero column", 3, {1, 0, 2, 3, 0, 4, 2, 0, 1}},
        {"repeated column", 3, {1, 1, 4, 2, 2, 3, 3, 3, 1}},
        {"scaled row", 2, {1, 2, 2, 4}},
        {"zero last row", 4, {8, 1, 2, 3, 1, 4, 0, 1, 2, 0, 4, 1, 0, 0, 0, 0}},
        {"tiny pivot", 2, {1e-17, 0, 0, 1e-18}},  // the test is absolute
    };
    for (const Case &c : cases) {
        std::vector<f64> A = c.A, b(c.n, 1.0);
        EXPECT_EQ(Geo_SolveLinearSystem(A.data(), b.data(), c.n), 0) << c.name;
    }
    // Non-finite entries fail rather than answer garbage.
    f64 A[4] = {kNaN, 1, 1, 2};
    f64 b[2] = {1, 1};
    EXPECT_EQ(Geo_SolveLinearSystem(A, b, 2), 0);
    f64 Ai[4] = {kInf, 1, 1, 2};
    f64 bi[2] = {1, 1};
    EXPECT_EQ(Geo_SolveLinearSystem(Ai, bi, 2), 0);
    // This matrix is well conditioned, so the refusal has to come from the infinite right-hand
    // side and not from a pivot.
    f64 Ab[4] = {2, 1, 1, 2};
    f64 bb[2] = {kInf, 1};
    EXPECT_EQ(Geo_SolveLinearSystem(Ab, bb, 2), 0);
}

TEST_F(GeometryTest, SolverUndoesColumnExchanges) {
    // The largest element sits off the diagonal, so both rows and columns move.
    f64 A[9] = {1, 2, 9, 3, 8, 1, 7, 1, 2};
    const f64 x[3] = {1.0, -2.0, 3.0};
    f64 b[3];
    // Gives the right-hand side 24, -10, 11 for the known solution 1, -2, 3.
    for (i32 r = 0; r < 3; ++r) b[r] = A[r * 3] * x[0] + A[r * 3 + 1] * x[1] + A[r * 3 + 2] * x[2];
    ASSERT_EQ(Geo_SolveLinearSystem(A, b, 3), 1);
    // The unknowns must return in their original order. If the column exchange were not undone, 3
    // and 1 would come back in each other's places.
    for (i32 k = 0; k < 3; ++k) EXPECT_NEAR(b[k], x[k], 1e-12) << k;
}

// ---- LINE_FIT lines

TEST_F(GeometryTest, LineThroughPointsChoosesOrientation) {
    struct Case {
        GEO_POINT p, q;
        // 1 means y = slope · x + offset; 0 means x = slope · y + offset. Picking the axis by the
        // longer extent keeps the slope within -1 to 1, so a vertical line needs no special slope.
        // A tie at 45 degrees goes to x over y.
        i32 alongX;
        f64 slope, offset;
    };
    const Case cases[] = {
        {{0, 10}, {10, 15}, 1, 0.5, 10.0},   // closer to horizontal
        {{10, 0}, {15, 10}, 0, 0.5, 10.0},   // closer to vertical
        {{0, 0}, {10, 10}, 0, 1.0, 0.0},     // 45 degrees: x over y
        {{3, 3}, {3, 3}, 0, 0.0, 0.0},       // equal points
        {{5, -7}, {5, 20}, 0, 0.0, 5.0},     // vertical
        {{-4, 6}, {12, 6}, 1, 0.0, 6.0},     // horizontal
    };
    for (const Case &c : cases) {
        // Marker values, so that each field has to be written in each case, also for two equal
        // points, which give x = 3 with slope 0.
        LINE_FIT out{99.0, 99.0, 99};
        Geo_LineThroughPoints(&c.p, &c.q, &out);
        EXPECT_EQ(out.alongX, c.alongX) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(out.slope, c.slope, 1e-6);
        EXPECT_NEAR(out.offset, c.offset, 1e-5);
    }
    // End points at the ends of the 32-bit range: the f32 sums stay finite.
    const GEO_POINT p{kMin, kMin}, q{kMax, kMin + 1};
    LINE_FIT out{};
    Geo_LineThroughPoints(&p, &q, &out);
    EXPECT_EQ(out.alongX, 1);
    EXPECT_TRUE(std::isfinite(out.slope) && std::isfinite(out.offset));
}

TEST_F(GeometryTest, FitLineToPointListWalksNodes) {
    POINT_NODE nodes[5];
    const GEO_POINT pts[5] = {{0, 1}, {2, 2}, {4, 3}, {6, 4}, {8, 5}};
    for (i32 i = 0; i < 5; ++i) nodes[i] = {pts[i].x, pts[i].y, i < 4 ? &nodes[i + 1] : nullptr};
    LINE_FIT out{7.0, 7.0, 7};
    // One point fixes no line, and a list shorter than the count is refused as well; both leave
    // the output at its markers.
    EXPECT_EQ(Geo_FitLineToPointList(nodes, 1, &out, 1), 0);
    EXPECT_EQ(out.alongX, 7);
    EXPECT_EQ(Geo_FitLineToPointList(nodes, 6, &out, 1), 0);  // the list ends after 5
    EXPECT_EQ(out.alongX, 7);
    ASSERT_EQ(Geo_FitLineToPointList(nodes, 5, &out, 1), 1);
    EXPECT_EQ(out.alongX, 1);
    EXPECT_NEAR(out.slope, 0.5, 1e-6);
    EXPECT_NEAR(out.offset, 1.0, 1e-6);
    // The same points y = 0.5x + 1 fitted the other way round: x = 2y - 2. The caller chooses the
    // axis here; the function does not pick the better one.
    ASSERT_EQ(Geo_FitLineToPointList(nodes, 5, &out, 0), 1);
    EXPECT_EQ(out.alongX, 0);
    EXPECT_NEAR(out.slope, 2.0, 1e-6);
    EXPECT_NEAR(out.offset, -2.0, 1e-5);

    // A list that loops back on itself is walked n steps only.
    nodes[4].next = &nodes[0];
    // 1000 steps go round the five nodes 200 times. Each point weighs the same, and the count
    // alone ends the walk.
    ASSERT_EQ(Geo_FitLineToPointList(nodes, 1000, &out, 1), 1);
    // Collinear along the wrong axis: degenerate.
    POINT_NODE column[3] = {{5, 0, &column[1]}, {5, 4, &column[2]}, {5, 9, nullptr}};
    out = {7.0, 7.0, 7};
    EXPECT_EQ(Geo_FitLineToPointList(column, 3, &out, 1), 0);
    EXPECT_EQ(out.slope, 7.0);
}

TEST_F(GeometryTest, CentredLineFitKeepsShortSidesFarFromTheOrigin) {
    // The side of a ring of 2 px modules, in 1/16 pixels, near the image origin and about
    // (640, 480) on a 1280 x 960 frame: y = 0.25·x + offset through whole points. The plain
    // fit's single-precision sums lose the far side; the centred one stays exact, and both
    // answer the same walk, degenerate lists and failures.
    for (const i32 at : {0, 160, 10240}) {
        POINT_NODE nodes[9];
        // The odd nodes lie one unit higher. They sit evenly about the middle node, so the slope
        // stays exactly 1/4 and only the height changes, by the mean 4/9.
        for (i32 i = 0; i < 9; ++i) nodes[i] = {at + 16 * i, at * 3 / 4 + 4 * i + (i % 2), i < 8 ? &nodes[i + 1] : nullptr};
        LINE_FIT centred{};
        ASSERT_EQ(Geo_FitLineToPointListCentred(nodes, 9, &centred, 1), 1) << at;
        // Least squares through the alternating +0/+1 (four of nine points up, evenly
        // spread): slope 1/4, the line 4/9 of a unit up.
        const f64 wantSlope = 0.25, wantAt = at * 3 / 4 + 4.0 / 9.0;
        EXPECT_NEAR(centred.slope, wantSlope, 1e-9) << at;
        // Compares the line's height at the points themselves. The offset alone is its height at x
        // = 0, far away from them, where a tiny slope error is magnified.
        EXPECT_NEAR(centred.slope * at + centred.offset, wantAt, 1e-6) << at;
        EXPECT_EQ(centred.alongX, 1);
        LINE_FIT plain{};
        ASSERT_EQ(Geo_FitLineToPointList(nodes, 9, &plain, 1), 1) << at;
        // Only near the origin must the two fits agree. At 10240 the sum of x² is over 9e8, past
        // the 2^24 up to which f32 holds each whole number, while the spread that fixes the slope
        // is only 256 · 60 = 15360.
        if (at == 0) {
            EXPECT_NEAR(plain.slope, centred.slope, 1e-6);
            EXPECT_NEAR(plain.offset, centred.offset, 1e-5);
        }
    }
    POINT_NODE column[3] = {{5, 0, &column[1]}, {5, 4, &column[2]}, {5, 9, nullptr}};
    LINE_FIT out{7.0, 7.0, 7};
    // Three failures in a row: no spread along x, too few points, and a list shorter than the
    // count. The markers must survive all of them.
    EXPECT_EQ(Geo_FitLineToPointListCentred(column, 3, &out, 1), 0);
    EXPECT_EQ(Geo_FitLineToPointListCentred(column, 1, &out, 0), 0);
    EXPECT_EQ(Geo_FitLineToPointListCentred(column, 4, &out, 0), 0);  // the list ends after 3
    EXPECT_EQ(out.slope, 7.0);
    EXPECT_EQ(out.alongX, 7);
    ASSERT_EQ(Geo_FitLineToPointListCentred(column, 3, &out, 0), 1);
    EXPECT_EQ(out.slope, 0.0);
    EXPECT_EQ(out.offset, 5.0);
    EXPECT_EQ(out.alongX, 0);
    column[2].next = &column[0];  // a loop is walked n steps only
    EXPECT_EQ(Geo_FitLineToPointListCentred(column, 1000, &out, 0), 1);
    EXPECT_EQ(Geo_FitLineToPointListCentred(column, 3, nullptr, 0), 0);
}

TEST_F(GeometryTest, ParallelLineThroughPoint) {
    const LINE_FIT along{0.5, 3.0, 1};
    const GEO_POINT p{4, 9};
    LINE_FIT out{};
    Geo_ParallelLineThrough(&along, &p, &out);
    EXPECT_EQ(out.slope, 0.5);
    // The slope is kept and the offset solved for the point: 9 - 0.5 · 4 = 7.
    EXPECT_EQ(out.offset, 7.0);
    EXPECT_EQ(out.alongX, 1);
    // An alongX other than 0 counts as along x, and comes out as 1: 9 + 2 · 4 = 17.
    const LINE_FIT down{-2.0, 0.0, 5};
    Geo_ParallelLineThrough(&down, &p, &out);
    EXPECT_EQ(out.offset, 17.0);
    EXPECT_EQ(out.alongX, 1);
    const LINE_FIT vert{0.25, 0.0, 0};
    LINE_FIT same = vert;
    // With input and output the same record, the line has to be read before it is overwritten.
    // Along y the roles swap, giving x = 0.25y + 1.75.
    Geo_ParallelLineThrough(&same, &p, &same);  // in place
    EXPECT_EQ(same.offset, 4.0 - 0.25 * 9.0);
    EXPECT_EQ(same.alongX, 0);
}

TEST_F(GeometryTest, IntersectLineFitsTable) {
    struct Case {
        LINE_FIT a, b;
        i32 result;
        GEO_POINT expected;
    };
    // The limit on parallel lines lies between 8e-6, refused, and 1.2e-5, accepted. In the last
    // case x = 5 / -1.2e-5 = -416666.67 and y = -833333.33; adding 0.4 and truncating towards zero
    // gives -416666 and -833332. The pair with slope difference 0.00002 passes that limit and is
    // refused because its x would be -5e10.
    const Case cases[] = {
        {{0.5, 10, 1}, {-1, 100, 1}, 1, {60, 40}},
        {{0.5, 10, 0}, {-1, 100, 0}, 1, {40, 60}},
        {{0.5, 10, 1}, {-1, 100, 0}, 1, {60, 40}},
        {{-1, 100, 0}, {0.5, 10, 1}, 1, {60, 40}},
        {{0.3, 0, 1}, {0.300005, 5, 1}, 0, {}},        // parallel by the limit
        {{0.3, 0, 0}, {0.300005, 5, 0}, 0, {}},
        {{2.0, 0, 1}, {0.5, 5, 0}, 0, {}},              // s1·s2 = 1
        {{2.0, 0, 1}, {0.500004, 5, 0}, 0, {}},         // |1 - s1·s2| = 8e-6
        // Truncation: y-over-x pairs have no bias, the others add 0.4 first.
        {{0.0, 3.7, 1}, {1.0, -0.5, 1}, 1, {4, 3}},     // (4.2, 3.7)
        {{0.0, 3.7, 0}, {1.0, -0.5, 0}, 1, {4, 4}},     // (3.7, 4.2) + 0.4
        {{0.0, -3.7, 0}, {1.0, 0.5, 0}, 1, {-3, -3}},   // (-3.7, -4.2) + 0.4
        // Nearly parallel lines meeting beyond 32 bits: no point.
        {{0.0, 0.0, 1}, {0.00002, 1e6, 1}, 0, {}},
        {{kNaN, 0.0, 1}, {1.0, 0.0, 1}, 0, {}},
        // Just past the limit, far from the origin but within 32 bits.
        {{2.0, 0, 1}, {0.500006, 5, 0}, 1, {-416666, -833332}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // A refused pair must leave the caller's point untouched, so the markers are what is
        // expected whenever the result is 0.
        GEO_POINT out{-77, -77};
        EXPECT_EQ(Geo_IntersectLineFits(&c.a, &c.b, &out), c.result) << "case " << i;
        const GEO_POINT want = c.result ? c.expected : GEO_POINT{-77, -77};
        EXPECT_EQ(out.x, want.x) << "case " << i;
        EXPECT_EQ(out.y, want.y) << "case " << i;
    }
}

// ---- SLOPE_LINE lines

TEST_F(GeometryTest, SlopeLineFromPoints) {
    SLOPE_LINE line{};
    Geo_SlopeLineFromPoints({3, 7}, {3, 20}, &line);
    // In this form a slope of 573 stands for a vertical line, and the intercept then holds its x,
    // not a height at x = 0.
    EXPECT_EQ(line.slope, 573.0);
    EXPECT_EQ(line.intercept, 3.0);
    Geo_SlopeLineFromPoints({0, 1}, {4, 3}, &line);
    EXPECT_EQ(line.slope, 0.5);
    EXPECT_EQ(line.intercept, 1.0);
    Geo_SlopeLineFromPoints({kMax, kMin}, {kMin, kMax}, &line);  // no overflow
    EXPECT_NEAR(line.slope, -1.0, 1e-12);
    // The second function writes only the slope into the record and returns the intercept through
    // its own pointer: 2 + 0.5 · 2 = 3, while the record keeps its 55.
    SLOPE_LINE only{0.0, 55.0};
    f64 intercept = 0.0;
    Geo_SlopeAndInterceptFromPoints({2, 2}, {6, 0}, &only, &intercept);
    EXPECT_EQ(only.slope, -0.5);
    EXPECT_EQ(only.intercept, 55.0);
    EXPECT_EQ(intercept, 3.0);
}

TEST_F(GeometryTest, IntersectSlopeLinesTable) {
    struct Case {
        f64 s1, i1, s2, i2;
        i32 result;
        GEO_POINT expected;
    };
    // With one vertical line, y is worked out from the already rounded x: 5 · 0.5 + 1 + 0.5 = 4,
    // where 4.6 would have given 3. With two sloped lines it comes from the exact x: 2 · 0.7333 +
    // 1 = 2.4667, plus the half gives 2, where the rounded 1 would have given 3.
    const Case cases[] = {
        {573.0, 3.0, 573.0, 9.0, 0, {}},          // two vertical lines
        {1.0, 0.0, 1.000005, 7.0, 0, {}},         // parallel by the limit
        {573.0, 4.6, 0.5, 1.0, 1, {5, 4}},        // x = trunc(5.1), y = trunc(5·0.5 + 1 + 0.5)
        {0.5, 1.0, 573.0, 4.6, 1, {5, 4}},
        {1.0, 0.0, -1.0, 10.0, 1, {5, 5}},
        {2.0, 1.0, -1.0, 3.2, 1, {1, 2}},         // x = 0.7333 -> 1, y = 2.4667 -> 2
        {0.0, 0.0, 0.00002, 1e6, 0, {}},          // beyond 32 bits
        {kNaN, 0.0, 1.0, 0.0, 0, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        GEO_POINT out{-77, -77};
        const i32 r = Geo_IntersectSlopeLines(&out, c.s1, c.i1, c.s2, c.i2);
        EXPECT_EQ(r, c.result) << "case " << i;
        const GEO_POINT want = c.result ? c.expected : GEO_POINT{-77, -77};
        EXPECT_EQ(out.x, want.x) << "case " << i;
        EXPECT_EQ(out.y, want.y) << "case " << i;
    }
}

TEST_F(GeometryTest, DistanceToSlopeLineTable) {
    struct Case {
        GEO_POINT p;
        f64 slope, intercept;
        // The distance is truncated, not rounded: 7.07 gives 7 and 0.707 gives 0. It has no sign,
        // and follows the line evaluators for overflow and NaN.
        i32 expected;
    };
    const Case cases[] = {
        {{10, 5}, 573.0, 3.0, 7},          // vertical: |10 - 3|
        {{1, 5}, 573.0, 3.7, 2},           // trunc(-2.7) -> 2
        {{10, 5}, 0.0, 1.5, 3},            // flat: |trunc(3.5)|
        {{10, 5}, 0.00002, 1.5, 3},
        {{10, 5}, -0.00001, 1.5, 3},       // negative near zero: general formula, 3.5001 -> 3
        {{3, 4}, 1.0, 0.0, 0},             // 1/sqrt2
        {{0, 10}, 1.0, 0.0, 7},            // 10/sqrt2
        {{0, 0}, 0.0, 1e30, kMax},         // saturates
        {{0, 0}, 573.0, kNaN, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(Geo_DistanceToSlopeLine(c.p, c.slope, c.intercept), c.expected) << "case " << i;
    }
}

TEST_F(GeometryTest, IntersectWithSlopeLineTable) {
    struct Case {
        GEO_POINT p1, p2;
        SLOPE_LINE line;
        // There is no failure result: where the segment runs parallel to the line the answer is
        // p1, so a caller cannot tell that case from a real crossing at p1.
        GEO_POINT expected;
    };
    // The coordinate a vertical or horizontal line fixes is truncated (4.7 gives 4, 2.9 gives 2),
    // while the one solved for gets 0.5 first (5.8 becomes 6.3 and gives 6). The crossing need not
    // lie between p1 and p2.
    const Case cases[] = {
        // vertical line x = 4.7
        {{0, 6}, {10, 6}, {573.0, 4.7}, {4, 6}},      // horizontal segment
        {{0, 0}, {10, 5}, {573.0, 4.7}, {4, 2}},      // y = 0 + (-5)(4.7)/(-10) = 2.35 -> 2
        {{3, 0}, {3, 9}, {573.0, 4.7}, {3, 0}},       // parallel: p1
        {{0, 0}, {10, 5}, {-600.0, 5.0}, {5, 3}},     // |s| >= 573 is vertical: 2.5 + 0.5 -> 3
        // horizontal line y = 2.9
        {{0, 7}, {9, 7}, {0.0, 2.9}, {0, 7}},         // parallel: p1
        {{4, 0}, {4, 9}, {0.0, 2.9}, {4, 2}},
        {{0, 0}, {10, 5}, {0.0, 2.9}, {6, 2}},        // x = 5.8 -> trunc(6.3) = 6
        // other slopes
        {{2, 0}, {2, 9}, {2.0, 1.0}, {2, 5}},         // vertical segment
        {{0, 7}, {9, 7}, {2.0, 1.0}, {3, 7}},         // horizontal segment: x = 3
        {{0, 10}, {10, 0}, {1.0, 0.0}, {5, 5}},       // general
        {{0, 0}, {4, 8}, {2.0, 1.0}, {0, 0}},         // runs parallel: p1
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        GEO_POINT out{-77, -77};
        Geo_IntersectWithSlopeLine(&c.p1, &c.p2, &c.line, &out);
        EXPECT_EQ(out.x, c.expected.x) << "case " << i;
        EXPECT_EQ(out.y, c.expected.y) << "case " << i;
    }
    // The output may be either input.
    GEO_POINT p1{0, 10}, p2{10, 0};
    const SLOPE_LINE diag{1.0, 0.0};
    // Writing x into p2 before y is worked out would change the segment halfway through, so both
    // coordinates must be computed first. Both input positions are tried.
    Geo_IntersectWithSlopeLine(&p1, &p2, &diag, &p2);
    EXPECT_EQ(p2.x, 5);
    EXPECT_EQ(p2.y, 5);
    GEO_POINT q1{0, 10}, q2{10, 0};
    Geo_IntersectWithSlopeLine(&q1, &q2, &diag, &q1);
    EXPECT_EQ(q1.x, 5);
    EXPECT_EQ(q1.y, 5);
    // Far-off results saturate rather than overflow.
    GEO_POINT r1{0, 0}, r2{1, 0}, out{};
    const SLOPE_LINE steep{0.0001, 1e9};
    // The crossing lies at x = -1e9 / 0.0001 = -1e13, which stops at kMin; y stays on the
    // horizontal segment.
    Geo_IntersectWithSlopeLine(&r1, &r2, &steep, &out);
    EXPECT_EQ(out.x, kMin);
    EXPECT_EQ(out.y, 0);
}

// ---- Lines through two points

TEST_F(GeometryTest, IntersectLinesAndSegmentsTable) {
    struct Case {
        GEO_POINT p1, p2, p3, p4;
        i32 lines;
        GEO_POINT linesAt;
        // 1 means the crossing lies on both segments, 0 that it lies outside at least one, and -1
        // that there is none, as for parallel lines or a segment of no length.
        i32 segments;
        GEO_POINT segmentsAt;
    };
    // Line crossings are truncated, segment crossings get 0.5 first and are then truncated towards
    // zero. The first pair meets at (4.93, 1.48): (4, 1) and (5, 1). The second meets at (-3.14,
    // 0.66): (-3, 0), and with the half (-2.64, 1.16), so (-2, 1).
    const Case cases[] = {
        {{0, 0}, {10, 3}, {0, 5}, {7, 0}, 1, {4, 1}, 1, {5, 1}},
        {{5, 5}, {-10, -3}, {-7, 4}, {8, -9}, 1, {-3, 0}, 1, {-2, 1}},
        {{0, 0}, {4, 4}, {10, 0}, {6, 4}, 1, {5, 5}, 0, {5, 5}},
        {{0, 0}, {9, 0}, {2, 3}, {8, 3}, 0, {}, -1, {}},      // two horizontal segments
        {{0, 0}, {4, 4}, {1, 1}, {3, 3}, 0, {}, -1, {}},      // the same line
        {{0, 0}, {0, 0}, {1, 1}, {3, 5}, 0, {}, -1, {}},      // a point is no line
        {{0, 0}, {10, 0}, {10, 5}, {10, -5}, 1, {10, 0}, 1, {10, 0}},  // ends included
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        GEO_POINT a{-77, -77}, b{-77, -77}, s{-77, -77};
        EXPECT_EQ(Geo_IntersectLines(&c.p1, &c.p2, &c.p3, &c.p4, &a), c.lines) << "case " << i;
        EXPECT_EQ(Geo_IntersectLines64(&c.p1, &c.p2, &c.p3, &c.p4, &b), c.lines) << "case " << i;
        EXPECT_EQ(Geo_IntersectSegments(&c.p1, &c.p2, &c.p3, &c.p4, &s), c.segments) << "case " << i;
        const GEO_POINT wantLines = c.lines ? c.linesAt : GEO_POINT{-77, -77};
        // In this table a result of 0 still comes with the point where the extended lines meet, as
        // (5, 5) in the third case; only -1 leaves the output alone.
        const GEO_POINT wantSeg = c.segments >= 0 ? c.segmentsAt : GEO_POINT{-77, -77};
        EXPECT_EQ(a.x, wantLines.x) << "case " << i;
        EXPECT_EQ(a.y, wantLines.y) << "case " << i;
        EXPECT_EQ(b.x, wantLines.x) << "case " << i;
        EXPECT_EQ(b.y, wantLines.y) << "case " << i;
        EXPECT_EQ(s.x, wantSeg.x) << "case " << i;
        EXPECT_EQ(s.y, wantSeg.y) << "case " << i;
    }
}

TEST_F(GeometryTest, IntersectLinesFarOutsideTheFrame) {
    // Products far beyond 32 bits: both forms give the exact truncated point.
    const GEO_POINT p1{-3000000, 0}, p2{3000000, 1}, p3{0, -3000000}, p4{1, 3000000};
    GEO_POINT a{}, b{};
    ASSERT_EQ(Geo_IntersectLines(&p1, &p2, &p3, &p4, &a), 1);
    ASSERT_EQ(Geo_IntersectLines64(&p1, &p2, &p3, &p4, &b), 1);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(b.x, a.x);
    // Nearly parallel long lines whose crossing lies beyond 32 bits: no point.
    const GEO_POINT q1{0, 0}, q2{kMax, 1}, q3{0, 1}, q4{kMax - 1, 2};
    GEO_POINT out{-77, -77};
    EXPECT_EQ(Geo_IntersectLines64(&q1, &q2, &q3, &q4, &out), 0);
    // The segment form answers 0 here, not -1, and writes no point. A result of 0 therefore does
    // not promise a filled output.
    EXPECT_EQ(Geo_IntersectSegments(&q1, &q2, &q3, &q4, &out), 0);
    EXPECT_EQ(out.x, -77);
    // Extreme coordinates whose products leave 64 bits.
    const GEO_POINT e1{kMin, kMin}, e2{kMax, kMax}, e3{kMin, kMax}, e4{kMax, kMin};
    EXPECT_EQ(Geo_IntersectLines(&e1, &e2, &e3, &e4, &out), 0);
    EXPECT_EQ(Geo_IntersectSegments(&e1, &e2, &e3, &e4, &out), 0);
    EXPECT_EQ(out.x, -77);
    // 16-bit segments.
    const SEGMENT16 s{0, 0, 10, 3}, t{0, 5, 7, 0};
    // The 16-bit form truncates like the line forms: the same segments as the first table case
    // give (4, 1).
    ASSERT_EQ(Geo_IntersectLines16(&s, &t, &out), 1);
    EXPECT_EQ(out.x, 4);
    EXPECT_EQ(out.y, 1);
}

TEST_F(GeometryTest, DistanceToLineTable) {
    struct Case {
        GEO_POINT p, a, b;
        i32 expected;
        f64 exact;
    };
    const Case cases[] = {
        {{0, 5}, {-3, 0}, {9, 0}, 5, 5.0},
        {{3, 4}, {0, 0}, {0, 0}, 5, 5.0},              // a = b: distance to the point
        {{0, 10}, {0, 0}, {10, 10}, 7, std::sqrt(50.0)},
        {{4, 4}, {0, 0}, {10, 10}, 0, 0.0},
        {{kMax, kMax}, {kMin, kMin}, {kMin, kMin}, kMax, std::sqrt(2.0) * 4294967295.0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // The integer form truncates √50 = 7.07 to 7 and stops at kMax for the last case, whose
        // true distance is about 6.07e9; the f64 form returns that distance in full.
        EXPECT_EQ(Geo_DistanceToLine(&c.p, &c.a, &c.b), c.expected) << "case " << i;
        EXPECT_NEAR(Geo_DistanceToLineD(c.p, c.a, c.b), c.exact, 1e-9 * (1.0 + c.exact)) << "case " << i;
    }
}

// ---- The same numbers on every machine

// FNV-1a over the bytes of every answer of a fixed stream of operations. The expected
// value was taken on x86-64; arm64 must give the same.
struct Fingerprint {
    u64 h = 1469598103934665603ull;
    void Add(const void *p, size_t n) {
        const u8 *b = static_cast<const u8 *>(p);
        // Each byte is mixed in before the multiplication, which wraps modulo 2^64, so the result
        // depends on the order of the bytes as well as on their values.
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T &v) {
        // Hashes the object's raw bytes, so T must have no padding, whose bytes are not fixed, and
        // the machines compared must share a byte order. Even a difference in the last bit of a
        // float changes the result.
        Add(&v, sizeof v);
    }
};

TEST_F(GeometryTest, AnswersAreTheSameOnEveryMachine) {
    const u32 seed = 77;
    // The standard fixes the numbers mt19937 produces, but not how uniform_int_distribution maps
    // them to a range, so the expected value also rests on the library's mapping.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<i32> coord(-2000, 2000);
    Fingerprint fp;
    for (i32 it = 0; it < 300; ++it) {
        i32 u[12], v[12];
        for (i32 i = 0; i < 12; ++i) {
            u[i] = coord(rng);
            // Puts the points around a line of slope about 1/3 with a scatter of at most 40, so
            // the fits get realistic, inexact input.
            v[i] = u[i] / 3 + coord(rng) / 50;
        }
        f32 line[2] = {0.0f, 0.0f};
        STRAIGHT_FIT fit{v, u, 12, 1, line, {}};
        fp.Add(Geo_FitLine(&fit));
        // The result array is hashed whether or not the fit succeeded; it starts at zero so that
        // its bytes are defined in both cases.
        fp.Add(line);
        for (i32 t = -50; t <= 50; t += 7) {
            fp.Add(Geo_LineEval(line, t * 37));
            fp.Add(Geo_LineEval16(line, t));
        }
        f64 coef[3] = {};
        QUADRATIC_FIT q{v, u, 12, 1, coef, {}};
        fp.Add(Geo_FitQuadratic(&q));
        fp.Add(coef);
        fp.Add(Geo_EvalQuadratic(coef, u[0]));
        const GEO_POINT p[4] = {{u[0], v[0]}, {u[1], v[1]}, {u[2], v[2]}, {u[3], v[3]}};
        LINE_FIT a{}, b{};
        Geo_LineThroughPoints(&p[0], &p[1], &a);
        Geo_LineThroughPoints(&p[2], &p[3], &b);
        fp.Add(a.slope);
        fp.Add(a.offset);
        // Shared by the intersection calls below. One that refuses leaves the point of the call
        // before it, and that point is hashed again, so the order of the calls is part of the
        // expected value.
        GEO_POINT out{0, 0};
        fp.Add(Geo_IntersectLineFits(&a, &b, &out));
        fp.Add(out);
        fp.Add(Geo_IntersectLines(&p[0], &p[1], &p[2], &p[3], &out));
        fp.Add(out);
        fp.Add(Geo_IntersectSegments(&p[0], &p[1], &p[2], &p[3], &out));
        fp.Add(out);
        SLOPE_LINE s1{}, s2{};
        Geo_SlopeLineFromPoints(p[0], p[1], &s1);
        Geo_SlopeLineFromPoints(p[2], p[3], &s2);
        fp.Add(Geo_IntersectSlopeLines(&out, s1.slope, s1.intercept, s2.slope, s2.intercept));
        fp.Add(out);
        fp.Add(Geo_DistanceToSlopeLine(p[2], s1.slope, s1.intercept));
        Geo_IntersectWithSlopeLine(&p[2], &p[3], &s1, &out);
        fp.Add(out);
        fp.Add(Geo_DistanceToLine(&p[3], &p[0], &p[1]));
        fp.Add(Geo_DistanceToLineD(p[3], p[0], p[1]));
        f64 A[36], rhs[6];
        for (i32 i = 0; i < 36; ++i) A[i] = u[i % 12] * 0.01 + v[(i * 5) % 12] * 0.001;
        for (i32 i = 0; i < 6; ++i) rhs[i] = v[i];
        fp.Add(Geo_SolveLinearSystem(A, rhs, 6));
        fp.Add(rhs);
    }
    // Any change to the seed, the ranges, the loops or the order of the calls above gives another
    // number, and the expected value then has to be taken anew.
    EXPECT_EQ(fp.h, 3829927929069901471ull) << "seed " << seed;
}

}  // namespace
