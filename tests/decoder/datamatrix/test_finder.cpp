// The L-finder on synthetic frames: segments from rows and columns, merging, turns, the
// texture test, the arm checks, arm balancing and the store limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "datamatrix/dm_finder.h"
#include "datamatrix/dm_stages.h"
#include "locate/finder.h"
#include "locate/finder_services.h"

namespace {

using vexo::DM_SEGMENT;
using vexo::g_dmFinder;

// A frame drawn by a coverage function (fraction of dark in the pixel, 4 x 4 subsamples).
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int width, int height, const std::function<bool(double, double)> &dark, int ink = 40, int paper = 210)
        : w(width), h(height), px(static_cast<size_t>(width) * height) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int n = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) n += dark(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
                px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(paper + (ink - paper) * n / 16);
            }
        }
    }
};

class DmFinderTest : public ::testing::Test {
protected:
    void SetUp() override { vexo::Test_ResetDecoderStatics(); }
    // Installs the canvas and runs both passes over the whole frame.
    void Run(Canvas &c, uint32_t polarity = vexo::kFlag2DDarkOnLight | vexo::kFlag2DLightOnDark) {
        vexo::Pix_SetImagePointer(c.px.data());
        vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
        vexo::Pix_SetImageSize(c.w, c.h);
        vexo::Pix_InstallFrame(c.px.data(), c.w, c.h);
        vexo::g_params.flagsWord[vexo::kSymDataMatrix] = vexo::kFlagEnabled | 1u | polarity;
        vexo::REGION_QUAD region{{{0, 0}, {c.w - 1, 0}, {0, c.h - 1}, {c.w - 1, c.h - 1}}};
        vexo::Loc_ResetFinders(&region, &region);
        vexo::Loc_RunFinders(&region);
    }
    // Prepares the segments and counts those over 200 px running down and to the right
    // (-45 degrees, stored as -90).
    static int LongDiagonals() {
        vexo::DM_PrepareSegments();
        int n = 0;
        for (int k = 0; k < g_dmFinder.windowStart; ++k) {
            const DM_SEGMENT &s = g_dmFinder.segments[g_dmFinder.list[k]];
            const int len = static_cast<int>(std::hypot(s.x1 - s.x0, s.y1 - s.y0) / 16);
            if (s.angle >= -1679 && s.angle <= -1201 && len > 200) ++n;
        }
        return n;
    }
    static int Candidates() {
        vexo::DM_L_CANDIDATE out[20];
        return vexo::DM_CollectAllCandidates(out, 20);
    }
};

TEST_F(DmFinderTest, AnEdgeOverFiveRowsIsKeptOverFourDropped) {
    struct Case {
        double top, bottom;  // rows of the dark block
        int rowSegments;
    };
    // Scanned rows 20-36 (five) and 20-32 (four) cross the block's right edge.
    const Case cases[] = {{18, 38, 1}, {18, 34, 0}};
    for (const Case &cs : cases) {
        Canvas c(160, 80, [&](double x, double y) { return x < 100.3 && y >= cs.top && y < cs.bottom; });
        Run(c);
        EXPECT_EQ(g_dmFinder.rowSegments, cs.rowSegments) << "block rows " << cs.top << "-" << cs.bottom;
    }
}

TEST_F(DmFinderTest, ADiagonalEdgeSeenByBothPassesBecomesOneSegment) {
    // Dark below the line y = x + 20 inside a box away from the frame border.
    Canvas c(240, 240, [](double x, double y) { return x > 30 && x < 200 && y < 220 && y > x + 20.3; });
    Run(c);
    ASSERT_GT(g_dmFinder.rowSegments, 0);
    ASSERT_GT(g_dmFinder.allocated, g_dmFinder.rowSegments);
    EXPECT_EQ(LongDiagonals(), 1);
}

TEST_F(DmFinderTest, ATurnOfThirtyDegreesEndsASegment) {
    struct Case {
        double turnDeg;
        int rowSegments;
    };
    // A vertical edge turning just after scanned row 60, so that the step from row 60 to
    // row 64 turns by the whole angle (25 degrees turns by 22 on that step, 35 by 31).
    const Case cases[] = {{25, 1}, {35, 2}, {45, 2}};
    for (const Case &cs : cases) {
        const double t = std::tan(cs.turnDeg * M_PI / 180);
        Canvas c(200, 120, [&](double x, double y) {
            const double edge = y < 61 ? 60.3 : 60.3 + (y - 61) * t;
            return y > 10 && y < 110 && x < edge;
        });
        Run(c);
        EXPECT_EQ(g_dmFinder.rowSegments, cs.rowSegments) << cs.turnDeg << " degrees";
    }
}

TEST_F(DmFinderTest, AUniformSquareFailsTheTextureTestATexturedOnePasses) {
    const auto square = [](bool textured) {
        return [textured](double x, double y) {
            if (x < 80 || x >= 160 || y < 80 || y >= 160) return false;
            const bool finder = x < 88 || y >= 152;
            const int cx = static_cast<int>((x - 80) / 8), cy = static_cast<int>((y - 80) / 8);
            return finder || !textured || ((cx * 7 + cy * 3) % 5) < 2;
        };
    };
    Canvas flat(240, 240, square(false));
    Run(flat);
    EXPECT_EQ(Candidates(), 0);
    Canvas textured(240, 240, square(true));
    Run(textured);
    EXPECT_GE(Candidates(), 1);
}

TEST_F(DmFinderTest, AnotherFinderSucceededTracksNothing) {
    Canvas c(240, 240, [](double x, double y) { return x >= 80 && x < 160 && y >= 80 && y < 160; });
    vexo::Pix_SetImagePointer(c.px.data());
    vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
    vexo::Pix_SetImageSize(c.w, c.h);
    vexo::Pix_InstallFrame(c.px.data(), c.w, c.h);
    vexo::g_params.flagsWord[vexo::kSymDataMatrix] = vexo::kFlagEnabled | 1u | 0x60u;
    vexo::REGION_QUAD region{{{0, 0}, {c.w - 1, 0}, {0, c.h - 1}, {c.w - 1, c.h - 1}}};
    vexo::Loc_ResetFinders(&region, &region);
    vexo::g_finderState.success[vexo::kFinderIdQr] = 1;
    vexo::Loc_RunFinders(&region);
    EXPECT_EQ(g_dmFinder.allocated, 0);
    vexo::DM_L_CANDIDATE out{};
    EXPECT_EQ(vexo::DM_GetDM(&out), 0);
}

TEST_F(DmFinderTest, StoresStopAddingWhenFull) {
    // Bands of bars two pixels wide and 20 rows tall, shifted by a pixel in every other band:
    // 320 edges on a 1,280-pixel row and a kept segment on each of the first 128 in every
    // band. The rows go straight to the handler (the framework would take the frame for a
    // linear code).
    Canvas c(1280, 200, [](double x, double y) {
        const int band = static_cast<int>(y) / 24;
        return static_cast<int>(y) % 24 < 20 && (static_cast<int>(x) + band % 2) / 2 % 2 == 0;
    });
    Run(c);  // installs the frame and resets the finders
    vexo::DM_FinderReset(nullptr, nullptr);
    static vexo::EDGE_ITEM edges[2][vexo::kFinderLineEdges];
    vexo::EDGE_LINE lines[2]{};
    vexo::EDGE_LINE empty{};
    vexo::FINDER_LINE fl{};
    fl.previous = &empty;
    int maxPairs = 0;
    for (int y = 0, k = 0; y < c.h; y += 4, k ^= 1) {
        vexo::EDGE_LINE &l = lines[k];
        l = vexo::EDGE_LINE{};
        l.samples = c.px.data() + static_cast<size_t>(y) * 1280;
        l.sampleCount = 1280;
        l.linePosition16 = y * 16;
        l.direction = 1;
        l.edges = edges[k];
        l.capacity = vexo::kFinderLineEdges;
        l.ratio = 102;
        l.minStep = 6;
        vexo::Prof_RowEdges(&l);
        fl.current = &l;
        if (fl.previous->samples != nullptr) {
            vexo::DM_EDGE_PAIR pairs[vexo::kDmMaxLinePairs];
            const int n = vexo::DM_PairLineEdges(&fl, pairs);
            maxPairs = n > maxPairs ? n : maxPairs;
        }
        vexo::DM_FinderRowLine(&fl);
        fl.previous = &l;
    }
    vexo::DM_FinderRowFinish();
    EXPECT_EQ(maxPairs, vexo::kDmMaxLinePairs);
    EXPECT_LE(g_dmFinder.allocated, vexo::kDmMaxSegments);
    EXPECT_GE(g_dmFinder.allocated, 500);  // the store did fill
    Candidates();  // preparation and pairing on a full store
    EXPECT_LE(g_dmFinder.windowStart, vexo::kDmMaxSegments);
}

