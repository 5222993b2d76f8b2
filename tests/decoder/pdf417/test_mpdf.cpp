// MicroPDF417 without images: the column kind from the side hints, the RAP window test, the
// row address sequence cleaning, the variant search, row completion and the column table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "core/modules.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "pdf417/mpdf_decode.h"
#include "pdf417/mpdf_locate.h"
#include "pdf417/mpdf_sequence.h"
#include "pdf417/mpdf_structure.h"
#include "pdf417/pdf417_geometry.h"
#include "pdf417/mpdf_variants.h"
#include "toolkit/geometry_points.h"
#include "toolkit/sampling.h"

namespace {

using namespace vexo;

TEST(MpdfKind, FromSidesEveryOrientationSidePairAndPolarity) {
    struct Case {
        int orientation, s0, s1, p, kind;
    };
    const Case cases[] = {
        {1, 1, 1, 0, 5}, {1, 1, 1, 1, 6}, {1, 1, 0, 0, 1}, {1, 1, 0, 1, 4}, {1, 0, 1, 0, 3}, {1, 0, 1, 1, 2},
        {1, 0, 0, 0, -1}, {1, 0, 0, 1, -1}, {0, 1, 1, 0, 6}, {0, 1, 1, 1, 5}, {0, 1, 0, 0, 2}, {0, 1, 0, 1, 3},
        {0, 0, 1, 0, 4}, {0, 0, 1, 1, 1}, {0, 0, 0, 0, -1}, {0, 0, 0, 1, -1},
        // Hints other than 0 and 1 are refused.
        {0, 2, 1, 0, -1}, {1, 1, -1, 0, -1}, {0, 1, 0, 2, -1}, {1, 1, 1, -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MPDF_KindFromSides(c.orientation, c.s0, c.s1, c.p), c.kind)
            << "orientation " << c.orientation << " sides " << c.s0 << c.s1 << " polarity " << c.p;
    }
}

TEST(MpdfKind, NextRapKind) {
    const int centre[7] = {-1, 5, 6, 5, 6, -1, -1};
    const int outer[7] = {-1, 3, 4, 1, 2, 3, 3};
    for (int k = 0; k <= 6; ++k) {
        EXPECT_EQ(MPDF_NextRapKind(k, 1), centre[k]) << k;
        EXPECT_EQ(MPDF_NextRapKind(k, 0), outer[k]) << k;
    }
    // A centre first column has only an outer neighbour.
    EXPECT_EQ(MPDF_NextRapKind(5, 1), -1);
    EXPECT_EQ(MPDF_NextRapKind(6, 0), 3);
    EXPECT_EQ(MPDF_NextRapKind(7, 0), -1);
}

TEST(MpdfLocate, RapCandidatesAmongEdges) {
    struct Case {
        std::vector<int> edges;
        int found;
        int module;
    };
    const Case cases[] = {
        {{0, 32, 64, 80, 96, 128, 160}, 1, 16},   // 4, 2, 4
        {{0, 16, 32, 48, 64, 80, 160}, 1, 16},    // 2, 2, 6
        {{0, 16, 32, 48, 144, 152, 160}, 0, 0},   // 2, 7, 1 adds up to 10 but is no RAP
        {{0, 0, 0, 0, 0, 0, 0}, 0, 0},            // module width 0
        {{0, 1, 2, 3, 4, 5, 9}, 0, 0},            // (9 - 0) / 10 = 0
        {{0, 16, 32, 48, 64, 80}, 0, 0},          // six edges
    };
    for (const Case &c : cases) {
        int starts[8] = {};
        int modules[8] = {};
        const int n = MPDF_FindRapCandidates(c.edges.data(), static_cast<int>(c.edges.size()), starts, modules, 8);
        EXPECT_EQ(n, c.found) << c.edges[4];
        if (n == 1) {
            EXPECT_EQ(starts[0], 0);
            EXPECT_EQ(modules[0], c.module);
        }
    }
    // Windows start at every edge: a RAP behind one extra edge is found at index 1.
    const int shifted[8] = {-40, 0, 32, 64, 80, 96, 128, 160};
    int starts[8] = {};
    int modules[8] = {};
    ASSERT_EQ(MPDF_FindRapCandidates(shifted, 8, starts, modules, 8), 1);
    EXPECT_EQ(starts[0], 1);
}

// A window's module is found from its span without the signed forms' corrections: the same
// windows and modules as the signed rounding of every pair, on edge lists of RAP-like runs,
// noise, repeats and steps back, spans at and around ten.
TEST(MpdfLocate, RapCandidatesMatchEveryPairRounded) {
    auto rounded = [](const std::vector<i32> &e, std::vector<i32> *starts, std::vector<i32> *modules) {
        for (size_t i = 0; i + 6 < e.size(); ++i) {
            const i32 m = (e[i + 6] - e[i]) / 10;
            if (m <= 0) continue;
            i32 sum = 0;
            bool in = true;
            for (size_t k = 0; k < 3 && in; ++k) {
                const i32 v = (e[i + 2 * k + 2] - e[i + 2 * k] + m / 2) / m;
                in = v >= 2 && v <= 6;
                sum += v;
            }
            if (!in || sum != 10) continue;
            starts->push_back(static_cast<i32>(i));
            modules->push_back(m);
        }
    };
    u32 seed = 4242;
    auto next = [&seed](i32 lo, i32 hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<i32>((seed >> 8) % static_cast<u32>(hi - lo + 1));
    };
    i32 windows = 0;
    for (int t = 0; t < 3000; ++t) {
        const i32 count = next(0, 60);
        const i32 module = next(1, 80);
        std::vector<i32> e;
        i32 at = next(-500, 500);
        for (i32 j = 0; j < count; ++j) {
            e.push_back(at);
            const i32 kind = t % 4;
            at += kind == 0   ? next(1, 6) * module + next(-module / 2, module / 2)
                  : kind == 1 ? next(-3, 40)
                  : kind == 2 ? next(0, 2)
                              : next(1, 3) * module + next(-1, 1);
        }
        std::vector<i32> wantStarts, wantModules;
        rounded(e, &wantStarts, &wantModules);
        std::vector<i32> starts(e.size() + 1, -1), modules(e.size() + 1, -1);
        const i32 n = MPDF_FindRapCandidates(e.data(), count, starts.data(), modules.data(), count + 1);
        ASSERT_EQ(n, static_cast<i32>(wantStarts.size())) << t;
        for (i32 j = 0; j < n; ++j) {
            ASSERT_EQ(starts[static_cast<size_t>(j)], wantStarts[static_cast<size_t>(j)]) << t;
            ASSERT_EQ(modules[static_cast<size_t>(j)], wantModules[static_cast<size_t>(j)]) << t;
        }
        windows += n;
    }
    EXPECT_GT(windows, 100);
}

// Rows of RAP numbers (0: none) with `reads` reads each.
std::vector<PDF_ROW_ENTRY> Rows(const std::vector<int> &numbers, int reads = 3) {
    std::vector<PDF_ROW_ENTRY> rows;
    int y = 0;
    for (int n : numbers) {
        PDF_ROW_ENTRY e{};
        e.firstFrom = e.lastFrom = POINT_I32{100, y};
        e.firstTo = e.lastTo = POINT_I32{130, y};
        e.row = n;
        e.reads = reads;
        e.value = n > 0 ? 0x10000000 + n - 1 : 999;
        rows.push_back(e);
        y += 6;
    }
    return rows;
}

std::vector<int> Numbers(const std::vector<PDF_ROW_ENTRY> &rows, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(rows[static_cast<size_t>(i)].row);
    return v;
}

std::vector<int> Range(int from, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back((from - 1 + i) % 52 + 1);
    return v;
}

// The trace's steps along an axis are worked out in integers: the same points as the general
// float and double forms, on both sides of zero, at both sizes' limits and just past them.
TEST(MpdfLocate, AxisStepsMatchTheGeneralForms) {
    u32 seed = 12345;
    auto next = [&seed](i32 lo, i32 hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<i32>((seed >> 8) % static_cast<u32>(hi - lo + 1));
    };
    const i32 spots[] = {0, 1, -1, 2, -2, 7, -7, (1 << 20) - 65, -(1 << 20) + 65, (1 << 20) - 1, -(1 << 20), 1 << 20};
    const i32 lengths[] = {1, 2, 3, 4, 5, 17, 640, 0xFFFF, 0x10000};
    for (int i = 0; i < 60000; ++i) {
        const GEO_POINT p{i % 3 == 0 ? spots[next(0, 11)] : next(-3000, 3000),
                          i % 5 == 0 ? spots[next(0, 11)] : next(-3000, 3000)};
        const i32 len = i % 2 == 0 ? lengths[next(0, 8)] : next(1, 300);
        const i32 c = next(0, 1) != 0 ? len : -len;
        const bool alongX = next(0, 1) != 0;
        const GEO_POINT dir{alongX ? c : 0, alongX ? 0 : c};
        const i32 d = i % 7 == 0 ? next(-70, 70) : next(-12, 12);
        const GEO_POINT from{next(-50, 50), next(-50, 50)};
        const GEO_POINT to{from.x + dir.x, from.y + dir.y};
        // The other end: near p mostly, now and then at the limits or far past them, where the
        // float form's rounding differs from the integer step and only the general form holds.
        const GEO_POINT p2 = i % 22 == 0    ? GEO_POINT{spots[next(0, 11)], next(-3000, 3000)}
                             : i % 22 == 11 ? GEO_POINT{next(-3000, 3000), (1 << 24) + next(-5, 5)}
                                            : GEO_POINT{p.x + next(-40, 40), p.y + next(-40, 40)};
        GEO_POINT fast{}, fast2{};
        GEO_POINT plain{}, plain2{};
        MPDF_StepEndsAlong(to, from, p, p2, d, &fast, &fast2);
        const GEO_POINT q{p.x + dir.x, p.y + dir.y};
        const GEO_POINT q2{p2.x + dir.x, p2.y + dir.y};
        Geo_StepTowards(&p, &q, &plain, d);
        Geo_StepTowards(&p2, &q2, &plain2, d);
        ASSERT_EQ(fast.x, plain.x) << p.x << "," << p.y << " dir " << dir.x << "," << dir.y << " d " << d;
        ASSERT_EQ(fast.y, plain.y) << p.x << "," << p.y << " dir " << dir.x << "," << dir.y << " d " << d;
        ASSERT_EQ(fast2.x, plain2.x) << p2.x << "," << p2.y << " dir " << dir.x << "," << dir.y << " d " << d;
        ASSERT_EQ(fast2.y, plain2.y) << p2.x << "," << p2.y << " dir " << dir.x << "," << dir.y << " d " << d;
        MPDF_StepTowardsRound(p, q, d, &fast);
        Geo_StepTowardsRound(&p, &q, d, &plain);
        ASSERT_EQ(fast.x, plain.x) << p.x << "," << p.y << " dir " << dir.x << "," << dir.y << " d " << d;
        ASSERT_EQ(fast.y, plain.y) << p.x << "," << p.y << " dir " << dir.x << "," << dir.y << " d " << d;
    }
}

// A candidate's end along a row or a column is worked out without the rasteriser's divisions:
// the same point as the general form at every k of the segment, both ways along both axes.
TEST(MpdfLocate, AxisSegmentPointsMatchTheGeneralForm) {
    u32 seed = 777;
    auto next = [&seed](i32 lo, i32 hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<i32>((seed >> 8) % static_cast<u32>(hi - lo + 1));
    };
    for (int i = 0; i < 4000; ++i) {
        const GEO_POINT a{next(-2000, 2000), next(-2000, 2000)};
        const i32 len = i % 4 == 0 ? next(0, 3) : next(1, 1300);
        const i32 c = next(0, 1) != 0 ? len : -len;
        // Rows, columns and, now and then, a slant that the general form answers.
        const i32 shape = i % 3;
        const GEO_POINT b{a.x + (shape == 1 ? 0 : c), a.y + (shape == 0 ? 0 : shape == 1 ? c : next(-len, len))};
        const i32 length = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (i32 k = 0; k <= length; ++k) {
            SEGMENT_STEP at{a.x, a.y, b.x, b.y, k, 0, 0};
            Geo_SegmentPointAt(&at);
            const GEO_POINT p = MPDF_SegmentPointAt(a, b, k);
            ASSERT_EQ(p.x, at.outX) << a.x << "," << a.y << " to " << b.x << "," << b.y << " k " << k;
            ASSERT_EQ(p.y, at.outY) << a.x << "," << a.y << " to " << b.x << "," << b.y << " k " << k;
        }
    }
}

TEST(MpdfSequence, ContradictionsDropOneWrongRowAndKeepTwoNeighbouringOnes) {
    struct Case {
        const char *name;
        std::vector<int> in;
        std::vector<int> out;  // after cleaning (-1 dropped)
    };
    std::vector<int> oneWrong = Range(1, 20);
    oneWrong[9] = 40;
    std::vector<int> oneWrongOut = Range(1, 20);
    oneWrongOut[9] = -1;
    // Two wrong rows next to each other near the end agree with each other and are not
    // contradicted by more than one row each; the true row after them is contradicted by
    // both and goes.
    std::vector<int> twoWrong = Range(1, 10);
    twoWrong[7] = 40;
    twoWrong[8] = 41;
    std::vector<int> twoWrongOut = twoWrong;
    twoWrongOut[9] = -1;
    const Case cases[] = {
        {"one wrong row", oneWrong, oneWrongOut},
        {"two neighbouring wrong rows", twoWrong, twoWrongOut},
        {"clean", Range(5, 12), Range(5, 12)},
    };
    for (const Case &c : cases) {
        std::vector<PDF_ROW_ENTRY> rows = Rows(c.in);
        MPDF_CleanRapSequence(rows.data(), static_cast<int>(rows.size()), 0);
        EXPECT_EQ(Numbers(rows, static_cast<int>(rows.size())), c.out) << c.name;
    }
    // Rows read once lose their number.
    std::vector<PDF_ROW_ENTRY> once = Rows(Range(1, 6));
    once[2].reads = 1;
    MPDF_DropContradictedRaps(once.data(), 6, 0);
    EXPECT_EQ(once[2].row, -1);
    EXPECT_EQ(once[3].row, 4);
}

TEST(MpdfSequence, PrepareFindsDirectionWrapIsolatedAndRepeatedNumbers) {
    PDF_CANDIDATE c{};
    // Descending, with a repeated number (each copy contradicts the other: one goes) and an
    // isolated stray.
    std::vector<PDF_ROW_ENTRY> rows = Rows({12, 11, 11, 10, 9, 8, 30, 7, 6, 5});
    rows[6].reads = 3;
    int n = MPDF_PrepareRapSequence(rows.data(), static_cast<int>(rows.size()), &c);
    EXPECT_EQ(c.rowsDescending, 1);
    EXPECT_EQ(Numbers(rows, n), (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5}));
    // Equal neighbours merge: the first keeps its first points and takes the last ones.
    std::vector<PDF_ROW_ENTRY> equal = Rows({4, 4, 5});
    EXPECT_EQ(MPDF_MergeEqualRaps(equal.data(), 3), 2);
    EXPECT_EQ(equal[0].reads, 6);
    EXPECT_EQ(equal[0].firstFrom.y, 0);
    EXPECT_EQ(equal[0].lastFrom.y, 6);
    EXPECT_EQ(equal[1].row, 5);
    // A number without neighbours goes, unless it is 1 or 52 of a wrapping sequence.
    std::vector<PDF_ROW_ENTRY> isolated = Rows({52, 1, 2, 9, 3});
    EXPECT_EQ(MPDF_DropIsolatedRaps(isolated.data(), 5), 4);
    EXPECT_EQ(Numbers(isolated, 4), (std::vector<int>{52, 1, 2, 3}));
    // Wrapping from 52 to 1 inside the column: ascending, nothing dropped; with 14 rows or
    // fewer (every pair votes) too, and the same rows the other way round descend.
    std::vector<PDF_ROW_ENTRY> wrap = Rows(Range(40, 20));
    n = MPDF_PrepareRapSequence(wrap.data(), 20, &c);
    EXPECT_EQ(c.rowsDescending, 0);
    EXPECT_EQ(Numbers(wrap, n), Range(40, 20));
    const std::vector<int> shortWrap{49, 50, 51, 52, 1, 2, 3, 4};
    std::vector<PDF_ROW_ENTRY> up = Rows(shortWrap);
    n = MPDF_PrepareRapSequence(up.data(), 8, &c);
    EXPECT_EQ(c.rowsDescending, 0);
    EXPECT_EQ(Numbers(up, n), shortWrap);
    std::vector<PDF_ROW_ENTRY> down = Rows(std::vector<int>(shortWrap.rbegin(), shortWrap.rend()));
    n = MPDF_PrepareRapSequence(down.data(), 8, &c);
    EXPECT_EQ(c.rowsDescending, 1);
    EXPECT_EQ(Numbers(down, n), std::vector<int>(shortWrap.rbegin(), shortWrap.rend()));
    // More rows than a set owns refuse.
    std::vector<PDF_ROW_ENTRY> many = Rows(Range(1, 60));
    EXPECT_EQ(MPDF_PrepareRapSequence(many.data(), 60, &c), 0);
}

