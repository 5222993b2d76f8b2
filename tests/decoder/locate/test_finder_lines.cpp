// Lines handed to the finders outside the region passes: the row and column line-handler
// runners, the column job and the line set, with the recording fake table.
#include <gtest/gtest.h>

#include <vector>

#include "locate/finder.h"
#include "test_finder_fake.h"
#include "test_finder_support.h"

namespace {

using finder_test::g_recorder;
using finder_test::kFakeTable;
using vexo::EDGE_ITEM;
using vexo::EDGE_LINE;
using vexo::FINDER_LINE;

// Checks the entry points that hand lines to finders without a region scan: runners for one
// prepared line, jobs that build lines from a box, and sets of lines whose edges already exist.
// The fake table logs what arrives, and the tests compare it with values worked out from frame and
// job. Rows and columns mirror each other, so several tests loop over both directions with the
// axes swapped. Refusals show as an empty log, which needs a fresh recorder beforehand. The last
// test covers callback records and needs neither frame nor fixture.
class FinderLinesTest : public finder_test::FinderTest {
protected:
    void SetUp() override {
        FinderTest::SetUp();
        g_recorder = finder_test::Recorder{};
    }
};

// Leaves the other fields zero, since the runners decide by direction. For a direction of -1 the
// test passes a null pointer instead of the record.
EDGE_LINE Record(int direction, const uint8_t *samples = nullptr) {
    EDGE_LINE r{};
    r.direction = direction;
    r.samples = samples;
    return r;
}

// Which records each runner accepts, and which entries it then calls.
TEST_F(FinderLinesTest, LineHandlersRunOnlyForRecordsOfTheirPass) {
    struct Row {
        int rows;               // 1: the row runner
        int current, previous;  // directions; -1: record missing
        int called;             // handlers called (of three, entry 1 not wanting)
    };
    // A previous record may be absent, as on the first line of a pass, but one of the other
    // direction stops the call: current 1 with previous 0 reaches nobody. Two is the most that can
    // be called because entry 1 is switched off.
    static constexpr Row kRows[] = {
        {1, 1, 1, 2},  {1, 1, -1, 2}, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, -1, 1, 0},
        {0, 0, 0, 2},  {0, 0, -1, 2}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, -1, -1, 0},
    };
    for (const Row &r : kRows) {
        g_recorder = finder_test::Recorder{};
        g_recorder.wantsRows[1] = 0;
        g_recorder.wantsColumns[1] = 0;
        EDGE_LINE cur = Record(r.current);
        EDGE_LINE prev = Record(r.previous);
        FINDER_LINE line{};
        line.current = r.current < 0 ? nullptr : &cur;
        line.previous = r.previous < 0 ? nullptr : &prev;
        const int called = r.rows != 0 ? vexo::Loc_RunRowLineHandlers(&line, kFakeTable, 3)
                                       : vexo::Loc_RunColumnLineHandlers(&line, kFakeTable, 3);
        EXPECT_EQ(called, r.called) << r.rows << " " << r.current << " " << r.previous;
        const char kind = r.rows != 0 ? 'r' : 'c';
        EXPECT_EQ(g_recorder.Count(0, kind) + g_recorder.Count(2, kind), r.called);
        EXPECT_EQ(g_recorder.Count(1, kind), 0);
        EXPECT_EQ(g_recorder.Count(0, r.rows != 0 ? 'c' : 'r'), 0);
    }
    FINDER_LINE line{};
    EDGE_LINE cur = Record(1);
    line.current = &cur;
    // A null line, a null table and a count of 0 are each answered with 0 calls. The count also
    // bounds the walk: with 1, entry 2 is not reached although it wants rows.
    EXPECT_EQ(vexo::Loc_RunRowLineHandlers(nullptr, kFakeTable, 3), 0);
    EXPECT_EQ(vexo::Loc_RunRowLineHandlers(&line, nullptr, 3), 0);
    EXPECT_EQ(vexo::Loc_RunRowLineHandlers(&line, kFakeTable, 0), 0);
    EXPECT_EQ(vexo::Loc_RunRowLineHandlers(&line, kFakeTable, 1), 1);  // only the first entry
}