// The pairs DM_PairLineEdges gives two edge lists, as lines of sampleCount samples, with the
// finder's kept tables forgotten first.
std::vector<vexo::DM_EDGE_PAIR> PairLists(std::vector<vexo::EDGE_ITEM> prev, std::vector<vexo::EDGE_ITEM> cur,
                                          int sampleCount = 0) {
    static const uint8_t kNoSamples[1] = {0};
    vexo::EDGE_LINE pl{}, cl{};
    pl.samples = cl.samples = kNoSamples;
    pl.sampleCount = cl.sampleCount = sampleCount;
    pl.edges = prev.data();
    pl.edgeCount = pl.capacity = static_cast<int>(prev.size());
    cl.edges = cur.data();
    cl.edgeCount = cl.capacity = static_cast<int>(cur.size());
    vexo::FINDER_LINE fl{};
    fl.previous = &pl;
    fl.current = &cl;
    vexo::DM_ResetSegmentStore();
    vexo::DM_EDGE_PAIR pairs[vexo::kDmMaxLinePairs];
    const int n = vexo::DM_PairLineEdges(&fl, pairs);
    return std::vector<vexo::DM_EDGE_PAIR>(pairs, pairs + n);
}

// The pairing keeps the next-edge tables of a line it paired as the current one for the
// pairing where that line comes as the previous one. Lines paired in the driver's order, with
// some left out (a finder that stops pairing for a while leaves the other record holding an
// older line at the kept record), give the pairs that each pair of lines gives after a reset.
TEST_F(DmFinderTest, PairsDoNotDependOnTheTablesKeptFromTheLineBefore) {
    // Slanted blocks of 5 - 9 pixels, dark or light at random: edges that go on from line to
    // line, moving a little.
    Canvas c(400, 160, [](double x, double y) {
        uint32_t h = static_cast<uint32_t>(std::floor((x + y / 3) / 7)) * 73856093u ^
                     static_cast<uint32_t>(std::floor((y - x / 4) / 9)) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return (h >> 15) % 2 == 0;
    });
    Run(c);
    for (const bool rows : {true, false}) {
        const int lines = (rows ? c.h : c.w) / 4;
        static vexo::EDGE_ITEM edges[2][vexo::kFinderLineEdges];
        vexo::EDGE_LINE records[2]{};
        std::vector<std::vector<vexo::EDGE_ITEM>> kept(lines);
        std::vector<std::vector<vexo::DM_EDGE_PAIR>> seen(lines);
        std::vector<int> previousOf(lines, -1);
        vexo::EDGE_LINE empty{};
        vexo::FINDER_LINE fl{};
        fl.previous = &empty;
        vexo::DM_ResetSegmentStore();
        int last = -1;
        for (int j = 0, k = 0; j < lines; ++j, k ^= 1) {
            vexo::EDGE_LINE &l = records[k];
            l = vexo::EDGE_LINE{};
            l.samples = rows ? c.px.data() + static_cast<size_t>(4 * j) * c.w : c.px.data() + 4 * j;
            l.sampleCount = rows ? c.w : c.h;
            l.linePosition16 = 64 * j;
            l.direction = rows ? 1 : 0;
            l.edges = edges[k];
            l.capacity = vexo::kFinderLineEdges;
            l.ratio = 102;
            l.minStep = 6;
            if (rows) {
                vexo::Prof_RowEdges(&l);
            } else {
                vexo::Prof_ColumnEdges(&l);
            }
            kept[j].assign(l.edges, l.edges + l.edgeCount);
            fl.current = &l;
            // Lines 5m + 3 and 5m + 4 are not paired: at 5m + 5 the previous record is the
            // one whose tables were kept, filled since with another line.
            if (j % 5 != 3 && j % 5 != 4 && fl.previous->samples != nullptr) {
                vexo::DM_EDGE_PAIR pairs[vexo::kDmMaxLinePairs];
                const int n = vexo::DM_PairLineEdges(&fl, pairs);
                seen[j].assign(pairs, pairs + n);
                previousOf[j] = last;
            }
            fl.previous = &l;
            last = j;
        }
        int compared = 0;
        for (int j = 0; j < lines; ++j) {
            if (previousOf[j] < 0) continue;
            const std::vector<vexo::DM_EDGE_PAIR> pairs = PairLists(kept[previousOf[j]], kept[j]);
            const int n = static_cast<int>(pairs.size());
            ASSERT_EQ(n, static_cast<int>(seen[j].size())) << rows << " line " << j;
            for (int i = 0; i < n; ++i) {
                const vexo::DM_EDGE_PAIR &x = pairs[i], &y = seen[j][static_cast<size_t>(i)];
                ASSERT_TRUE(x.prevPos == y.prevPos && x.curPos == y.curPos && x.step == y.step && x.rising == y.rising)
                    << rows << " line " << j << " pair " << i;
            }
            compared += n > 0 ? 1 : 0;
        }
        EXPECT_GT(compared, lines / 2) << rows;
    }
}

// Plain pairing of two edge lists, as the walk defines it: each edge in position order
// offers the nearer of the other line's edges of its polarity (the last passed or the next,
// split at their midpoint; none without a next), the rescan the other neighbour where that
// fails; a pair goes in by previous position after equals, dropped when the last pair there
// is the same. Whether two edges match is asked of DM_PairLineEdges with one edge a line.
std::vector<vexo::DM_EDGE_PAIR> PlainPairs(const std::vector<vexo::EDGE_ITEM> &pv,
                                           const std::vector<vexo::EDGE_ITEM> &cv, int sampleCount, bool other) {
    auto matches = [&](const vexo::EDGE_ITEM &a, const vexo::EDGE_ITEM &b, uint16_t mark, vexo::DM_EDGE_PAIR *out) {
        const int32_t keep = g_dmFinder.otherNeighbour;
        g_dmFinder.otherNeighbour = 0;
        const std::vector<vexo::DM_EDGE_PAIR> one = PairLists({a}, {b}, sampleCount);
        g_dmFinder.otherNeighbour = keep;
        if (one.size() != 1) return false;
        *out = one[0];
        out->step = static_cast<uint16_t>(out->step | mark);
        return true;
    };
    std::vector<vexo::DM_EDGE_PAIR> out;
    auto insert = [&](const vexo::DM_EDGE_PAIR &p) {
        size_t at = out.size();
        while (at > 0 && out[at - 1].prevPos > p.prevPos) --at;
        if (at > 0 && out[at - 1].prevPos == p.prevPos && out[at - 1].curPos == p.curPos) return;
        out.insert(out.begin() + static_cast<long>(at), p);
    };
    auto falling = [](const vexo::EDGE_ITEM &e) { return (e.flags & vexo::kEdgeFalling) != 0 ? 0 : 1; };
    struct Side {
        const std::vector<vexo::EDGE_ITEM> &e;
        size_t index = 0;
        int last[2] = {-1, -1};
    } ps{pv}, cs{cv};
    // The nearer and the other neighbour in `o` of an edge of polarity pol at pos; -1 none.
    auto neighbours = [&](const Side &o, int pol, int pos, int *near, int *far) {
        int later = -1;
        for (size_t k = o.index; k < o.e.size() && later < 0; ++k)
            if (falling(o.e[k]) == pol) later = static_cast<int>(k);
        const int earlier = o.last[pol];
        *near = *far = -1;
        if (later < 0) return;
        if (earlier < 0) {
            *near = later;
            return;
        }
        const bool takeLater = (o.e[static_cast<size_t>(earlier)].position + o.e[static_cast<size_t>(later)].position) / 2 < pos;
        *near = takeLater ? later : earlier;
        *far = takeLater ? earlier : later;
    };
    while (ps.index < pv.size() && cs.index < cv.size() && out.size() < static_cast<size_t>(vexo::kDmMaxLinePairs)) {
        const bool curFirst = cv[cs.index].position < pv[ps.index].position;
        Side &me = curFirst ? cs : ps;
        Side &o = curFirst ? ps : cs;
        const vexo::EDGE_ITEM &e = me.e[me.index];
        int near = -1, far = -1;
        neighbours(o, falling(e), e.position, &near, &far);
        for (const int m : {near, other ? far : -1}) {
            if (m < 0) continue;
            const vexo::EDGE_ITEM &x = o.e[static_cast<size_t>(m)];
            vexo::DM_EDGE_PAIR p{};
            if (matches(curFirst ? x : e, curFirst ? e : x, m == near ? 0 : 0x100, &p)) {
                insert(p);
                break;
            }
        }
        me.last[falling(e)] = static_cast<int>(me.index);
        ++me.index;
    }
    return out;
}