TEST(MpdfSequence, SetVote) {
    struct Case {
        int outerReads, centreReads, set;
    };
    for (const Case &k : {Case{5, 6, 2}, Case{6, 6, 1}, Case{7, 6, 1}, Case{0, 1, 2}, Case{0, 0, 1}}) {
        std::vector<PDF_ROW_ENTRY> rows = Rows({3, 4});
        rows[0].reads = k.outerReads;
        rows[1].reads = k.centreReads;
        rows[1].value = 0x20000000 + 9;
        EXPECT_EQ(MPDF_VoteRapSet(rows.data(), 2), k.set) << k.outerReads << " " << k.centreReads;
        EXPECT_EQ(rows[0].row, k.set == 1 ? 3 : -1);
        EXPECT_EQ(rows[1].row, k.set == 2 ? 10 : -1);
    }
}

TEST(MpdfSequence, VariantSearch) {
    struct Case {
        const char *name;
        std::vector<int> first;
        int kind1;
        std::vector<int> second;
        int kind2;
        int columns;
        int variant;
    };
    const Case cases[] = {
        // Right column of 1 x 28 runs 33..52, 1..8.
        {"wrap from 52 to 1", Range(25, 28), 1, Range(33, 28), 3, 1, 5},
        {"wrap read in part", Range(30, 10), 1, Range(50, 6), 3, 1, 5},
        // Both 4 x 26 and 4 x 20 hold these; the earlier entry wins.
        {"earlier of two fitting", Range(2, 4), 1, Range(20, 6), 5, 4, 28},
        {"smallest first", Range(2, 4), 1, Range(2, 4), 5, 4, 23},
        {"none", Range(1, 3), 1, Range(30, 3), 3, 1, -1},
        {"no centre column in one or two columns", Range(1, 3), 1, Range(2, 3), 5, 1, -1},
        {"unknown kind", Range(2, 4), 0, Range(2, 4), 5, 4, -1},
    };
    for (const Case &c : cases) {
        const std::vector<PDF_ROW_ENTRY> a = Rows(c.first);
        const std::vector<PDF_ROW_ENTRY> b = Rows(c.second);
        EXPECT_EQ(MPDF_FindVariant(a.data(), static_cast<int>(a.size()), c.kind1, b.data(),
                                   static_cast<int>(b.size()), c.kind2, c.columns),
                  c.variant)
            << c.name;
    }
}