// The job passes over a frame of bars across their lines: columns (rows) left (top) +
// step / 2, then every step while below right (bottom); each edge list built on the job's
// box and handed with its samples widened to the whole line, to the pass's handlers only,
// both records taking turns. Three bars give two edges each.
TEST_F(FinderLinesTest, JobPassesHandTheirLinesWithBothRecords) {
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "rows" : "columns");
        g_recorder = finder_test::Recorder{};
        finder_test::Grey g(rows ? 48 : 64, rows ? 64 : 48);
        if (rows) {
            // The bars start at 10, 16 and 22 and are 2 wide, so along the line they lie wholly
            // inside the box, which spans 2 to 40.
            g.VerticalBars(10, 3, 2, 6, 0, 64);
        } else {
            g.HorizontalBars(10, 3, 2, 6, 0, 64);
        }
        Install(g);
        // The filling of 7 makes the clearing visible. The last item lies beyond what either
        // record can use, 750 + 512 = 1262, so a 0 there shows that more than the used part is
        // cleared.
        std::vector<EDGE_ITEM> edges(1500, EDGE_ITEM{7, 7});
        // Left and top swap with the direction, so that the first line is 4 + 10 / 2 = 9 and each
        // line runs from 2 in both cases. The next would be 49, past the bound of 40.
        vexo::COLUMN_JOB job{rows ? 2 : 4, rows ? 4 : 2, 40, 40, 102, 6, edges.data(), 1500, kFakeTable, 3, 10, 0};
        (rows ? g_recorder.wantsRows : g_recorder.wantsColumns)[2] = 0;
        if (rows) {
            vexo::Loc_ScanRowsWithFinders(&job);
        } else {
            vexo::Loc_RunColumnJob(&job);
        }
        const char kind = rows ? 'r' : 'c';
        EXPECT_EQ(g_recorder.Positions(0, kind), (std::vector<int>{9, 19, 29, 39}));
        EXPECT_EQ(g_recorder.Count(1, kind), 4);
        EXPECT_EQ(g_recorder.Count(2, kind), 0);
        EXPECT_EQ(g_recorder.Count(0, rows ? 'c' : 'r'), 0);
        std::vector<finder_test::Call> calls;
        for (const auto &c : g_recorder.calls)
            if (c.entry == 0) calls.push_back(c);
        ASSERT_EQ(calls.size(), 4u);
        for (size_t k = 0; k < calls.size(); ++k) {
            const auto &c = calls[k];
            const int at = 9 + 10 * static_cast<int>(k);
            EXPECT_EQ(c.direction, rows ? 1 : 0);
            EXPECT_EQ(c.samples, g.pixels.data() + (rows ? at * g.width : at));
            // The samples begin at the first pixel of the frame line, while the base still names
            // the start of the box, 2. A handler must not take the base for the position of the
            // first sample.
            EXPECT_EQ(c.sampleCount, rows ? g.width : g.height);
            // The limit depends on the direction: a row gets the last row of the frame, 64 - 1 =
            // 63, a column gets the frame height, 48.
            EXPECT_EQ(c.limit, rows ? g.height - 1 : g.height);
            EXPECT_EQ(c.base, 2 * 16);
            EXPECT_EQ(c.ratio, 102);
            EXPECT_EQ(c.minStep, 6);
            EXPECT_EQ(c.edgeCount, 6) << "three bars, two edges each, within the job's box";
            // Record A then B: capacity/2 and the rest, at most 512 each.
            EXPECT_EQ(c.edges, edges.data() + (k % 2 == 0 ? 0 : 750));
            // Each record has 1500 / 2 = 750 items to itself, but its capacity is cut to 512.
            EXPECT_EQ(c.capacity, 512);
            if (k == 0) {
                EXPECT_EQ(c.previousSamples, nullptr);
            } else {
                EXPECT_EQ(c.previousLinePosition, at - 10);
            }
        }
        // The job's storage was cleared before use.
        EXPECT_EQ(edges[1499].position, 0);
    }
}

// An odd total leaves the extra item to the second record: 9 / 2 = 4 for the first and 9 - 4 = 5
// for the second, which starts at item 4. A step of 16 over 32 columns gives lines at 8 and 24,
// one for each record.
TEST_F(FinderLinesTest, ColumnJobCapacitySplitsBetweenTheRecords) {
    finder_test::Grey g(32, 32);
    Install(g);
    std::vector<EDGE_ITEM> edges(9);
    vexo::COLUMN_JOB job{0, 0, 32, 32, 102, 6, edges.data(), 9, kFakeTable, 1, 16, 0};
    vexo::Loc_RunColumnJob(&job);
    ASSERT_EQ(g_recorder.Count(0, 'c'), 2);
    EXPECT_EQ(g_recorder.calls[0].capacity, 4);
    EXPECT_EQ(g_recorder.calls[1].capacity, 5);
    EXPECT_EQ(g_recorder.calls[1].edges, edges.data() + 4);
}