// The walk takes the answer for an edge's nearest partner from the partner's own offer and
// leaves out the pair it inserted then: lists where most edges pair both ways, some pairs
// fail the contrast test, the rescan's other neighbours and full pair lists give the plain
// pairing's pairs, in order. Lines over 4,096 samples may repeat a position in 16 bits: with
// positions repeated there the pairs are still the plain ones.
TEST(DmPairing, PairsAreThePlainPairingsOfRandomLines) {
    vexo::Test_ResetDecoderStatics();
    std::mt19937 rng(20261216);
    int pairsSeen = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const bool longLine = trial % 10 == 9;
        const bool other = trial % 3 == 1;
        vexo::g_params.flagsWord[vexo::kSymDataMatrix] =
            vexo::kFlagEnabled | 1u | (trial % 4 == 3 ? vexo::kFlag2DLightOnDark : vexo::kFlag2DDarkOnLight);
        const int count = static_cast<int>(rng() % 200);
        // The previous line's edges; the current line moves each a little, loses or gains some.
        std::vector<vexo::EDGE_ITEM> pv, cv;
        int pos = static_cast<int>(rng() % 64);
        for (int k = 0; k < count; ++k) {
            const uint16_t level = static_cast<uint16_t>(20 + rng() % 100);
            const uint16_t step = static_cast<uint16_t>(10 + rng() % (2 * level - 10));
            const uint16_t fall = k % 2 == 0 || rng() % 8 == 0 ? vexo::kEdgeFalling : 0;
            pv.push_back({static_cast<int16_t>(longLine && rng() % 4 == 0 && !pv.empty() ? pv.back().position : pos),
                          static_cast<uint16_t>(fall | (level << 8) | step)});
            pos += 16 + static_cast<int>(rng() % 96);
        }
        for (const vexo::EDGE_ITEM &e : pv) {
            if (rng() % 10 == 0) continue;
            vexo::EDGE_ITEM c = e;
            c.position = static_cast<int16_t>(std::max<int>(c.position + static_cast<int>(rng() % 90) - 45,
                                                             cv.empty() ? 0 : cv.back().position + (longLine ? 0 : 16)));
            if (rng() % 6 == 0) c.flags = static_cast<uint16_t>((c.flags & 0xFF00) | (c.flags & 0xFF) / 3);
            if (rng() % 12 == 0) c.flags ^= vexo::kEdgeFalling;
            cv.push_back(c);
        }
        const int sampleCount = longLine ? 5000 : 4096;
        g_dmFinder.otherNeighbour = other ? 1 : 0;
        const std::vector<vexo::DM_EDGE_PAIR> want = PlainPairs(pv, cv, sampleCount, other);
        const std::vector<vexo::DM_EDGE_PAIR> pairs = PairLists(pv, cv, sampleCount);
        const int n = static_cast<int>(pairs.size());
        g_dmFinder.otherNeighbour = 0;
        ASSERT_EQ(n, static_cast<int>(want.size())) << "trial " << trial;
        for (int i = 0; i < n; ++i) {
            const vexo::DM_EDGE_PAIR &x = pairs[i], &y = want[static_cast<size_t>(i)];
            ASSERT_TRUE(x.prevPos == y.prevPos && x.curPos == y.curPos && x.step == y.step && x.rising == y.rising)
                << "trial " << trial << " pair " << i;
        }
        pairsSeen += n;
    }
    EXPECT_GT(pairsSeen, 100000);
}

// Two edges pair where their steps and ground levels agree, by the plain quotient bounds:
// steps within 8 or 128 ds / g <= 16, levels within 4 or 256 dh / g <= 8, g twice the sum of
// the halved levels (the darker ends' where light on dark alone is searched), any steps when
// g is 0. Every step difference up to 70 (none passes beyond) and the largest ones, on a
// seventh of all level pairs, both polarities.
TEST(DmPairing, EdgesPairWhereTheirStepsAndLevelsAgree) {
    vexo::Test_ResetDecoderStatics();
    std::mt19937 rng(20261218);
    int paired = 0, refused = 0;
    for (const bool lightOnDark : {false, true}) {
        vexo::g_params.flagsWord[vexo::kSymDataMatrix] =
            vexo::kFlagEnabled | 1u | (lightOnDark ? vexo::kFlag2DLightOnDark : vexo::kFlag2DDarkOnLight);
        for (int ha = 0; ha < 128; ++ha) {
            for (int hb = 0; hb < 128; ++hb) {
                if ((ha * 128 + hb) % 7 != (lightOnDark ? 3 : 0) && ha + hb != 0) continue;
                for (int ds = 0; ds <= 255; ++ds) {
                    if (ds > 70 && ds < 250 && ha + hb != 0) continue;
                    const int sa = ds + static_cast<int>(rng() % static_cast<unsigned>(256 - ds));
                    const int sb = sa - ds;
                    const bool swap = rng() % 2 == 0;
                    const int s1 = swap ? sb : sa, s2 = swap ? sa : sb;
                    const uint16_t fall = rng() % 2 == 0 ? vexo::kEdgeFalling : 0;
                    const vexo::EDGE_ITEM a{100, static_cast<uint16_t>(fall | (ha << 8) | s1)};
                    const vexo::EDGE_ITEM b{120, static_cast<uint16_t>(fall | (hb << 8) | s2)};
                    const auto level = [&](int h, int s) {
                        const int darker = std::max(2 * h - s, 0);
                        return lightOnDark ? (255 - darker) / 2 : h;
                    };
                    const int la = level(ha, s1), lb = level(hb, s2);
                    const int dh = std::abs(la - lb), g = 2 * (la + lb);
                    const bool want = g == 0 || ((ds <= 8 || 128 * ds / g <= 16) && (dh <= 4 || 256 * dh / g <= 8));
                    const bool got = PairLists({a}, {b}).size() == 1;
                    ASSERT_EQ(got, want) << lightOnDark << " levels " << ha << " " << hb << " steps " << s1 << " " << s2;
                    ++(got ? paired : refused);
                }
            }
        }
    }
    EXPECT_GT(paired, 50000);
    EXPECT_GT(refused, 50000);
}