TEST(MpdfSequence, CompleteRowsFillsTheVariantsRowsAndRefusesRowsOutsideIt) {
    PDF_CANDIDATE c{};
    c.rowPitch = 6;
    // 2 x 14 (entry 7, RAPs from 8): rows 10, 11, 13 read; 8, 9, 12 and 14..21 derived.
    std::vector<PDF_ROW_ENTRY> rows = Rows({10, 11, 13});
    rows.resize(kMpdfSetEntries);
    rows[2].firstFrom = rows[2].lastFrom = POINT_I32{100, 18};
    rows[2].firstTo = rows[2].lastTo = POINT_I32{130, 18};
    ASSERT_EQ(MPDF_CompleteRows(&c, rows.data(), 3, 1, 7), 1);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(rows[static_cast<size_t>(i)].row, i + 1);
        EXPECT_NEAR(rows[static_cast<size_t>(i)].firstFrom.y, -12 + 6 * i, 1) << i;
        // Left RAP 8 starts the cluster cycle at (8 - 1) mod 3 = 1.
        EXPECT_EQ(rows[static_cast<size_t>(i)].cluster, ((7 + i) % 3) * 3) << i;
    }
    EXPECT_EQ(rows[0].reads, -2);
    EXPECT_EQ(rows[2].reads, 3);
    EXPECT_LT(rows[4].reads, 0);
    // A number that would fall beyond the variant's 8 rows (2 x 8 from 1) refuses.
    std::vector<PDF_ROW_ENTRY> beyond = Rows({1, 2, 9});
    beyond.resize(kMpdfSetEntries);
    EXPECT_EQ(MPDF_CompleteRows(&c, beyond.data(), 3, 1, 6), 0);
    std::vector<PDF_ROW_ENTRY> many = Rows(Range(1, 53));
    EXPECT_EQ(MPDF_CompleteRows(&c, many.data(), 53, 1, 22), 0);
}