// Each case spoils one field of an otherwise valid job, so an empty log can be put down to that
// field. A bound of 33 is one past the frame, whereas 32 is allowed because right and bottom are
// exclusive.
TEST_F(FinderLinesTest, ColumnJobGuards) {
    finder_test::Grey g(32, 32);
    Install(g);
    std::vector<EDGE_ITEM> edges(64);
    const vexo::COLUMN_JOB good{0, 0, 32, 32, 102, 6, edges.data(), 64, kFakeTable, 3, 8, 0};
    struct Row {
        const char *what;
        void (*spoil)(vexo::COLUMN_JOB &);
    };
    static const Row kRows[] = {
        {"busy", [](vexo::COLUMN_JOB &j) { j.busy = 1; }},
        {"no edges", [](vexo::COLUMN_JOB &j) { j.edges = nullptr; }},
        {"no table", [](vexo::COLUMN_JOB &j) { j.table = nullptr; }},
        {"count 0", [](vexo::COLUMN_JOB &j) { j.count = 0; }},
        {"right beyond the frame", [](vexo::COLUMN_JOB &j) { j.right = 33; }},
        {"bottom beyond the frame", [](vexo::COLUMN_JOB &j) { j.bottom = 33; }},
        {"step 0", [](vexo::COLUMN_JOB &j) { j.step = 0; }},
        {"left negative", [](vexo::COLUMN_JOB &j) { j.left = -4; }},
        {"top negative", [](vexo::COLUMN_JOB &j) { j.top = -1; }},
        {"left at right", [](vexo::COLUMN_JOB &j) { j.left = 32; }},
        {"top at bottom", [](vexo::COLUMN_JOB &j) { j.top = 32; }},
    };
    for (const Row &r : kRows) {
        g_recorder = finder_test::Recorder{};
        vexo::COLUMN_JOB job = good;
        r.spoil(job);
        vexo::Loc_RunColumnJob(&job);
        EXPECT_TRUE(g_recorder.calls.empty()) << r.what;
    }
    g_recorder = finder_test::Recorder{};
    g_recorder.wantsColumns[0] = g_recorder.wantsColumns[1] = g_recorder.wantsColumns[2] = 0;
    vexo::COLUMN_JOB job = good;
    vexo::Loc_RunColumnJob(&job);
    EXPECT_TRUE(g_recorder.calls.empty()) << "no entry wants columns";
    vexo::Loc_RunColumnJob(nullptr);
    g_recorder = finder_test::Recorder{};
    // The unspoiled job is the counter-check: its columns 4, 12, 20 and 28 reach entry 0, so the
    // silence above was not due to the frame, the table or the storage.
    job = good;
    vexo::Loc_RunColumnJob(&job);
    EXPECT_EQ(g_recorder.Count(0, 'c'), 4);
}

// Owns the arrays that a LINE_SET only points to. It must outlive the use of its set and should
// not be copied, because the set in the copy would still point into the vectors of the original.
struct LineSetData {
    std::vector<std::vector<EDGE_ITEM>> storage;
    std::vector<EDGE_ITEM *> edges;
    std::vector<int32_t> rising, falling, positions;
    vexo::LINE_SET set{};

    LineSetData(const std::vector<int32_t> &pos, const std::vector<int32_t> &r, const std::vector<int32_t> &f)
        : rising(r), falling(f), positions(pos) {
        // 600 items for each line exceed the largest total the set accepts, 512, so an accepted
        // count stays inside the storage.
        for (size_t k = 0; k < pos.size(); ++k) storage.emplace_back(600, EDGE_ITEM{static_cast<int16_t>(k), 1});
        // The pointers are collected only after storage has its full size.
        for (auto &s : storage) edges.push_back(s.data());
        set = {1, static_cast<int32_t>(pos.size()), edges.data(), rising.data(), falling.data(), positions.data()};
    }
};