// Two edges pair only where they lie at most 95 (1/16 pixel) apart along the line, either way:
// every distance to 400 either side, both polarities, positions on both sides of the 16-bit
// sign.
TEST(DmPairing, EdgesPairWithinTheirDistanceEitherWay) {
    vexo::Test_ResetDecoderStatics();
    vexo::g_params.flagsWord[vexo::kSymDataMatrix] = vexo::kFlagEnabled | 1u | vexo::kFlag2DDarkOnLight;
    for (const uint16_t fall : {uint16_t{0}, vexo::kEdgeFalling}) {
        for (const int base : {1000, 32000, -1000}) {
            for (int d = -400; d <= 400; ++d) {
                const uint16_t flags = static_cast<uint16_t>(fall | (60 << 8) | 40);
                const vexo::EDGE_ITEM a{static_cast<int16_t>(base), flags};
                const vexo::EDGE_ITEM b{static_cast<int16_t>(base + d), flags};
                if (base + d > 32767) continue;
                ASSERT_EQ(PairLists({a}, {b}).size() == 1, std::abs(d) <= 95) << fall << " " << base << " " << d;
            }
        }
    }
}

// A segment started from a pair takes the inclination of its displacement d (1/16 pixel over a
// line step of 4 pixels): round(16 atan(d / 64)) in degrees, with d's sign, the table's last
// entry beyond 99 either way.
TEST(DmTracking, StartedSegmentsTakeTheInclinationOfTheirDisplacement) {
    vexo::Test_ResetDecoderStatics();
    vexo::DM_ResetSegmentStore();
    const int shifts[] = {-4000, -120, -100, -99, -95, -64, -1, 0, 1, 63, 95, 99, 100, 121, 4000};
    std::vector<vexo::DM_EDGE_PAIR> pairs;
    for (size_t k = 0; k < std::size(shifts); ++k) {
        const int prev = 5000 + 200 * static_cast<int>(k);
        pairs.push_back({static_cast<uint16_t>(prev), static_cast<int16_t>(prev + shifts[k]), 40, 0, 0});
    }
    vexo::DM_TrackSegments(pairs.data(), static_cast<uint16_t>(pairs.size()), 640);
    ASSERT_EQ(g_dmFinder.windowLength, static_cast<int>(std::size(shifts)));
    for (int k = 0; k < g_dmFinder.windowLength; ++k) {
        const DM_SEGMENT &s = g_dmFinder.segments[g_dmFinder.list[g_dmFinder.windowStart + k]];
        const int d = s.x1 - s.x0;
        const double a = std::min(std::abs(d), 99);
        const int want = static_cast<int>(std::lround(16 * std::atan(a / 64) * 180 / M_PI)) * (d < 0 ? -1 : 1);
        EXPECT_EQ(s.angle, want) << "d " << d;
    }
}

// Two pairs from the segment's edge (a fork): the one nearer the segment's course extends it;
// when that is the second, the first is cancelled, else the second starts a segment of its own.
// A third pair from the same edge is not weighed and starts its own.
TEST(DmTracking, AForkExtendsTheSegmentWithThePairNearerItsCourse) {
    struct Case {
        std::vector<int16_t> next;  // current positions of the pairs from edge 1000, in order
        int16_t extendedTo;
        std::vector<int16_t> started;  // the segments started on the second line
    };
    const Case cases[] = {
        {{1010, 1040}, 1010, {1040}},
        {{1040, 1010}, 1010, {}},
        {{1040, 1010, 1005}, 1010, {1005}},
        {{1005, 1010}, 1005, {1010}},
    };
    for (const Case &c : cases) {
        vexo::Test_ResetDecoderStatics();
        vexo::DM_ResetSegmentStore();
        vexo::DM_EDGE_PAIR first{1000, 1000, 40, 0, 0};
        vexo::DM_TrackSegments(&first, 1, 0);
        ASSERT_EQ(g_dmFinder.windowLength, 1);
        std::vector<vexo::DM_EDGE_PAIR> pairs;
        for (const int16_t x : c.next) pairs.push_back({1000, x, 40, 0, 0});
        vexo::DM_TrackSegments(pairs.data(), static_cast<uint16_t>(pairs.size()), 64);
        ASSERT_EQ(g_dmFinder.windowLength, static_cast<int>(1 + c.started.size())) << c.next.size();
        const auto at = [](int k) { return g_dmFinder.segments[g_dmFinder.list[g_dmFinder.windowStart + k]]; };
        EXPECT_EQ(at(0).x1, c.extendedTo);
        EXPECT_EQ(at(0).y1, 128);
        for (size_t k = 0; k < c.started.size(); ++k) {
            EXPECT_EQ(at(static_cast<int>(k) + 1).x0, 1000);
            EXPECT_EQ(at(static_cast<int>(k) + 1).x1, c.started[k]);
        }
    }
}

// The rescan's walk offers an edge's other neighbour where the nearer one fails the contrast
// test; such a pair may only extend a segment, turning by less than 10 degrees, and starts
// none. Lines fed to the row handler as the rescan feeds them: a segment from edge 200 of the
// first pair of lines, then the edge's nearer neighbour at 195 refused (a step of 5 against
// 40), the other at 200 + d offered. d = 8 turns by 7.1 degrees and extends; d = 12 turns by
// 10.6 and ends the segment, as does a first pair of lines that gives only such a pair.
TEST(DmTracking, TheRescansOtherNeighbourPairsOnlyExtendAndTurnLittle) {
    const auto edge = [](int pos, int step) {
        return vexo::EDGE_ITEM{static_cast<int16_t>(pos), static_cast<uint16_t>(vexo::kEdgeFalling | (60 << 8) | step)};
    };
    struct Case {
        bool startFirst;  // the first pair of lines starts the segment
        int d;
        int active;  // segments active after the second pair
        int16_t x1;
    };
    const Case cases[] = {{true, 8, 1, 208}, {true, 12, 0, 0}, {false, 12, 0, 0}};
    for (const Case &c : cases) {
        vexo::Test_ResetDecoderStatics();
        vexo::g_params.flagsWord[vexo::kSymDataMatrix] = vexo::kFlagEnabled | 1u | vexo::kFlag2DDarkOnLight;
        vexo::DM_ResetSegmentStore();
        static const uint8_t kNoSamples[1] = {0};
        std::vector<vexo::EDGE_ITEM> lines[3] = {
            {edge(200, 40)},
            c.startFirst ? std::vector<vexo::EDGE_ITEM>{edge(200, 40)}
                         : std::vector<vexo::EDGE_ITEM>{edge(195, 5), edge(200 + c.d, 40)},
            {edge(195, 5), edge(200 + c.d, 40)},
        };
        vexo::EDGE_LINE records[3]{};
        for (int j = 0; j < 3; ++j) {
            records[j].samples = kNoSamples;
            records[j].sampleCount = 400;
            records[j].linePosition16 = 64 * j;
            records[j].direction = 1;
            records[j].edges = lines[j].data();
            records[j].edgeCount = records[j].capacity = static_cast<int>(lines[j].size());
        }
        g_dmFinder.otherNeighbour = 1;
        vexo::FINDER_LINE fl{};
        fl.previous = &records[0];
        fl.current = &records[1];
        vexo::DM_FinderRowLine(&fl);
        EXPECT_EQ(g_dmFinder.windowLength, c.startFirst ? 1 : 0) << c.d;
        if (c.startFirst) {
            fl.previous = &records[1];
            fl.current = &records[2];
            vexo::DM_FinderRowLine(&fl);
            ASSERT_EQ(g_dmFinder.windowLength, c.active) << c.d;
            if (c.active > 0) {
                EXPECT_EQ(g_dmFinder.segments[g_dmFinder.list[g_dmFinder.windowStart]].x1, c.x1);
            }
        }
        g_dmFinder.otherNeighbour = 0;
    }
}

// Segments placed by hand (1/16 pixel), normalised already.
DM_SEGMENT Seg(int x0, int y0, int x1, int y1, int angle) {
    DM_SEGMENT s{};
    s.x0 = static_cast<int16_t>(x0 * 16);
    s.y0 = static_cast<int16_t>(y0 * 16);
    s.x1 = static_cast<int16_t>(x1 * 16);
    s.y1 = static_cast<int16_t>(y1 * 16);
    const int64_t dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    s.lengthClass = static_cast<uint16_t>((dx * dx + dy * dy + 8192) >> 14);
    s.angle = static_cast<int16_t>(angle);
    s.contrast = 100;
    s.pairScale = 0xFFFF;
    return s;
}