MPDF_STEP Step(int x, int y) { return MPDF_STEP{POINT_I32{x, y}, POINT_I32{x + 30, y}}; }

TEST(MpdfLocate, SteadinessRejectsThreeJumpsInForty) {
    for (int jumps : {2, 3}) {
        std::vector<MPDF_STEP> run;
        int x = 100;
        for (int i = 0; i < 40; ++i) {
            if (i > 0 && i % 10 == 0 && i / 10 <= jumps) x += 6;
            run.push_back(Step(x, 2 * i));
        }
        EXPECT_EQ(MPDF_SteadyRun(run.data(), 40), jumps == 2 ? 1 : 0) << jumps;
    }
}

// A jump is a move of more than 5 px whatever the column's angle: a column turned 45 degrees,
// stepped 4.2 px along (3 px on each axis, the step after two misses), is steady; 6 px
// steps are jumps at any angle.
TEST(MpdfLocate, SteadinessTheSameAtEveryAngle) {
    for (const auto &[dx, dy, steady] : {std::tuple{3, 3, 1}, std::tuple{0, 4, 1}, std::tuple{4, 4, 0}, std::tuple{0, 6, 0}}) {
        std::vector<MPDF_STEP> run;
        for (int i = 0; i < 20; ++i) run.push_back(Step(100 + dx * i, dy * i));
        EXPECT_EQ(MPDF_SteadyRun(run.data(), 20), steady) << dx << "," << dy;
    }
}