// The edges are ready made, so no threshold is applied to them: ratio and minStep arrive as 1, and
// the capacity is just the edge count, 2 + 1 = 3 for the first line. The same positions serve as
// rows in one round and as columns in the other.
TEST_F(FinderLinesTest, LineSetHandsEachLineInItsDirection) {
    finder_test::Grey g(40, 30);
    Install(g);
    for (int rows : {1, 0}) {
        g_recorder = finder_test::Recorder{};
        LineSetData d({3, 7, 12}, {2, 0, 5}, {1, 4, 5});
        vexo::Loc_RunLineSet(rows, &d.set, kFakeTable, 3);
        const char kind = rows != 0 ? 'r' : 'c';
        EXPECT_EQ(g_recorder.Positions(0, kind), (std::vector<int>{3, 7, 12}));
        EXPECT_EQ(g_recorder.Count(0, rows != 0 ? 'c' : 'r'), 0);
        std::vector<finder_test::Call> calls;
        for (const auto &c : g_recorder.calls)
            if (c.entry == 0) calls.push_back(c);
        ASSERT_EQ(calls.size(), 3u);
        for (size_t j = 0; j < 3; ++j) {
            const auto &c = calls[j];
            const int pos = d.positions[j];
            EXPECT_EQ(c.direction, rows);
            EXPECT_EQ(c.edges, d.edges[j]);
            EXPECT_EQ(c.edgeCount, d.rising[j] + d.falling[j]);
            EXPECT_EQ(c.capacity, d.rising[j] + d.falling[j]);
            EXPECT_EQ(c.ratio, 1);
            EXPECT_EQ(c.minStep, 1);
            // The frame height in both directions; the row job, by contrast, hands out the height
            // less one.
            EXPECT_EQ(c.limit, 30);
            EXPECT_EQ(c.samples, rows != 0 ? g.pixels.data() + pos * 40 : g.pixels.data() + pos);
            EXPECT_EQ(c.sampleCount, rows != 0 ? 40 : 30);
            if (j > 0) {
                EXPECT_EQ(c.previousLinePosition, d.positions[j - 1]);
            }
        }
    }
}

TEST_F(FinderLinesTest, LineSetGuardsAndSkippedLines) {
    finder_test::Grey g(40, 30);
    Install(g);
    // Lines outside the frame, without edges, or with impossible counts are skipped.
    {
        // Row -1 lies above the frame and row 30 just below it; row 5 loses its edge pointer in
        // the next statement. Rows 6 and 7 have a negative count, and row 8 has 300 + 213 = 513
        // edges, one too many. Row 9 passes with exactly 256 + 256 = 512, and 29 is the last row
        // of the frame.
        LineSetData d({-1, 30, 5, 6, 7, 8, 9, 29}, {1, 1, 1, -1, 1, 300, 256, 1}, {1, 1, 1, 1, -1, 213, 256, 1});
        d.edges[2] = nullptr;
        vexo::Loc_RunLineSet(1, &d.set, kFakeTable, 3);
        EXPECT_EQ(g_recorder.Positions(0, 'r'), (std::vector<int>{9, 29}));
    }
    {
        g_recorder = finder_test::Recorder{};
        // For columns the width is the bound, so 39 is still accepted and 40 is not, although both
        // would be out of range as rows.
        LineSetData d({39, 40}, {1, 1}, {1, 1});
        vexo::Loc_RunLineSet(0, &d.set, kFakeTable, 3);
        EXPECT_EQ(g_recorder.Positions(0, 'c'), (std::vector<int>{39}));
    }
    struct Row {
        const char *what;
        void (*spoil)(vexo::LINE_SET &);
    };
    static const Row kRows[] = {
        {"inactive", [](vexo::LINE_SET &s) { s.active = 0; }},
        {"no lines", [](vexo::LINE_SET &s) { s.lineCount = 0; }},
        {"no edges", [](vexo::LINE_SET &s) { s.edges = nullptr; }},
        {"no rising counts", [](vexo::LINE_SET &s) { s.risingCounts = nullptr; }},
        {"no falling counts", [](vexo::LINE_SET &s) { s.fallingCounts = nullptr; }},
        {"no positions", [](vexo::LINE_SET &s) { s.positions = nullptr; }},
    };
    for (const Row &r : kRows) {
        g_recorder = finder_test::Recorder{};
        // Built anew for each case, since spoiling changes the set and must not reach the next
        // one.
        LineSetData d({3}, {1}, {1});
        r.spoil(d.set);
        vexo::Loc_RunLineSet(1, &d.set, kFakeTable, 3);
        EXPECT_TRUE(g_recorder.calls.empty()) << r.what;
    }
    g_recorder = finder_test::Recorder{};
    LineSetData d({3}, {1}, {1});
    vexo::Loc_RunLineSet(1, nullptr, kFakeTable, 3);
    vexo::Loc_RunLineSet(1, &d.set, nullptr, 3);
    vexo::Loc_RunLineSet(1, &d.set, kFakeTable, 0);
    // The set, table and count are valid in the call that follows, so only the wants answers can
    // stop it.
    g_recorder.wantsRows[0] = g_recorder.wantsRows[1] = g_recorder.wantsRows[2] = 0;
    vexo::Loc_RunLineSet(1, &d.set, kFakeTable, 3);
    EXPECT_EQ(g_recorder.Count(0, 'r') + g_recorder.Count(1, 'r') + g_recorder.Count(2, 'r'), 0);
}