void Store(const std::vector<DM_SEGMENT> &segs) {
    vexo::DM_ResetSegmentStore();
    g_dmFinder.prepared = 1;
    for (size_t k = 0; k < segs.size(); ++k) {
        g_dmFinder.segments[k] = segs[k];
        g_dmFinder.list[k] = static_cast<uint16_t>(k);
    }
    g_dmFinder.allocated = g_dmFinder.windowStart = static_cast<int>(segs.size());
}

TEST_F(DmFinderTest, ASecondLOnAUsedArmIsLimitedToAboutFourTimesTheFirstGap) {
    Store({Seg(100, 40, 100, 100, 720), Seg(100, 100, 160, 100, -720)});
    vexo::DM_PAIR p{};
    p.armA = &g_dmFinder.segments[0];
    p.armB = &g_dmFinder.segments[1];
    p.cornerX = 1600;
    p.cornerY = 1600;
    struct Case {
        uint16_t scale;
        uint32_t gap;
        int pass;
    };
    const Case cases[] = {{0xFFFF, 300, 1}, {10, 1280, 1}, {10, 1281, 0}, {2, 257, 0}};
    for (const Case &c : cases) {
        p.armA->pairScale = c.scale;
        p.gap = c.gap;
        EXPECT_EQ(vexo::DM_CheckPairArms(&p), c.pass) << c.scale << " " << c.gap;
    }
    // An arm shorter than 8 pixels fails.
    g_dmFinder.segments[0] = Seg(100, 93, 100, 100, 720);
    p.armA->pairScale = 0xFFFF;
    p.gap = 10;
    EXPECT_EQ(vexo::DM_CheckPairArms(&p), 0);
}

TEST_F(DmFinderTest, ArmsThatTouchEndToStartPairWithoutAGap) {
    // An edge tracked across a corner at 45 degrees to the scan turns there and ends where
    // the other arm's segment starts: the crossing is the end of both.
    struct Case {
        const char *what;
        DM_SEGMENT s, t;
        bool paired;
        int cornerX, cornerY;  // pixels
    };
    const Case cases[] = {
        {"second meets first", Seg(140, 60, 100, 100, 0), Seg(100, 100, 140, 140, 1440), true, 100, 100},
        {"first meets second", Seg(100, 100, 140, 140, 1440), Seg(140, 60, 100, 100, 0), true, 100, 100},
        {"both seconds", Seg(140, 60, 100, 100, 0), Seg(140, 140, 100, 100, 1440), false, 0, 0},
        {"both firsts", Seg(100, 100, 140, 60, 0), Seg(100, 100, 140, 140, 1440), false, 0, 0},
        {"crossing", Seg(160, 40, 80, 120, 0), Seg(80, 80, 160, 160, 1440), false, 0, 0},
        {"a gap of 4 px", Seg(140, 60, 104, 96, 0), Seg(104, 104, 140, 140, 1440), true, 100, 100},
    };
    for (const Case &c : cases) {
        Store({c.s, c.t});
        vexo::DM_PAIR first{}, second{};
        vexo::DM_FindPartners(&g_dmFinder.segments[0], &first, &second);
        const vexo::DM_PAIR &p = first.score != 0 ? first : second;
        EXPECT_EQ(p.score != 0, c.paired) << c.what;
        if (!c.paired || p.score == 0) continue;
        EXPECT_EQ(p.cornerX, c.cornerX * 16) << c.what;
        EXPECT_EQ(p.cornerY, c.cornerY * 16) << c.what;
        EXPECT_GT(p.gap, 0u) << c.what;
        vexo::DM_PAIR checked = p;
        EXPECT_EQ(vexo::DM_CheckPairArms(&checked), 1) << c.what;
    }
}

TEST_F(DmFinderTest, ArmBalancingStopsWithinItsBound) {
    // A ring of collinear segments joined head to tail, and a long first arm: each one
    // extends the second arm by way of the next.
    std::vector<DM_SEGMENT> segs{Seg(100, 0, 100, 400, 720)};
    for (int k = 0; k < 300; ++k) segs.push_back(Seg(100 + k, 400, 101 + k + 30, 400, -720));
    Store(segs);
    vexo::DM_PAIR p{};
    p.armA = &g_dmFinder.segments[0];
    p.armB = &g_dmFinder.segments[1];
    p.cornerX = 1600;
    p.cornerY = 400 * 16;
    p.arm1Sq = 400u * 400u * 256u;
    p.arm2Sq = 30u * 30u * 256u;
    vexo::DM_BalanceArms(&p);
    SUCCEED();
    // Two segments whose ends meet each other's starts: a ring.
    Store({Seg(100, 0, 100, 400, 720), Seg(100, 400, 140, 400, -720), Seg(140, 400, 100, 400, -720)});
    p.armA = &g_dmFinder.segments[0];
    p.armB = &g_dmFinder.segments[1];
    EXPECT_EQ(vexo::DM_BalanceArms(&p), 0);
}

TEST_F(DmFinderTest, AngleTableFollowsItsSource) {
    for (int d = 0; d < vexo::kDmAngleEntries; ++d)
        EXPECT_EQ(vexo::kDmAngleT1[d], std::lround(16 * std::atan(d / 64.0) * 180 / M_PI)) << d;
    EXPECT_EQ(vexo::DM_AngleT2(64), 720);
}

TEST_F(DmFinderTest, RoutinesNoDecodePathCalls) {
    Store({Seg(100, 40, 100, 100, 720), Seg(100, 100, 160, 100, -720), Seg(0, 0, 200, 0, 0)});
    vexo::DM_SortSegmentsByLength();
    EXPECT_NE(vexo::DM_FindLengthClass(g_dmFinder.segments[2].lengthClass), vexo::kDmNoSegment);
    EXPECT_EQ(vexo::DM_FindLengthClass(12345), vexo::kDmNoSegment);
    vexo::DM_PAIR empty{};
    EXPECT_EQ(vexo::DM_CheckScoredPair(&empty), 0);
    // The long segment crosses the square of an L at (100, 100) with arms of 60.
    vexo::DM_L_CANDIDATE l{100 * 16, 40 * 16, 160 * 16, 40 * 16, 160 * 16, 100 * 16, 100 * 16, 100 * 16, 1};
    g_dmFinder.segments[2] = Seg(130, 70, 300, 70, 0);
    EXPECT_EQ(vexo::DM_NoLongerSegmentInside(&l, 20), 0);
    g_dmFinder.segments[2] = Seg(200, 70, 300, 70, 0);
    EXPECT_EQ(vexo::DM_NoLongerSegmentInside(&l, 20), 1);
    vexo::DM_EDGE_PAIR none[1]{};
    vexo::DM_TrackIfPairs(none, 0, 0);
    EXPECT_EQ(g_dmFinder.windowLength, 0);
    vexo::DM_L_CANDIDATE all[4];
    EXPECT_LE(vexo::DM_CollectAllCandidates(all, 4), 4);
}

}  // namespace