TEST(MpdfLocate, ColumnTableMergesNearColumnsAndDropsShortOnes) {
    MPDF_COLUMN_TABLE t{};
    int n = MPDF_AddColumn(&t, 0, 20, Step(100, 0), Step(100, 60), 30);
    n = MPDF_AddColumn(&t, n, 20, Step(200, 0), Step(200, 56), 28);
    n = MPDF_AddColumn(&t, n, 20, Step(300, 0), Step(300, 24), 12);
    ASSERT_EQ(n, 6);
    // Within 3 pixels of the first column at one end: replaces it only when longer.
    EXPECT_EQ(MPDF_AddColumn(&t, n, 20, Step(103, 3), Step(110, 90), 29), 6);
    EXPECT_EQ(t.length[0], 30);
    EXPECT_EQ(t.ends[1].first.y, 60);
    EXPECT_EQ(MPDF_AddColumn(&t, n, 20, Step(103, 3), Step(110, 90), 31), 6);
    EXPECT_EQ(t.length[0], 31);
    EXPECT_EQ(t.ends[1].first.y, 90);
    EXPECT_EQ(t.box[0].c[3].y, 90);
    // 4 pixels off at every end is another column; a full table takes nothing.
    EXPECT_EQ(MPDF_AddColumn(&t, n, 20, Step(107, 0), Step(107, 60), 5), 8);
    EXPECT_EQ(MPDF_AddColumn(&t, 20, 20, Step(500, 0), Step(500, 60), 5), 20);
    t.length[0] = 30;
    t.count = 6;
    int order[10] = {};
    ASSERT_EQ(MPDF_SelectColumns(&t, order), 2);  // 12 < 30 / 2
    EXPECT_EQ(t.ends[2 * order[0]].first.x, 103);
    EXPECT_EQ(t.ends[2 * order[1]].first.x, 200);
}