// The row scan refuses what the column job refuses, with rows for columns.
TEST_F(FinderLinesTest, RowScanGuards) {
    finder_test::Grey g(48, 64);
    Install(g);
    std::vector<EDGE_ITEM> edges(1500);
    vexo::COLUMN_JOB job{2, 4, 40, 40, 102, 6, edges.data(), 1500, kFakeTable, 3, 10, 1};
    vexo::Loc_ScanRowsWithFinders(&job);  // busy
    job = {2, 4, 40, 65, 102, 6, edges.data(), 1500, kFakeTable, 3, 10, 0};
    vexo::Loc_ScanRowsWithFinders(&job);  // bottom beyond the frame
    vexo::Loc_ScanRowsWithFinders(nullptr);
    g_recorder.wantsRows[0] = g_recorder.wantsRows[1] = g_recorder.wantsRows[2] = 0;
    // Brings the box back inside the frame, which leaves the wants answers as the one reason for
    // the last run to stay silent.
    job.bottom = 40;
    vexo::Loc_ScanRowsWithFinders(&job);  // no entry wants rows
    EXPECT_TRUE(g_recorder.calls.empty());
}

// The record callbacks run in array order, empty ones skipped; moving a record to the front
// keeps the order of the others.
vexo::LOC_CALLBACK_RECORD *g_seen[8];
// See appends without checking the bound of g_seen, so the counter must go back to 0 before a run,
// and a run may make at most 8 calls.
int g_seenCount = 0;
void See(vexo::LOC_CALLBACK_RECORD *r) { g_seen[g_seenCount++] = r; }

TEST(LocRecords, CallbacksRunInOrderAndARecordMovesToTheFront) {
    vexo::LOC_CALLBACK_RECORD r[4]{};
    for (int k = 0; k < 4; ++k) {
        r[k].callback = k == 2 ? nullptr : See;
        r[k].data[0] = static_cast<uint8_t>(k);
    }
    g_seenCount = 0;
    // The result counts the callbacks that ran, not the records: record 2 has none, so four
    // records give 3.
    EXPECT_EQ(vexo::Loc_RunRecordCallbacks(r, 4), 3);
    ASSERT_EQ(g_seenCount, 3);
    EXPECT_EQ(g_seen[0], &r[0]);
    EXPECT_EQ(g_seen[1], &r[1]);
    EXPECT_EQ(g_seen[2], &r[3]);
    EXPECT_EQ(vexo::Loc_RunRecordCallbacks(nullptr, 4), 0);
    EXPECT_EQ(vexo::Loc_RunRecordCallbacks(r, 0), 0);

    struct Case {
        int index;
        int moved;
        uint8_t order[4];
    };
    // Moving record 2 shifts 0 and 1 back by one and leaves 3 in place: 2, 0, 1, 3. Index 0 is
    // reported as moved although the order stays the same, while 4 and -1 lie outside the array
    // and change nothing.
    const Case cases[] = {{2, 1, {2, 0, 1, 3}}, {0, 1, {0, 1, 2, 3}}, {3, 1, {3, 0, 1, 2}},
                          {4, 0, {0, 1, 2, 3}}, {-1, 0, {0, 1, 2, 3}}};
    for (const Case &c : cases) {
        vexo::LOC_CALLBACK_RECORD a[4]{};
        for (int k = 0; k < 4; ++k) a[k].data[0] = static_cast<uint8_t>(k);
        EXPECT_EQ(vexo::Loc_MoveRecordToFront(a, 4, c.index), c.moved) << c.index;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k].data[0], c.order[k]) << c.index << " at " << k;
    }
    EXPECT_EQ(vexo::Loc_MoveRecordToFront(nullptr, 4, 1), 0);
}

}  // namespace