namespace {

TEST_F(DmFinderTest, ADiagonalEdgeInTheLowerRightOfALargeFrameMerges) {
    // Merge keys of about 38,000 (1/16 pixel): they would wrap as 16-bit values.
    Canvas c(1280, 960, [](double x, double y) { return x > 1000 && x < 1260 && y < 950 && y > x - 320.3; });
    Run(c);
    EXPECT_EQ(LongDiagonals(), 1);
}

// An edge seen by both passes is one segment; a weak segment beside it (noise along the
// blurred edge, 7 against 190) is another edge and is not merged with it, whichever of the
// two comes first by key: the edge keeps its contrast and its ends, and the pairing
// (contrasts within a factor two) still pairs it. Segments of one contrast merge.
TEST_F(DmFinderTest, SegmentsOfDifferentContrastDoNotMerge) {
    struct Row {
        bool weakFirst;
        int weakContrast;
        bool merged;
    };
    for (const Row r : {Row{false, 7, false}, Row{true, 7, false}, Row{false, 60, true}, Row{true, 60, true}}) {
        vexo::Test_ResetDecoderStatics();
        vexo::DM_ResetSegmentStore();
        const DM_SEGMENT strong{.x0 = 1600, .y0 = 3200, .x1 = 3200, .y1 = 1600, .lengthClass = 0, .angle = 0,
                                .contrast = 190, .pairScale = 0, .flag = 0};
        const DM_SEGMENT weak{.x0 = 1400, .y0 = 3420, .x1 = 3000, .y1 = 1820, .lengthClass = 0, .angle = 0,
                              .contrast = static_cast<uint16_t>(r.weakContrast), .pairScale = 0, .flag = 0};
        g_dmFinder.segments[0] = r.weakFirst ? weak : strong;
        g_dmFinder.segments[1] = r.weakFirst ? strong : weak;
        g_dmFinder.list[0] = 0;
        g_dmFinder.list[1] = 1;
        g_dmFinder.allocated = 2;
        g_dmFinder.windowStart = 2;
        const uint16_t entries[2] = {0, 1};
        const int32_t keys[2] = {2400, 2410};
        vexo::DM_MergeCollinear(entries, keys, 2);
        EXPECT_EQ(g_dmFinder.list[0] == vexo::kDmNoSegment, r.merged) << r.weakFirst << " " << r.weakContrast;
        if (r.merged) continue;
        const DM_SEGMENT &s = g_dmFinder.segments[r.weakFirst ? 1 : 0];
        EXPECT_EQ(s.contrast, 190);
        EXPECT_EQ(s.x0, 1600);
        EXPECT_EQ(s.x1, 3200);
    }
}

// Segments as the tracking left them (1/16 pixel), s first in the list with the cursor after
// it, the others its candidate partners.
DM_SEGMENT Segment(int x0, int y0, int x1, int y1, int angle, int contrast, int lengthClass) {
    return DM_SEGMENT{.x0 = static_cast<int16_t>(x0), .y0 = static_cast<int16_t>(y0), .x1 = static_cast<int16_t>(x1),
                      .y1 = static_cast<int16_t>(y1), .lengthClass = static_cast<uint16_t>(lengthClass),
                      .angle = static_cast<int16_t>(angle), .contrast = static_cast<uint16_t>(contrast),
                      .pairScale = 0xFFFF, .flag = 0};
}

void InstallSegments(const std::vector<DM_SEGMENT> &segs) {
    vexo::DM_ResetSegmentStore();
    for (size_t k = 0; k < segs.size(); ++k) {
        g_dmFinder.segments[k] = segs[k];
        g_dmFinder.list[k] = static_cast<uint16_t>(k);
    }
    g_dmFinder.allocated = static_cast<int32_t>(segs.size());
    g_dmFinder.windowStart = static_cast<int32_t>(segs.size());
    g_dmFinder.windowLength = 1;  // the cursor: after the searched segment
    g_dmFinder.prepared = 1;
    g_dmFinder.slots[0].darkOnLight = 1;
    g_dmFinder.slots[1].darkOnLight = 0;
}

// The L of a light-on-dark 12 x 12 symbol turned 315 degrees (4 px a module): the bottom arm
// runs at exactly 45 degrees, and the crossing of the two arms lies a few pixels beyond both
// ends. Its place on the bottom arm is read along that arm's own axis; read on the crossing's
// larger component (one sixteenth larger by rounding) it lay before the arm, as on the first,
// and the L was refused.
TEST_F(DmFinderTest, AnArmAtExactly45DegreesPairs) {
    InstallSegments({Segment(5984, 4348, 5511, 3840, -1477, 190, 29), Segment(6496, 3886, 6048, 4334, -7, 190, 25)});
    vexo::DM_PAIR *pending = nullptr;
    vexo::DM_PAIR *p = vexo::DM_ChoosePair(&g_dmFinder.segments[0], &g_dmFinder.slots[0], &g_dmFinder.slots[1], &pending);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->partner, &g_dmFinder.segments[1]);
    EXPECT_EQ(p->darkOnLight, 0);
    EXPECT_NEAR(p->cornerX / 16.0, 375.5, 1.5);
    EXPECT_NEAR(p->cornerY / 16.0, 273.5, 1.5);
}

// The left arm of a 72 x 72 symbol at 45 degrees meets the edge inside its solid bottom side
// (a module in, turned the other way) with a smaller gap than its own bottom arm; that
// partner's arms fail the arm check (the one from the crossing is no longer than the gap),
// and it no longer takes the slot from the bottom arm.
TEST_F(DmFinderTest, APartnerTheArmCheckRefusesLeavesTheSlotToTheArm) {
    InstallSegments({Segment(2892, 3712, 5960, 7040, 1406, 189, 1251), Segment(6400, 6592, 5984, 6976, 15, 180, 19),
                     Segment(6048, 7051, 7402, 5696, 2873, 188, 224)});
    vexo::DM_PAIR *pending = nullptr;
    vexo::DM_PAIR *p = vexo::DM_ChoosePair(&g_dmFinder.segments[0], &g_dmFinder.slots[0], &g_dmFinder.slots[1], &pending);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->partner, &g_dmFinder.segments[2]);
    EXPECT_EQ(p->darkOnLight, 1);
}