// A column whose middle lies inside a longer one (a window one element off the RAP traced
// beside it) goes, however long; a column in line with it beyond its end (another symbol) and
// a neighbouring column stay.
TEST(MpdfLocate, ColumnInsideALongerOneIsDropped) {
    MPDF_COLUMN_TABLE t{};
    int n = MPDF_AddColumn(&t, 0, 20, Step(100, 0), Step(100, 60), 30);
    n = MPDF_AddColumn(&t, n, 20, Step(108, 10), Step(108, 50), 20);
    n = MPDF_AddColumn(&t, n, 20, Step(100, 80), Step(100, 140), 30);
    n = MPDF_AddColumn(&t, n, 20, Step(190, 10), Step(190, 50), 20);
    ASSERT_EQ(n, 8);
    t.count = n;
    int order[10] = {};
    ASSERT_EQ(MPDF_SelectColumns(&t, order), 3);
    std::vector<int> xs, ys;
    for (int k = 0; k < 3; ++k) {
        xs.push_back(t.ends[2 * order[k]].first.x);
        ys.push_back(t.ends[2 * order[k]].first.y);
    }
    std::sort(ys.begin(), ys.end());
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 108), 0);
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 190), 1);
    EXPECT_EQ(ys, (std::vector<int>{0, 10, 80}));
}

TEST(MpdfLocate, ZeroModuleWidthGivesNoSpan) {
    Test_ResetDecoderStatics();
    EXPECT_EQ(MPDF_EdgeSpanModules(POINT_I32{0, 0}, POINT_I32{50, 0}, 0), 0);
    // Lines 8 pixels apart: w = 0, so no side hint and no division.
    MPDF_RAP_COLUMNS cols{};
    cols.lineCount = 2;
    cols.lines[0][0] = POINT_I32{10, 10};
    cols.lines[0][1] = POINT_I32{10, 90};
    cols.lines[1][0] = POINT_I32{18, 10};
    cols.lines[1][1] = POINT_I32{18, 90};
    int w = -1;
    MPDF_ModuleWidthOfColumn(cols.lines, 0, 0, &w);
    EXPECT_EQ(w, 0);
    MPDF_ClassifyColumnSides(&cols);
    EXPECT_EQ(cols.sideFlags[0], 0);
    EXPECT_EQ(cols.sideFlags[1], 0);
    EXPECT_EQ(cols.vertical, 1);
}

TEST(MpdfLocate, MoreThanTwentyRegionsGiveNoSearch) {
    Test_ResetDecoderStatics();
    MPDF_RAP_COLUMNS cols{};
    cols.lineCount = 77;
    g_state.locatedCount = 21;
    EXPECT_EQ(MPDF_LocateRapColumns(&cols), 0);
    EXPECT_EQ(cols.lineCount, 77);
}

TEST(MpdfLocate, NormaliseQuads) {
    Test_ResetDecoderStatics();
    REGION_QUAD q[2] = {{{{0, 0}, {10, 2}, {0, 20}, {10, 22}}}, {{{0, 0}, {2, 10}, {20, 0}, {22, 10}}}};
    EXPECT_EQ(MPDF_NormaliseQuads(q, 2), 2);
    EXPECT_EQ(q[0].c[0].x, 0);
    EXPECT_EQ(q[1].c[0].x, 2);
    EXPECT_EQ(q[1].c[1].x, 0);
    EXPECT_EQ(q[1].c[2].x, 22);
    g_image.width = 752;
    g_image.height = 480;
    EXPECT_EQ(MPDF_NormaliseQuads(q, 0), 1);
    EXPECT_EQ(q[0].c[0].x, 188);
    EXPECT_EQ(q[0].c[0].y, 120);
    EXPECT_EQ(q[0].c[3].x, 564);
    EXPECT_EQ(q[0].c[3].y, 360);
}