// Random stores of segments near each other and roughly perpendicular (many tried
// partners, arms extended along collinear pieces), searched with the ends indexed by place
// and by looking at every segment: each segment's partner slots, then the whole search's Ls
// and the store it leaves, are the same. The gaps run up to the distance test's bound, where
// a partner that the index would leave out takes a slot. The second round puts every end on
// a 4 px lattice, so that extensions tie on distance and the earlier place must win. The
// third turns the segments every way, so that partners and extensions lie at the very edges
// of the turns that the index's direction classes let through.
TEST_F(DmFinderTest, TheEndIndexLeavesOutNoPartnerOrExtension) {
    std::mt19937 rng(7);
    std::vector<uint8_t> image(400 * 400);
    for (uint8_t &p : image) p = static_cast<uint8_t>(rng() % 256);
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (rng() % 10000) / 10000.0; };
    const auto slot = [](const vexo::DM_PAIR &p) {
        return std::vector<int64_t>{p.partner == nullptr ? -1 : p.partner - g_dmFinder.segments,
                                    p.armA == nullptr ? -1 : p.armA - g_dmFinder.segments,
                                    p.cornerX, p.cornerY, p.score, p.gap};
    };
    int partners = 0, ls = 0, moved = 0;
    for (int trial = 0; trial < 900; ++trial) {
        const bool lattice = trial >= 300 && trial < 600;
        const bool everyWay = trial >= 600;
        const auto at = [&](double v) { return lattice ? 64 * std::lround(v / 4) : std::lround(16 * v); };
        std::vector<DM_SEGMENT> segs;
        const int n = 20 + static_cast<int>(rng() % 200);
        for (int k = 0; k < n; ++k) {
            const double dir = everyWay ? uniform(-180, 180) : 90.0 * static_cast<int>(rng() % 4) + uniform(-12, 12);
            const double len = k % 3 == 0 ? uniform(9, 120) : uniform(9, 30);
            const double x0 = uniform(20, 380), y0 = uniform(20, 380);
            const double x1 = x0 + len * std::cos(dir * M_PI / 180), y1 = y0 + len * std::sin(dir * M_PI / 180);
            int angle = static_cast<int>(std::lround(16 * (dir - 45)));
            if (angle > 2880) angle -= 5760;
            const int64_t dx = lattice ? at(x1) - at(x0) : std::lround(16 * (x1 - x0));
            const int64_t dy = lattice ? at(y1) - at(y0) : std::lround(16 * (y1 - y0));
            segs.push_back(Segment(static_cast<int>(at(x0)), static_cast<int>(at(y0)), static_cast<int>(at(x1)),
                                   static_cast<int>(at(y1)), angle, 80 + static_cast<int>(rng() % 60),
                                   static_cast<int>((dx * dx + dy * dy + 8192) >> 14)));
        }
        vexo::Pix_SetImagePointer(image.data());
        vexo::Pix_SetImageSize(400, 400);
        vexo::Pix_InstallFrame(image.data(), 400, 400);
        std::vector<std::vector<int64_t>> slots[2];
        for (int indexed = 0; indexed < 2; ++indexed) {
            InstallSegments(segs);
            if (indexed != 0) vexo::DM_IndexSegmentEnds();
            for (int k = 0; k < n; ++k) {
                g_dmFinder.windowLength = k + 1;
                vexo::DM_FindPartners(&g_dmFinder.segments[k], &g_dmFinder.slots[0], &g_dmFinder.slots[1]);
                slots[indexed].push_back(slot(g_dmFinder.slots[0]));
                slots[indexed].push_back(slot(g_dmFinder.slots[1]));
                partners += indexed * ((g_dmFinder.slots[0].partner != nullptr) + (g_dmFinder.slots[1].partner != nullptr));
            }
        }
        ASSERT_EQ(slots[0], slots[1]) << "trial " << trial;
        std::vector<int64_t> outcome[2];
        for (int indexed = 0; indexed < 2; ++indexed) {
            InstallSegments(segs);
            g_dmFinder.windowLength = 0;
            if (indexed != 0) vexo::DM_IndexSegmentEnds();
            vexo::DM_L_CANDIDATE out[64];
            const int found = vexo::DM_CollectAllCandidates(out, 64);
            for (int k = 0; k < found; ++k)
                outcome[indexed].insert(outcome[indexed].end(), {out[k].cornerX, out[k].cornerY, out[k].end1X, out[k].end1Y,
                                                                 out[k].end2X, out[k].end2Y, out[k].darkOnLight});
            for (int k = 0; k < n; ++k) {
                const DM_SEGMENT &t = g_dmFinder.segments[k];
                outcome[indexed].insert(outcome[indexed].end(), {t.x0, t.y0, t.x1, t.y1, t.flag});
                moved += indexed * (t.x0 != segs[k].x0 || t.x1 != segs[k].x1 ? 1 : 0);
            }
            ls += indexed * found;
        }
        ASSERT_EQ(outcome[0], outcome[1]) << "trial " << trial;
    }
    // The stores exercise what the index must not lose.
    EXPECT_GT(partners, 3000);
    EXPECT_GT(ls, 50);
    EXPECT_GT(moved, 50);
}

TEST_F(DmFinderTest, TinyFramesFlatAndTextured) {
    for (int w = 1; w <= 16; ++w) {
        for (int h = 1; h <= 16; ++h) {
            for (int textured = 0; textured < 2; ++textured) {
                Canvas c(w, h, [&](double x, double y) {
                    return textured != 0 && ((static_cast<int>(x) * 7 + static_cast<int>(y) * 3) % 5) < 2;
                });
                Run(c);
                EXPECT_LE(g_dmFinder.allocated, vexo::kDmMaxSegments);
                EXPECT_EQ(Candidates(), 0) << w << " x " << h;
            }
        }
    }
    Canvas narrow(12, 400, [](double x, double y) { return x > 5 && static_cast<int>(y) % 40 < 20; });
    Run(narrow);
    Candidates();
    EXPECT_LE(g_dmFinder.windowStart, vexo::kDmMaxSegments);
}

}  // namespace

// A segment that ends is counted as one the rescan would extend (g_dmFinder.extendable) when
// its edge in the previous line matches the other of its two neighbours of that polarity in
// the current line (not the nearer), straight on. Random lines tracked one after another, as
// the row pass hands them on: after each line the count has grown by what a plain search of
// both lines finds for the segments that ended there, on lines under 2,048 samples (the
// pairing walk's own neighbours) and longer ones, on lines whose pairs fill the list, and on
// previous lines other than the last pairing's current one.
TEST(DmTracking, EndsCountedExtendableAsAPlainSearchOfBothLinesFinds) {
    vexo::Test_ResetDecoderStatics();
    vexo::g_params.flagsWord[vexo::kSymDataMatrix] =
        vexo::kFlagEnabled | 1u | vexo::kFlag2DDarkOnLight | vexo::kFlag2DLightOnDark;
    std::mt19937 rng(29);
    static const uint8_t kSamples[1] = {0};
    const auto falling = [](const vexo::EDGE_ITEM &e) { return (e.flags & vexo::kEdgeFalling) != 0; };
    const auto levelsAgree = [](const vexo::EDGE_ITEM &a, const vexo::EDGE_ITEM &b) {
        const int sa = a.flags & 0xFF, sb = b.flags & 0xFF, ha = (a.flags >> 8) & 0x7F, hb = (b.flags >> 8) & 0x7F;
        const int ds = std::abs(sa - sb), dh = std::abs(ha - hb), g = 2 * (ha + hb);
        return g == 0 || ((ds <= 8 || 128 * ds / g <= 16) && (dh <= 4 || 256 * dh / g <= 8));
    };
    const auto angleOf = [](int d) {
        const int t = static_cast<int>(std::lround(16 * std::atan(std::min(std::abs(d), 99) / 64.0) * 180 / M_PI));
        return d < 0 ? -t : t;
    };
    const auto wouldExtend = [&](const DM_SEGMENT &s, const std::vector<vexo::EDGE_ITEM> &pv,
                                 const std::vector<vexo::EDGE_ITEM> &cv) {
        const auto e = std::find_if(pv.begin(), pv.end(), [&](const vexo::EDGE_ITEM &x) { return x.position == s.x1; });
        if (e == pv.end()) return false;
        int earlier = -1, later = -1;
        for (int i = 0; i < static_cast<int>(cv.size()); ++i) {
            if (falling(cv[i]) != falling(*e)) continue;
            if (cv[i].position < e->position) {
                earlier = i;
            } else if (later < 0) {
                later = i;
            }
        }
        if (earlier < 0 || later < 0) return false;
        // The nearer is the later one where the midpoint lies before the edge.
        const bool laterNearer = cv[earlier].position + cv[later].position < 2 * e->position;
        const vexo::EDGE_ITEM &o = cv[laterNearer ? earlier : later];
        const int d = o.position - e->position;
        return std::abs(d) <= 95 && levelsAgree(*e, o) && std::abs(angleOf(d) - s.angle) < 160;
    };
    const auto randomFlags = [&](bool fall) {
        return static_cast<uint16_t>((fall ? vexo::kEdgeFalling : 0) | (40 + rng() % 60) << 8 | (20 + rng() % 60));
    };
    int ended = 0, counted = 0, filled = 0, twins = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const bool longLine = trial % 4 == 3;
        // About 70 to 190 edges on the short lines: some lines' pairs fill the list, and
        // segments run on beyond where the walk stopped on others.
        const int sampleCount = longLine ? 3000 : 500 + 100 * (trial % 5);
        const int top = longLine ? 32000 : 16 * sampleCount - 16;
        const int gapMax = longLine ? 200 : 120 + 40 * (trial % 3);
        vexo::DM_FinderReset(nullptr, nullptr);
        std::vector<vexo::EDGE_ITEM> lines[2];
        vexo::EDGE_LINE records[2]{};
        for (int pos = 16 + static_cast<int>(rng() % 64); pos < top; pos += 16 + static_cast<int>(rng() % gapMax))
            lines[0].push_back({static_cast<int16_t>(pos), randomFlags(rng() % 2 == 0)});
        for (int j = 1; j < 30; ++j) {
            const std::vector<vexo::EDGE_ITEM> &pv = lines[(j - 1) % 2];
            std::vector<vexo::EDGE_ITEM> &cv = lines[j % 2];
            cv.clear();
            // Edges drift along in stretches, some vanish, turn or lose contrast, new ones come.
            int drift = 0;
            for (const vexo::EDGE_ITEM &e : pv) {
                if (rng() % 8 == 0) drift = static_cast<int>(rng() % 61) - 30;
                if (rng() % 12 == 0) continue;
                vexo::EDGE_ITEM c = e;
                const int lo = cv.empty() ? 0 : cv.back().position + 16;
                const int moved = e.position + drift + static_cast<int>(rng() % 21) - 10;
                c.position = static_cast<int16_t>(std::min(top, std::max(lo, moved)));
                if (c.position < lo) continue;
                if (rng() % 15 == 0) c.flags ^= vexo::kEdgeFalling;
                if (rng() % 10 == 0) c.flags = randomFlags(falling(c));
                cv.push_back(c);
                if (rng() % 10 == 0 && c.position + 40 < top)
                    cv.push_back({static_cast<int16_t>(c.position + 16 + rng() % 24), randomFlags(rng() % 2 == 0)});
            }
            // Now and then the previous line is not the one the last pairing saw: an edge before
            // some edge is gone and a twin at its position (the other polarity) comes first, so
            // that the index its pairs carried names the second edge there; one more edge at the
            // end (a line of another count, whose tables are built anew).
            std::vector<vexo::EDGE_ITEM> &mp = lines[(j - 1) % 2];
            if (j >= 2 && mp.size() > 4 && rng() % 5 == 0) {
                const size_t t = 2 + rng() % (mp.size() - 2);
                vexo::EDGE_ITEM twin = mp[t];
                twin.flags ^= vexo::kEdgeFalling;
                mp.erase(mp.begin() + static_cast<long>(rng() % t));
                mp.insert(mp.begin() + static_cast<long>(t - 1), twin);
                mp.push_back(mp.back());
                ++twins;
            }
            for (int k = 0; k < 2; ++k) {
                vexo::EDGE_LINE &l = records[(j - 1 + k) % 2];
                l = vexo::EDGE_LINE{};
                l.samples = kSamples;
                l.sampleCount = sampleCount;
                l.linePosition16 = 64 * (j - 1 + k);
                l.direction = 1;
                l.edges = lines[(j - 1 + k) % 2].data();
                l.edgeCount = l.capacity = static_cast<int>(lines[(j - 1 + k) % 2].size());
            }
            vexo::FINDER_LINE fl{};
            fl.previous = &records[(j - 1) % 2];
            fl.current = &records[j % 2];
            std::vector<std::pair<uint16_t, DM_SEGMENT>> active;
            for (int k = 0; k < g_dmFinder.windowLength; ++k) {
                const uint16_t id = g_dmFinder.list[g_dmFinder.windowStart + k];
                active.emplace_back(id, g_dmFinder.segments[id]);
            }
            const int before = g_dmFinder.extendable;
            vexo::DM_FinderRowLine(&fl);
            // Still active with its first point: extended (a segment started here on a freed
            // id begins on the previous line, after every active one's first point).
            int want = 0;
            for (const auto &[id, s] : active) {
                bool stays = false;
                for (int k = 0; k < g_dmFinder.windowLength; ++k) {
                    const uint16_t at = g_dmFinder.list[g_dmFinder.windowStart + k];
                    stays = stays || (at == id && g_dmFinder.segments[id].y0 == s.y0);
                }
                if (stays) continue;
                ++ended;
                if (s.y1 - s.y0 > 64 && wouldExtend(s, pv, cv)) ++want;
            }
            ASSERT_EQ(g_dmFinder.extendable - before, want) << "trial " << trial << " line " << j;
            counted += want;
            vexo::DM_EDGE_PAIR pairs[vexo::kDmMaxLinePairs];
            filled += vexo::DM_PairLineEdges(&fl, pairs) == vexo::kDmMaxLinePairs ? 1 : 0;
        }
    }
    EXPECT_GT(ended, 20000);
    EXPECT_GT(counted, 1000);
    EXPECT_GT(filled, 100);
    EXPECT_GT(twins, 500);
}