TEST(MpdfStore, TwoResultsAtMostAndNoOverlap) {
    Test_ResetDecoderStatics();
    RESULT_STORE &rs = g_params.resultStore;
    rs.storedCount = 0;
    const REGION_QUAD a{{{0, 0}, {100, 0}, {0, 50}, {100, 50}}};
    const REGION_QUAD near{{{10, 5}, {110, 5}, {10, 55}, {110, 55}}};
    const REGION_QUAD b{{{300, 0}, {400, 0}, {300, 50}, {400, 50}}};
    const REGION_QUAD c{{{500, 0}, {600, 0}, {500, 50}, {600, 50}}};
    const uint8_t t1[] = "first";
    const uint8_t t2[] = "second";
    EXPECT_EQ(Dec_StoreResult(t1, 5, &a), 1);
    EXPECT_EQ(Dec_StoreResult(t2, 6, &near), 0);
    EXPECT_EQ(rs.storedCount, 1);
    EXPECT_EQ(Dec_StoreResult(t2, 6, &b), 1);
    EXPECT_EQ(rs.storedCount, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rs.storedData1), 6), "second");
    EXPECT_EQ(Dec_StoreResult(t1, 5, &c), 1);
    EXPECT_EQ(rs.storedCount, 2);
    EXPECT_EQ(rs.storedQuad[1].c[0].x, 300);
}

TEST(MpdfStructure, RefusesAColumnWiderThanTheFrame) {
    Test_ResetDecoderStatics();
    static PDF_ROW_ENTRY table[kPdfRowTableEntries];
    static MPDF_SYMBOL symbol;
    const IMAGE_DESC saved = g_image;
    g_image.width = 752;
    g_image.height = 480;
    // A codeword is 17/10 of the RAP width: 12 px modules (204 px) fit a 752-pixel frame,
    // a codeword wider than the frame does not.
    EXPECT_GE(MPDF_MaxGuardWidth(), 204);
    MPDF_RAP_COLUMNS cols{};
    cols.lineCount = 4;
    for (int width : {120, 443}) {
        cols.lines[0][0] = POINT_I32{10, 10};
        cols.lines[0][1] = POINT_I32{10, 90};
        cols.lines[1][0] = POINT_I32{10 + width, 10};
        cols.lines[1][1] = POINT_I32{10 + width, 90};
        cols.lines[2][0] = cols.lines[3][0] = POINT_I32{500, 10};
        cols.lines[2][1] = cols.lines[3][1] = POINT_I32{500, 90};
        EXPECT_EQ(MPDF_GuardWidthOfColumns(&cols), width * 17 / 10);
    }
    EXPECT_GT(MPDF_GuardWidthOfColumns(&cols), MPDF_MaxGuardWidth());
    EXPECT_EQ(MPDF_ReadSymbolByGaps(&cols, table, &symbol), 0);
    g_image = saved;
}

}  // namespace

// The structure fits on synthetic geometry: the first column cut to its common extent, the
// corners moved onto the newest lines, the boundary pushed on, the fit refused off the image.
namespace fits {

using vexo::GEO_POINT;

SLOPE_LINE Through(GEO_POINT p, GEO_POINT q) {
    SLOPE_LINE l{};
    Geo_SlopeLineFromPoints(p, q, &l);
    return l;
}

bool Same(GEO_POINT a, GEO_POINT b) { return a.x == b.x && a.y == b.y; }

::testing::AssertionResult Near(GEO_POINT got, GEO_POINT want) {
    if (std::abs(got.x - want.x) <= 1 && std::abs(got.y - want.y) <= 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << "," << got.y << ") for (" << want.x << "," << want.y << ")";
}

TEST(MpdfStructure, SetFirstColumnCutsBothLinesToTheirCommonExtent) {
    struct Case {
        int orientation;
        GEO_POINT a[2], b[2];
        GEO_POINT end1, end2;
        int width1, width2;
        GEO_POINT inner1, inner2;
    };
    const Case cases[] = {
        // A column down the image: y from 30 to 90 is common; a moves along its own slant.
        {0, {{10, 20}, {12, 100}}, {{40, 30}, {42, 90}}, {10, 30}, {12, 90}, 30, 30, {40, 30}, {42, 90}},
        // Across the image: x from 20 to 180; the last-edge line lies above the first.
        {1, {{20, 50}, {200, 50}}, {{10, 20}, {180, 20}}, {20, 50}, {180, 50}, -30, -30, {20, 20}, {180, 20}},
        // Lines given from their far end: the common extent is taken the other way round.
        {0, {{12, 100}, {10, 20}}, {{42, 90}, {40, 30}}, {12, 90}, {10, 30}, 30, 30, {42, 90}, {40, 30}},
    };
    for (const Case &k : cases) {
        PDF_CANDIDATE c{};
        c.orientation = k.orientation;
        REGION_QUAD corners{};
        MPDF_SetFirstColumn(&c, k.a, k.b, &corners);
        EXPECT_TRUE(Near(GEO_POINT{c.end1.x, c.end1.y}, k.end1));
        EXPECT_TRUE(Near(GEO_POINT{c.end2.x, c.end2.y}, k.end2));
        EXPECT_EQ(c.end1.width, k.width1);
        EXPECT_EQ(c.end2.width, k.width2);
        EXPECT_TRUE(Near(c.cornerInner1, k.inner1));
        EXPECT_TRUE(Near(c.cornerInner2, k.inner2));
        // The corners as located, before the cut.
        EXPECT_TRUE(Same(corners.c[0], k.a[0]) && Same(corners.c[1], k.b[0]) && Same(corners.c[2], k.a[1]) &&
                    Same(corners.c[3], k.b[1]));
    }
}

TEST(MpdfStructure, SetColumnCornersProjectsOntoTheLastTwoLines) {
    PDF_CANDIDATE c{};
    c.rowDirection.slope = kPdfFlatSlope;
    c.centreGuard = GEO_POINT{97, 50};
    c.cornerGuard1 = GEO_POINT{90, 20};
    c.cornerGuard2 = GEO_POINT{95, 80};
    // A line the corners must not use, then a vertical and a slanted one (x = 130 + (y - 50) / 10).
    const SLOPE_LINE lines[3] = {Through({0, 0}, {0, 100}), Through({100, 0}, {100, 100}), Through({125, 0}, {135, 100})};
    MPDF_SetColumnCorners(&c, lines, 3);
    EXPECT_TRUE(Near(c.centreGuard, {100, 50}));
    EXPECT_TRUE(Near(c.centreInner, {130, 50}));
    EXPECT_TRUE(Near(c.cornerGuard1, {100, 20}));
    EXPECT_TRUE(Near(c.cornerGuard2, {100, 80}));
    EXPECT_TRUE(Near(c.cornerInner1, {127, 20}));
    EXPECT_TRUE(Near(c.cornerInner2, {133, 80}));
    EXPECT_EQ(c.rowLine1.slope, kPdfFlatSlope);
    EXPECT_EQ(c.rowLine2.slope, kPdfFlatSlope);
}

TEST(MpdfStructure, PushBoundaryMovesTheLeadingCornersOn) {
    PDF_CANDIDATE c{};
    c.rowLine1 = Through({0, 20}, {300, 20});
    c.rowLine2 = Through({0, 80}, {300, 86});
    c.cornerGuard1 = GEO_POINT{10, 20};
    c.cornerGuard2 = GEO_POINT{10, 81};
    c.cornerInner1 = GEO_POINT{40, 20};
    c.cornerInner2 = GEO_POINT{40, 84};
    SLOPE_LINE lines[kMpdfMaxLines]{};
    i32 n = 2;
    const SLOPE_LINE next = Through({91, 0}, {91, 100});
    ASSERT_EQ(MPDF_PushBoundary(&c, &next, lines, &n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(lines[2].intercept, next.intercept);
    EXPECT_TRUE(Same(c.cornerGuard1, {40, 20}));
    EXPECT_TRUE(Same(c.cornerGuard2, {40, 84}));
    // From the trailing corners with each row line's slope: the second climbs 6 in 300.
    EXPECT_TRUE(Near(c.cornerInner1, {91, 20}));
    EXPECT_TRUE(Near(c.cornerInner2, {91, 83}));
    // A full list takes no line and leaves the corners.
    n = kMpdfMaxLines;
    EXPECT_EQ(MPDF_PushBoundary(&c, &next, lines, &n), 0);
    EXPECT_EQ(n, kMpdfMaxLines);
    EXPECT_TRUE(Same(c.cornerGuard1, {40, 20}));
}

TEST(MpdfStructure, NextBoundaryOffTheImageScoresNothing) {
    std::vector<u8> pixels(100 * 100, 200);
    const IMAGE_DESC saved = g_image;
    g_image.data = pixels.data();
    g_image.width = 100;
    g_image.height = 100;
    PDF_CANDIDATE c{};
    c.rapMode = 1;
    c.kind = 1;
    c.end1.contrast = 7;
    c.end2.contrast = 7;
    c.cornerGuard1 = GEO_POINT{10, 10};
    c.cornerGuard2 = GEO_POINT{10, 90};
    c.cornerInner1 = GEO_POINT{60, 10};
    c.cornerInner2 = GEO_POINT{60, 90};
    const SLOPE_LINE from = Through({60, 0}, {60, 100});
    SLOPE_LINE out{};
    // 1.7 widths on lies at x = 145, beyond the image's right edge.
    EXPECT_EQ(MPDF_NextBoundary(&c, &from, 1.7, &out), 0);
    // Inside it, on a blank image, the fit finds no edge line: no score either.
    EXPECT_EQ(MPDF_NextBoundary(&c, &from, 0.5, &out), 0);
    g_image = saved;
}

}  // namespace fits