// The texture test with every sample's own frame test, as it was written before it tested
// only the grid's four corners.
static int PlainTexture(const vexo::DM_PAIR &p, const std::vector<uint8_t> &px, int w, int h) {
    const int64_t xx = p.cornerX, xy = p.cornerY;
    const int64_t ux = p.armA->x0 - xx, uy = p.armA->y0 - xy, wx = p.armB->x1 - xx, wy = p.armB->y1 - xy;
    int s[8][8];
    int sum = 0, lo = 255, hi = 0;
    for (int l = 0; l < 8; ++l) {
        for (int k = 0; k < 8; ++k) {
            const int64_t x = (xx * 16 + (1 + 2 * k) * ux + (1 + 2 * l) * wx + 128) >> 8;
            const int64_t y = (xy * 16 + (1 + 2 * k) * uy + (1 + 2 * l) * wy + 128) >> 8;
            if (x < 0 || y < 0 || x >= w || y >= h) return 0;
            s[l][k] = px[static_cast<size_t>(y * w + x)];
            sum += s[l][k];
            lo = std::min(lo, s[l][k]);
            hi = std::max(hi, s[l][k]);
        }
    }
    const int mean = (sum + 32) >> 6, range = hi - lo;
    int total = 0, below = 0;
    for (int a = 0; a < 8; ++a) {
        int along = 0, across = 0;
        for (int b = 0; b + 1 < 8; ++b) {
            along += std::abs(s[a][b + 1] - s[a][b]);
            across += std::abs(s[b + 1][a] - s[b][a]);
        }
        total += along + across;
        below += (along < range ? 1 : 0) + (across < range ? 1 : 0);
    }
    return total >= 13 * mean && below <= 4 ? 1 : 0;
}

TEST(DmTexture, TheTextureTestAnswersAsOneThatTestsEverySampleOnTheFrame) {
    vexo::Test_ResetDecoderStatics();
    const int w = 61, h = 47;
    std::mt19937 rng(5);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (auto &v : px) v = static_cast<uint8_t>(rng() % 256);
    vexo::Pix_SetImagePointer(px.data());
    vexo::Pix_SetImageSize(w, h);
    std::uniform_int_distribution<int> at(-16 * 12, 16 * (w + 12)), arm(-16 * 70, 16 * 70);
    DM_SEGMENT a{}, b{};
    vexo::DM_PAIR p{};
    p.armA = &a;
    p.armB = &b;
    int passed = 0, refused = 0, off = 0;
    for (int n = 0; n < 200000; ++n) {
        p.cornerX = at(rng);
        p.cornerY = at(rng) * h / w;
        // Short arms keep the grid on the frame often enough for both answers.
        const int scale = n % 3 == 0 ? 1 : 4;
        a.x0 = static_cast<int16_t>(p.cornerX + arm(rng) / scale);
        a.y0 = static_cast<int16_t>(p.cornerY + arm(rng) / scale);
        b.x1 = static_cast<int16_t>(p.cornerX + arm(rng) / scale);
        b.y1 = static_cast<int16_t>(p.cornerY + arm(rng) / scale);
        const int want = PlainTexture(p, px, w, h);
        ASSERT_EQ(vexo::DM_CheckTexture(&p), want) << n;
        (want != 0 ? passed : refused) += 1;
        bool inside = true;
        for (int c = 0; c < 4; ++c) {
            const int k = c & 1 ? 7 : 0, l = c & 2 ? 7 : 0;
            const int64_t x = (p.cornerX * 16LL + (1 + 2 * k) * (a.x0 - p.cornerX) + (1 + 2 * l) * (b.x1 - p.cornerX) + 128) >> 8;
            const int64_t y = (p.cornerY * 16LL + (1 + 2 * k) * (a.y0 - p.cornerY) + (1 + 2 * l) * (b.y1 - p.cornerY) + 128) >> 8;
            inside = inside && x >= 0 && y >= 0 && x < w && y < h;
        }
        off += inside ? 0 : 1;
    }
    EXPECT_GT(passed, 1000);
    EXPECT_GT(refused - off, 1000);
    EXPECT_GT(off, 10000);
}
