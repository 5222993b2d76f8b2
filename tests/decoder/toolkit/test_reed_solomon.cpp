// Reed-Solomon decoding: field tables and selection, the four block routines against an
// encoder of the test's own, the erasure and error limits, and the guards on counts and
// values that come from decoded data.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decoder_test.h"
#include "toolkit/reed_solomon.h"

namespace {

using vexo::g_rsField;
using vexo::kRsFields;
using vexo_test::DecoderTest;
using Block = std::vector<int32_t>;

// ---------------------------------------------------------------------------------------
// Reference arithmetic, independent of the decoder: products by shift and add reduced by the
// polynomial (or modulo 929); the log tables here are derived from those products.
struct RefField {
    // q is the order of the multiplicative group, size - 1, so exponents are taken modulo q and
    // element values modulo nothing but the field itself. For GF(16) size is 16 and q is 15.
    int size = 0, poly = 0, q = 0;
    // Set for size 929 alone. It switches addition, subtraction and SlowMul from XOR arithmetic to
    // arithmetic modulo 929.
    bool prime = false;
    // exp[j] is the generator to the power j for j in 0 .. q - 1. log is its inverse and holds -1
    // for 0, which has no logarithm.
    std::vector<int> exp, log;

    RefField() = default;
    // Walks the powers of the generator with SlowMul, so a wrong table here could only come from
    // SlowMul or from a generator that does not reach every element. The initializer list relies
    // on the declaration order: size, poly, q, prime, then the tables.
    RefField(int s, int p) : size(s), poly(p), q(s - 1), prime(s == 929), exp(s), log(s, -1) {
        int v = 1;
        for (int j = 0; j < q; ++j) {
            exp[j] = v;
            log[v] = j;
            v = SlowMul(v, Generator());
        }
    }
    int Generator() const { return prime ? 3 : 2; }
    // Multiplies without tables. In the binary case a is doubled each round and reduced as soon as
    // the bit worth `size` appears, so it stays below size. In GF(16) with polynomial 0x13, 8 * 2
    // doubles 8 to 16, which becomes 16 ^ 19 = 3, and 3 is the product.
    int SlowMul(int a, int b) const {
        if (prime) return static_cast<int>(static_cast<int64_t>(a) * b % 929);
        int r = 0;
        while (b != 0) {
            if ((b & 1) != 0) r ^= a;
            b >>= 1;
            a <<= 1;
            if ((a & size) != 0) a ^= poly;
        }
        return r;
    }
    // Zero must be caught first because log[0] is -1 and would pick an unrelated power.
    int Mul(int a, int b) const { return a == 0 || b == 0 ? 0 : exp[(log[a] + log[b]) % q]; }
    // Needs a != 0. The outer modulo covers a = 1, whose log is 0: q % q gives exponent 0 and so 1
    // again.
    int Inv(int a) const { return exp[(q - log[a]) % q]; }
    int Add(int a, int b) const { return prime ? (a + b) % 929 : a ^ b; }
    int Sub(int a, int b) const { return prime ? (a - b + 929) % 929 : a ^ b; }
    // Accepts exponents of either sign and beyond the period: C++ gives a negative remainder for a
    // negative e, and the added q brings it back into range. Alpha(-1) is exp[q - 1].
    int Alpha(int64_t e) const { return exp[static_cast<size_t>(((e % q) + q) % q)]; }
};

// Builds all reference fields on first use, in the order of kRsFields, so one index names the same
// field in both. The vector is not changed afterwards, which keeps the returned references valid
// for the whole run.
const RefField &Ref(int index) {
    static std::vector<RefField> fields = [] {
        std::vector<RefField> v;
        for (const auto &e : kRsFields) v.emplace_back(e.size, e.polynomial);
        return v;
    }();
    return fields[static_cast<size_t>(index)];
}

// The four routines and their conventions.
enum class Kind { General, Qr, Erasures, Prime };

// The names also form part of the parameterised test names through SweepName, so they must stay
// free of spaces and punctuation and differ from each other.
const char *KindName(Kind k) {
    switch (k) {
        case Kind::General: return "DecodeBlock";
        case Kind::Qr: return "DecodeBlockQr";
        case Kind::Erasures: return "DecodeBlockErasures";
        case Kind::Prime: return "DecodeBlock929";
    }
    return "?";
}

// The QR routine's generator polynomial has roots alpha^0 .. alpha^(N-1); the others start at
// alpha^1.
int FirstRoot(Kind k) { return k == Kind::Qr ? 0 : 1; }
// A QR block keeps the coefficient of x^0 at index 0. The reference code works with the highest
// degree first, so QR blocks are reversed on the way in and out.
bool LowFirst(Kind k) { return k == Kind::Qr; }
// For these two routines a value outside the field marks a known bad position. The plain routine
// merely zeroes such a value, and the QR routine refuses the block.
bool HasErasures(Kind k) { return k == Kind::Erasures || k == Kind::Prime; }

// Systematic encoder: data followed by the remainder of data(x) x^N divided by the generator
// with roots alpha^first .. alpha^(first+N-1), negated; highest degree first.
Block RefEncode(const RefField &F, const Block &data, int N, int first) {
    // gen holds the generator polynomial, highest degree first, and is multiplied by (x - alpha^j)
    // in each round. In GF(16) with roots 2 and 4 it goes from (1) to (1, 2) to (1, 6, 8).
    std::vector<int> gen{1};
    for (int j = first; j < first + N; ++j) {
        const int r = F.Alpha(j);
        std::vector<int> next(gen.size() + 1, 0);
        for (size_t i = 0; i < next.size(); ++i) {
            const int a = i < gen.size() ? gen[i] : 0;
            const int b = i >= 1 ? F.Mul(r, gen[i - 1]) : 0;
            // a is the old polynomial times x and b is the old polynomial times the root, so their
            // difference is the product with (x - r).
            next[i] = F.Sub(a, b);
        }
        gen = next;
    }
    std::vector<int> buf(data.begin(), data.end());
    buf.resize(data.size() + static_cast<size_t>(N), 0);
    // Long division in place. gen[0] is always 1, so each leading value is itself the quotient
    // digit. The leading cells are not cleared, because only the last N cells, the remainder, are
    // read afterwards.
    for (size_t i = 0; i < data.size(); ++i) {
        const int coef = buf[i];
        if (coef == 0) continue;
        for (int j = 1; j <= N; ++j) buf[i + j] = F.Sub(buf[i + j], F.Mul(coef, gen[j]));
    }
    Block out(data);
    // Subtracting the remainder makes the whole word divisible by the generator. In binary fields
    // the negation changes nothing; modulo 929 a remainder of 5 becomes the check word 924.
    for (int j = 0; j < N; ++j) out.push_back(F.Sub(0, buf[data.size() + j]));
    return out;
}

// True when every value lies in the field and c(alpha^j) = 0 for the routine's N roots.
bool RefIsCodeword(const RefField &F, Kind k, const Block &block, int N) {
    Block c(block);
    if (LowFirst(k)) std::reverse(c.begin(), c.end());
    // The range check has to come before the evaluation, since Mul uses each value as an index
    // into log.
    for (int32_t v : c) {
        if (v < 0 || v >= F.size) return false;
    }
    // Evaluates the polynomial by Horner's rule at each root. With N = 0 there are no roots, so
    // any block whose values lie in the field counts as a codeword.
    for (int j = FirstRoot(k); j < FirstRoot(k) + N; ++j) {
        const int x = F.Alpha(j);
        int v = 0;
        for (int32_t cw : c) v = F.Add(F.Mul(v, x), cw);
        if (v != 0) return false;
    }
    return true;
}

// Hides the two calling conventions: the general and erasure routines take the number of data
// words and the number of check words, while the QR and prime routines take the whole block length
// and the number of check words. N must not exceed the block size if the call is meant to be
// valid.
int Decode(Kind k, Block &b, int N) {
    const int n = static_cast<int>(b.size());
    switch (k) {
        case Kind::General: return vexo::RS_DecodeBlock(b.data(), n - N, N);
        case Kind::Qr: return vexo::RS_DecodeBlockQr(b.data(), n, N);
        case Kind::Erasures: return vexo::RS_DecodeBlockErasures(b.data(), n - N, N);
        case Kind::Prime: return vexo::RS_DecodeBlock929(b.data(), n, N);
    }
    // Differs from 0, -1 and -10, the answers the tests expect, so a kind without a case would
    // show up as a failure.
    return 99;
}

// Code stated at selection: QR callers state 2, every other routine here a code other than 2.
int CodeFor(Kind k) { return k == Kind::Qr ? 2 : k == Kind::Prime ? 1 : 4; }

// A failed ASSERT leaves only this function, not the calling test, so the caller still goes on to
// its next statement.
void Select(Kind k, int fieldIndex) {
    ASSERT_EQ(vexo::RS_SelectField(CodeFor(k), kRsFields[fieldIndex].size, kRsFields[fieldIndex].polynomial), 1);
}

// The engine's state at load.
void ResetEngine() {
    // Clearing built makes the next selection construct the tables again, which RS_ResetField does
    // not do. The table cells themselves are left alone here.
    g_rsField.built = 0;
    g_rsField.selectedLog = nullptr;
    g_rsField.selectedAntilog = nullptr;
    g_rsField.selectedSize = 0;
    g_rsField.selectedPolynomial = 0;
    g_rsField.code = -1;
}

std::string Show(const Block &b) {
    std::ostringstream s;
    // Stops at 64 values so that a failure on a block of thousands of words stays readable.
    for (size_t i = 0; i < b.size() && i < 64; ++i) s << (i ? "," : "") << b[i];
    if (b.size() > 64) s << ",...";
    return s.str();
}

// ---------------------------------------------------------------------------------------
// One trial: a random codeword, E erasures and t errors at distinct random positions.
struct Trial {
    // The members are filled by position in the test tables: kind, field, n, N, E, t, seed.
    // Reordering them would silently change the meaning of every row.
    Kind kind;
    int field;  // index into kRsFields
    // n is the whole block length including the N check words. E + t must not exceed n, because
    // erasures and errors take separate positions.
    int n, N, E, t;
    uint32_t seed;
};

std::string Describe(const Trial &tr) {
    std::ostringstream s;
    s << KindName(tr.kind) << " field " << tr.field << " (poly " << kRsFields[tr.field].polynomial << ") n=" << tr.n
      << " N=" << tr.N << " E=" << tr.E << " t=" << tr.t << " seed=" << tr.seed;
    return s.str();
}

// Largest number of changes outside the erasures that the routine may make: -1 when none.
int AcceptedErrors(Kind k, int N, int E) {
    // Gives the radius of each routine as the tests expect it. For N = 8 the plain routine may
    // change 3 values and the QR routine 4. With N = 0 the division truncates towards zero, so the
    // plain radius is 0, not -1.
    switch (k) {
        case Kind::General: return (N - 1) / 2;
        case Kind::Qr: return N / 2;
        default: {
            int best = -1;
            // Finds the largest L that meets both conditions. For N = 8 and E = 1, L = 3 passes
            // since 1 + 6 < 8 and 3 < 4; for E = 2 it fails since 2 + 6 is not below 8, leaving 2.
            // For N = 7 and E = 0 the second condition stops at 2. If even L = 0 fails, as with E
            // >= N or N < 2, the result is -1.
            for (int L = 0; E + 2 * L < N && L < N / 2; ++L) best = L;
            return best;
        }
    }
}

// Whether a block that is a codeword once cleaned is answered 0 whatever its erasures.
bool AnswersCodewordsAtOnce(Kind k, int N, int E) {
    // The erasure routine of the binary fields may find the zeroed block to be a codeword and stop
    // there, as long as E <= N. The prime routine is expected to do so only when nothing was
    // erased.
    switch (k) {
        case Kind::Erasures: return E <= N;
        case Kind::Prime: return E == 0;
        default: return true;
    }
}

// States when the sent block must come back. A trial with N = 1, E = 0 and t = 0 is not
// correctable by this test for the erasure routines, as their limit is -1; RunTrial then covers it
// through AnswersCodewordsAtOnce.
bool Correctable(Kind k, int N, int E, int t) {
    const int accepted = AcceptedErrors(k, N, E);
    return accepted >= 0 && t <= accepted && (HasErasures(k) ? E + 2 * t < N : true);
}

struct TrialResult {
    int rc;
    bool corrected;  // rc 0 and the sent block came back
};

// Runs the trial and checks every property that must hold whatever the outcome:
//  - the answer is 0 or -1; on -1 the block holds the received values after clean-up;
//  - on 0 the block is a codeword, no further than the routine's radius from the cleaned
//    block outside the erasures;
//  - within the correctable range the sent block comes back;
//  - where no other codeword lies within reach, the routine fails.
TrialResult RunTrial(const Trial &tr) {
    // Attaches the full trial to each failure below. All random choices come from the trial's own
    // seed, so running the same Trial again repeats the same block.
    SCOPED_TRACE(Describe(tr));
    const RefField &F = Ref(tr.field);
    std::mt19937 rng(tr.seed);
    const int first = FirstRoot(tr.kind);
    Block data(static_cast<size_t>(tr.n - tr.N));
    for (int32_t &v : data) v = static_cast<int32_t>(rng() % static_cast<uint32_t>(F.size));
    Block sent = RefEncode(F, data, tr.N, first);
    if (LowFirst(tr.kind)) std::reverse(sent.begin(), sent.end());
    // Checks the encoder against the evaluation at the roots, so a mistake in the test's own
    // arithmetic is not blamed on the decoder.
    EXPECT_TRUE(RefIsCodeword(F, tr.kind, sent, tr.N)) << "reference encoder";

    // One shuffled list serves both kinds of damage: the first E entries are erased and the next t
    // get errors, so no position is hit twice.
    std::vector<int> order(static_cast<size_t>(tr.n));
    for (int i = 0; i < tr.n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // received is what the routine gets. cleaned is what it should leave behind on failure: the
    // same block with each value outside the field set to 0.
    Block received(sent), cleaned(sent);
    std::vector<bool> erased(static_cast<size_t>(tr.n), false);
    for (int i = 0; i < tr.E; ++i) {
        const int p = order[i];
        // The entries 0 and 1 are placeholders, since those values are valid field elements: 0 is
        // replaced by the field size, the first value outside, and 1 by a random value from the
        // size upwards. 4097 lies outside even the field of size 4096.
        static const int32_t kMarks[] = {-1, -1000, INT_MIN, INT_MAX, 0, 1, 4097};
        int32_t mark = kMarks[rng() % 7];
        if (mark == 0) mark = F.size;
        if (mark == 1) mark = F.size + static_cast<int32_t>(rng() % 5000);
        received[p] = mark;
        cleaned[p] = 0;
        erased[p] = true;
    }
    for (int i = tr.E; i < tr.E + tr.t; ++i) {
        const int p = order[i];
        // The plain routine zeroes values outside the field: another way of getting an error.
        if (tr.kind == Kind::General && sent[p] != 0 && rng() % 8 == 0) {
            // Takes a value just below 0 or from the field size upwards. The sent value had to be
            // non-zero, because zeroing a 0 would leave the word correct and the trial with one
            // error fewer than t.
            received[p] = (rng() & 1) != 0 ? -1 - static_cast<int32_t>(rng() % 100) : F.size + static_cast<int32_t>(rng() % 100);
            cleaned[p] = 0;
            continue;
        }
        // delta lies in 1 .. q, so it is never 0 and the sum always differs from the sent value
        // while staying in the field.
        const int delta = 1 + static_cast<int>(rng() % static_cast<uint32_t>(F.q));
        received[p] = cleaned[p] = F.Add(sent[p], delta);
    }

    Block out(received);
    const int rc = Decode(tr.kind, out, tr.N);
    EXPECT_TRUE(rc == 0 || rc == -1) << "answer " << rc;
    if (rc != 0) {
        EXPECT_EQ(out, cleaned) << "a failed block keeps only the clean-up";
    } else {
        EXPECT_TRUE(RefIsCodeword(F, tr.kind, out, tr.N)) << "claimed success is not a codeword: " << Show(out);
        int changes = 0;
        // Erased positions are not counted, as the routine may fill them with anything that
        // completes a codeword.
        for (int i = 0; i < tr.n; ++i) changes += !erased[i] && out[i] != cleaned[i] ? 1 : 0;
        // A block accepted without any change is allowed even where the limit is -1, so the
        // comparison applies only once something was changed.
        if (changes > 0) {
            EXPECT_LE(changes, AcceptedErrors(tr.kind, tr.N, tr.E)) << "corrected beyond the routine's radius";
        }
    }
    if (Correctable(tr.kind, tr.N, tr.E, tr.t)) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, sent) << "received " << Show(received);
    } else if (AnswersCodewordsAtOnce(tr.kind, tr.N, tr.E) && RefIsCodeword(F, tr.kind, cleaned, tr.N)) {
        // Reached, for instance, with N = 0 and t > 0: every in-field block is then a codeword, so
        // the damaged block itself is the right answer and not the sent one.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, cleaned);
    } else {
        // Another codeword c' accepted would lie within E + t + accepted of the sent one;
        // codewords differ in at least N + 1 places.
        const int accepted = AcceptedErrors(tr.kind, tr.N, tr.E);
        // For the plain routine with N = 8 and t = 4, a wrong result would lie within 4 + 3 = 7
        // places of the sent block, fewer than the 9 in which codewords differ, so it must fail.
        // For the QR routine with t = 5 the sum is 5 + 4 = 9, another codeword may be in reach,
        // and no answer is demanded.
        if (accepted < 0 || tr.E + tr.t + accepted <= tr.N) {
            EXPECT_EQ(rc, -1) << "no codeword lies within reach";
        }
    }
    // A decode to a different codeword has rc 0 but corrected false, which is why the two are
    // reported separately.
    return TrialResult{rc, rc == 0 && out == sent};
}

bool IsBinary(int field) { return kRsFields[field].size != 929; }

class RsTest : public DecoderTest {
protected:
    // The decoder keeps its tables and selection in the global g_rsField, so each test starts from
    // the load state whatever ran before it.
    void SetUp() override {
        DecoderTest::SetUp();
        ResetEngine();
    }
};

// ---------------------------------------------------------------------------------------
// Tables and selection

TEST_F(RsTest, TablesOfAllNineFieldsMatchTheirDefinition) {
    // This one selection builds the tables of every field; the loop then reads them all without
    // selecting again.
    ASSERT_EQ(vexo::RS_SelectField(4, 256, 0x12D), 1);
    for (int index = 0; index < vexo::kRsFieldCount; ++index) {
        SCOPED_TRACE("field " + std::to_string(index));
        const RefField &F = Ref(index);
        // The tables of the fields lie one after another in a common pool, and RS_TableOffset
        // gives the start of each.
        const int32_t *lg = g_rsField.log + vexo::RS_TableOffset(index);
        const int32_t *al = g_rsField.antilog + vexo::RS_TableOffset(index);
        std::vector<int> seen(static_cast<size_t>(F.size), 0);
        // Runs to q inclusive, because the antilog table has one entry past the period and it
        // wraps round to 1. Only j < q is counted in seen, or the element 1 would be counted
        // twice.
        for (int j = 0; j <= F.q; ++j) {
            ASSERT_EQ(al[j], j == F.q ? 1 : F.exp[j]) << "antilog " << j;
            if (j < F.q) ++seen[al[j]];
            // j = 0 is left out because the engine stores log(1) as q and not as 0, so
            // log[antilog[0]] is q.
            if (j >= 1) {
                ASSERT_EQ(lg[al[j]], j) << "log of antilog " << j;
            }
        }
        for (int a = 1; a < F.size; ++a) {
            ASSERT_EQ(seen[a], 1) << "element " << a << " is not a single power of the generator";
            // The log q of the element 1 is mapped back to exponent 0 before the lookup.
            ASSERT_EQ(al[lg[a] == F.q ? 0 : lg[a]], a) << "antilog of log " << a;
        }
        EXPECT_EQ(seen[0], 0);
        EXPECT_EQ(lg[1], F.q);
        // Zero has no logarithm; its cell holds -q, for example -15 in GF(16), which no real
        // logarithm can equal.
        EXPECT_EQ(lg[0], 1 - F.size);
    }
    // The prime field's generator is 3: its order is 928 = 2^5 * 29.
    const int32_t *al929 = g_rsField.antilog + vexo::RS_TableOffset(vexo::kRsPrimeIndex);
    EXPECT_EQ(al929[1], 3);
    const RefField &P = Ref(vexo::kRsPrimeIndex);
    int x = 1;
    // Multiplies by 3 without the tables. The product may return to 1 only at the last step, since
    // an earlier return would mean that 3 generates just a part of the field.
    for (int e = 1; e <= 928; ++e) {
        x = P.SlowMul(x, 3);
        if (e < 928) {
            ASSERT_NE(x, 1) << "3^" << e;
        }
    }
    EXPECT_EQ(x, 1);
}

TEST_F(RsTest, ReferenceTableProductsMatchShiftAndAdd) {
    std::mt19937 rng(7001);
    for (int index = 0; index < vexo::kRsFieldCount; ++index) {
        // The other tests compute their expected values with Mul, so it is compared here with the
        // table-free product. The random operands include 0, which takes Mul's separate branch.
        const RefField &F = Ref(index);
        for (int i = 0; i < 2000; ++i) {
            const int a = static_cast<int>(rng() % F.size), b = static_cast<int>(rng() % F.size);
            ASSERT_EQ(F.Mul(a, b), F.SlowMul(a, b)) << "field " << index << " " << a << "*" << b << " seed 7001";
        }
    }
}

TEST_F(RsTest, SelectionChoosesByPolynomialAlone) {
    struct Case {
        int code, size, poly, answer, selectedSize;
    };
    // The size argument has no influence: polynomial 301 selects the field of 256 elements also
    // with size 0 or -5, whereas size 256 with the unknown polynomial 302 is refused.
    const Case cases[] = {
        {4, 256, 301, 1, 256}, {4, 0, 301, 1, 256},   {4, -5, 301, 1, 256}, {2, 256, 285, 1, 256},
        {7, 256, 355, 1, 256}, {3, 16, 19, 1, 16},    {3, 64, 67, 1, 64},   {3, 1024, 1033, 1, 1024},
        {3, 4096, 4201, 1, 4096}, {1, 929, 929, 1, 929}, {0, 128, 137, 1, 128}, {4, 256, 302, 0, 128},
        {4, 256, 0, 0, 128},   {4, 256, -1, 0, 128},  {4, 929, 928, 0, 128}, {4, 128, 0x11, 0, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("poly " + std::to_string(c.poly) + " size " + std::to_string(c.size));
        // Without the reset a refused case would show the selection of the case before it instead
        // of the one left by the table build.
        ResetEngine();
        EXPECT_EQ(vexo::RS_SelectField(c.code, c.size, c.poly), c.answer);
        // A refused polynomial leaves the selection made by the table build (GF(128)).
        EXPECT_EQ(g_rsField.selectedSize, c.selectedSize);
        // A refusal leaves the code at -1, the value ResetEngine has just set.
        EXPECT_EQ(g_rsField.code, c.answer == 1 ? c.code : -1);
        if (c.answer == 1) {
            EXPECT_EQ(g_rsField.selectedPolynomial, c.poly);
        }
    }
}

TEST_F(RsTest, RefusedPolynomialKeepsTheTablesButBlocksDecoding) {
    ASSERT_EQ(vexo::RS_SelectField(4, 256, 301), 1);
    ASSERT_EQ(vexo::RS_SelectField(4, 256, 302), 0);
    // The earlier polynomial stays recorded although decoding is now blocked, so
    // selectedPolynomial alone does not tell whether a routine will run.
    EXPECT_EQ(g_rsField.selectedPolynomial, 301);
    Block b(20, 0);
    // 300 lies outside the field of 256 elements, so a routine that began its clean-up would turn
    // it into 0 and give itself away.
    b[3] = 300;
    EXPECT_EQ(vexo::RS_DecodeBlock(b.data(), 12, 8), -10);
    EXPECT_EQ(vexo::RS_DecodeBlockErasures(b.data(), 12, 8), -10);
    EXPECT_EQ(vexo::RS_DecodeBlockQr(b.data(), 20, 8), -10);
    EXPECT_EQ(b[3], 300) << "-10 touches nothing";
    // The prime routine reads no code.
    ASSERT_EQ(vexo::RS_SelectField(1, 929, 929), 1);
    ASSERT_EQ(vexo::RS_SelectField(1, 929, 930), 0);
    Block p(20, 0);
    // 1000 is an erasure in GF(929). The rest of the block is zero, so the one erasure is filled
    // with 0 and the answer is success even after the refused selection.
    p[5] = 1000;
    EXPECT_EQ(vexo::RS_DecodeBlock929(p.data(), 20, 8), 0);
    EXPECT_EQ(p[5], 0);
}

// The tables are built once: resets between selections empty the selection only, and what a
// long run of resets and selections leaves equals a fresh construction.
TEST_F(RsTest, ResetKeepsTheTablesBuiltOnce) {
    ASSERT_EQ(vexo::RS_SelectField(2, 256, 285), 1);
    // Points at the antilog cell of exponent 9 in field 2. Overwriting it gives a mark that
    // survives only as long as the tables are not built again.
    const int32_t cell = vexo::RS_TableOffset(2) + 9;
    const int32_t saved = g_rsField.antilog[cell];
    g_rsField.antilog[cell] = 0;  // a rebuild would restore it
    vexo::RS_ResetField();
    EXPECT_EQ(g_rsField.selectedLog, nullptr);
    ASSERT_EQ(vexo::RS_SelectField(2, 256, 285), 1);
    EXPECT_EQ(g_rsField.antilog[cell], 0) << "a reset rebuilt the tables";
    // The global tables must be whole again before the snapshot below is taken from them.
    g_rsField.antilog[cell] = saved;

    std::mt19937 rng(7002);
    for (int i = 0; i < 200; ++i) {
        vexo::RS_ResetField();
        const int index = static_cast<int>(rng() % vexo::kRsFieldCount);
        ASSERT_EQ(vexo::RS_SelectField(2, 0, kRsFields[index].polynomial), 1);
        // The block may not be longer than the field's period, so it has 15 words in GF(16) and at
        // most 40 elsewhere. Both leave room for the 8 check words.
        Block b(static_cast<size_t>(std::min(kRsFields[index].size - 1, 40)), 0);
        // The QR routine refuses the prime field, so decoding is run on the binary fields only.
        if (IsBinary(index)) vexo::RS_DecodeBlockQr(b.data(), static_cast<int>(b.size()), 8);
    }
    const std::vector<int32_t> log(g_rsField.log, g_rsField.log + vexo::kRsTablePool);
    const std::vector<int32_t> antilog(g_rsField.antilog, g_rsField.antilog + vexo::kRsTablePool);
    ResetEngine();
    // With every cell set to -7 first, a cell that the new build failed to write would differ from
    // the snapshot instead of matching it through its old content.
    for (int32_t &v : g_rsField.log) v = -7;
    for (int32_t &v : g_rsField.antilog) v = -7;
    ASSERT_EQ(vexo::RS_SelectField(2, 256, 285), 1);
    for (int i = 0; i < vexo::kRsTablePool; ++i) {
        ASSERT_EQ(g_rsField.log[i], log[static_cast<size_t>(i)]) << "log cell " << i;
        ASSERT_EQ(g_rsField.antilog[i], antilog[static_cast<size_t>(i)]) << "antilog cell " << i;
    }
}

// Before any selection, after RS_ResetField, or with a negative code, the routines that read
// the code answer -10 without touching the block; the prime routine needs built tables.
TEST_F(RsTest, NoFieldSelectedAnswersMinusTenAheadOfEverything) {
    struct Step {
        const char *what;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        void (*prepare)();
        int general, qr, erasures, prime;
    };
    // The rows tell two rules apart: the plain and erasure routines refuse every negative code
    // listed, while the QR routine still decodes with -3 and refuses -1. The prime routine answers
    // -1 only at load, when there are no tables, and works after a reset because the tables
    // remain.
    const Step steps[] = {
        {"at load", [] {}, -10, -10, -10, -1},
        {"after reset", [] { vexo::RS_SelectField(2, 256, 285); vexo::RS_ResetField(); }, -10, -10, -10, 0},
        {"code -3", [] { vexo::RS_SelectField(-3, 256, 285); }, -10, 0, -10, 0},
        {"code -1 stated", [] { vexo::RS_SelectField(-1, 256, 285); }, -10, -10, -10, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ResetEngine();
        s.prepare();
        Block zeros(10, 0), marked(10, 0);
        // For the binary field 300 is out of range and would be zeroed by a decode. For GF(929) it
        // is a valid value and therefore a single error, which 4 check words can correct, hence
        // the expected 0.
        marked[2] = 300;
        const struct {
            Kind kind;
            int expected;
        } runs[] = {{Kind::General, s.general}, {Kind::Qr, s.qr}, {Kind::Erasures, s.erasures}, {Kind::Prime, s.prime}};
        for (const auto &r : runs) {
            SCOPED_TRACE(KindName(r.kind));
            // The QR routine refuses a value outside the field with -1, which would hide the
            // answer 0 expected for code -3, so it gets the all-zero block.
            Block b = r.kind == Kind::Qr ? zeros : marked;
            EXPECT_EQ(Decode(r.kind, b, 4), r.expected);
            if (r.expected == -10 || r.expected == -1) {
                EXPECT_EQ(b, r.kind == Kind::Qr ? zeros : marked);
            }
            // Bad counts do not overtake -10.
            if (r.expected == -10) {
                // These counts would be refused with -1 if a field were selected. Two times
                // INT_MAX also overflows int when added, so the check for a selection has to come
                // before any arithmetic on the counts.
                EXPECT_EQ(r.kind == Kind::General ? vexo::RS_DecodeBlock(b.data(), INT_MAX, INT_MAX)
                          : r.kind == Kind::Qr    ? vexo::RS_DecodeBlockQr(b.data(), 5000, -1)
                                                  : vexo::RS_DecodeBlockErasures(b.data(), -3, 9),
                          -10);
            }
        }
    }
}

// Block lengths and check counts come from decoded data: out-of-range counts answer -1
// and nothing is read or written (the buffers hold only what a correct call may touch and
// carry out-of-range values that a decode would zero).
TEST_F(RsTest, CountsOutsideTheFieldPeriodAreRefused) {
    struct Case {
        Kind kind;
        int field;
        // The routines differ in their first count: a excludes the check words for the general and
        // erasure routines and includes them for the QR and prime ones.
        int a, b;  // (dataCount, checkCount) or (count, checkCount)
        int expected;
    };
    // The rows sit on both sides of each limit. In GF(16) 10 + 5 = 15 words fill the period and
    // are accepted, while 11 + 5 = 16 are refused. In GF(929) 928 words fit and 929 do not. The
    // row with 4089 and -7000 shows that a negative check count is refused even where the total
    // looks small.
    const Case cases[] = {
        {Kind::General, 0, 10, 5, 0},        {Kind::General, 0, 11, 5, -1},       {Kind::General, 0, 0, 16, -1},
        {Kind::General, 0, -1, 5, -1},       {Kind::General, 0, 3, -1, -1},       {Kind::General, 0, INT_MAX, INT_MAX, -1},
        {Kind::General, 0, INT_MIN, 5, -1},  {Kind::General, 3, 250, 5, 0},       {Kind::General, 3, 251, 5, -1},
        {Kind::General, 6, 4090, 6, -1},     {Kind::General, 6, 4089, -7000, -1}, {Kind::Erasures, 1, 59, 4, 0},
        {Kind::Erasures, 1, 60, 4, -1},      {Kind::Erasures, 1, -4, 4, -1},      {Kind::Erasures, 1, 4, INT_MIN, -1},
        {Kind::Qr, 2, 255, 10, 0},           {Kind::Qr, 2, 256, 10, -1},          {Kind::Qr, 2, 10, 11, -1},
        {Kind::Qr, 2, 10, -1, -1},           {Kind::Qr, 2, -1, 0, -1},            {Kind::Qr, 8, 128, 2, -1},
        {Kind::Prime, 7, 928, 10, 0},        {Kind::Prime, 7, 929, 10, -1},       {Kind::Prime, 7, 10, 11, -1},
        {Kind::Prime, 7, 10, -1, -1},        {Kind::Prime, 7, -5, -6, -1},        {Kind::Prime, 7, INT_MAX, 2, -1},
    };
    for (const Case &c : cases) {
        std::ostringstream what;
        what << KindName(c.kind) << " field " << c.field << " (" << c.a << ", " << c.b << ")";
        SCOPED_TRACE(what.str());
        ResetEngine();
        Select(c.kind, c.field);
        // The sum is formed in 64 bits because INT_MAX + INT_MAX would overflow int in the test
        // itself.
        const int64_t n = c.kind == Kind::General || c.kind == Kind::Erasures ? int64_t{c.a} + c.b : c.a;
        // A block that should be accepted gets its full length. A refused one gets at most 8 cells
        // whatever its counts claim, so the counts must be checked before the block is read.
        const size_t len = c.expected == 0 ? static_cast<size_t>(n) : static_cast<size_t>(std::clamp<int64_t>(n, 0, 8));
        // -7 would be zeroed by the other routines and so reveal a decode. The QR routine would
        // refuse it for its value and not for the counts, so it gets 1, which is valid in every
        // field.
        const int32_t mark = c.kind == Kind::Qr ? 1 : -7;
        Block b(len, mark);
        int rc = 99;
        // Calls the routines directly, since Decode would work out the counts from the size of the
        // buffer.
        switch (c.kind) {
            case Kind::General: rc = vexo::RS_DecodeBlock(b.data(), c.a, c.b); break;
            case Kind::Qr: rc = vexo::RS_DecodeBlockQr(b.data(), c.a, c.b); break;
            case Kind::Erasures: rc = vexo::RS_DecodeBlockErasures(b.data(), c.a, c.b); break;
            case Kind::Prime: rc = vexo::RS_DecodeBlock929(b.data(), c.a, c.b); break;
        }
        if (c.expected == 0) {
            EXPECT_NE(rc, -10);  // a fitting block is decoded (the outcome is another test's)
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(b, Block(len, mark)) << "a refused block is left as it was";
        }
    }
}

TEST_F(RsTest, NullBlocksAreRefusedAndEmptyOnesAreCodewords) {
    for (Kind k : {Kind::General, Kind::Qr, Kind::Erasures, Kind::Prime}) {
        SCOPED_TRACE(KindName(k));
        ResetEngine();
        Select(k, k == Kind::Prime ? 7 : 2);
        Block none;
        // The length is checked together with the pointer: an empty vector may hand over a null
        // pointer, and a block of length 0 must still be answered with 0. A null pointer with 10
        // words is refused below.
        EXPECT_EQ(Decode(k, none, 0), 0);
        const int n = 10, N = 4;
        int rc = k == Kind::General    ? vexo::RS_DecodeBlock(nullptr, n - N, N)
                 : k == Kind::Qr       ? vexo::RS_DecodeBlockQr(nullptr, n, N)
                 : k == Kind::Erasures ? vexo::RS_DecodeBlockErasures(nullptr, n - N, N)
                                       : vexo::RS_DecodeBlock929(nullptr, n, N);
        EXPECT_EQ(rc, -1);
    }
}

// The XOR routines on the prime field's tables would index past them.
TEST_F(RsTest, BinaryRoutinesRefuseThePrimeField) {
    // Selects the prime field under code 4, a combination Select never makes, to get past the
    // check of the code and reach the check of the field.
    ASSERT_EQ(vexo::RS_SelectField(4, 929, 929), 1);
    for (Kind k : {Kind::General, Kind::Qr, Kind::Erasures}) {
        SCOPED_TRACE(KindName(k));
        // 900 is a valid element of GF(929) and 1000 is not, so clean-up before the refusal would
        // change the block.
        Block b(12, 900);
        b[1] = 1000;
        const Block before(b);
        EXPECT_EQ(Decode(k, b, 4), -1);
        EXPECT_EQ(b, before);
    }
    // The locator search works on the same XOR arithmetic and must refuse the prime field by
    // itself when called directly.
    Block locator(9, 0);
    const int32_t s[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(vexo::RS_BerlekampMassey(s, 8, locator.data()), -1);
}

// The prime routine works over GF(929) whichever field is selected.
TEST_F(RsTest, PrimeRoutineIgnoresTheSelectedBinaryField) {
    // RunTrial makes no selection of its own, so the field of 4096 elements stays selected while
    // the prime routine runs.
    Select(Kind::General, 6);
    // The trial is within the limits: 2 erasures and 3 errors give 2 + 6 = 8, below the 10 check
    // words.
    const Trial tr{Kind::Prime, 7, 40, 10, 2, 3, 42};
    EXPECT_TRUE(RunTrial(tr).corrected);
}

// ---------------------------------------------------------------------------------------
// Fixed examples

struct RsExampleCase {
    Kind kind;
    int field, n, N, E, t;
    // The answer of the routine, 0 or -1. For 0 the sent block must also come back.
    int expected;
};

TEST_F(RsTest, ErrorAndErasureLimitsOfEachRoutine) {
    // Rows answered -1 lie just past a limit. For the prime routine with N = 8, E = 2 and t = 3
    // the limit is 2 errors, and any other accepted codeword would lie within 2 + 3 + 2 = 7 places
    // of the sent one, where at least 9 are needed. The failure therefore does not depend on the
    // seed.
    const RsExampleCase cases[] = {
        // Data Matrix block with 8 check words: 3 errors corrected, 4 fail.
        {Kind::General, 3, 18, 8, 0, 3, 0},
        {Kind::General, 3, 18, 8, 0, 4, -1},
        {Kind::General, 3, 17, 7, 0, 3, 0},
        {Kind::General, 3, 17, 7, 0, 4, -1},
        // Aztec mode messages in GF(16).
        {Kind::General, 0, 7, 5, 0, 2, 0},
        {Kind::General, 0, 7, 5, 0, 3, -1},
        {Kind::General, 0, 10, 6, 0, 2, 0},
        {Kind::General, 0, 10, 6, 0, 3, -1},
        // QR block with 8 check words: radius 4.
        {Kind::Qr, 2, 26, 8, 0, 4, 0},
        {Kind::Qr, 2, 26, 7, 0, 3, 0},
        {Kind::Qr, 2, 26, 10, 0, 5, 0},
        // PDF417 with 8 check words.
        {Kind::Prime, 7, 30, 8, 7, 0, 0},
        {Kind::Prime, 7, 30, 8, 8, 0, -1},
        {Kind::Prime, 7, 30, 8, 9, 0, -1},
        {Kind::Prime, 7, 30, 8, 0, 3, 0},
        {Kind::Prime, 7, 30, 8, 0, 4, -1},
        {Kind::Prime, 7, 30, 8, 2, 3, -1},
        {Kind::Prime, 7, 30, 8, 1, 3, 0},
        {Kind::Prime, 7, 30, 8, 3, 2, 0},
        {Kind::Prime, 7, 30, 8, 4, 2, -1},
        {Kind::Prime, 7, 30, 8, 5, 1, 0},
        {Kind::Prime, 7, 30, 8, 6, 1, -1},
        // 7 check words: t < floor(7 / 2) allows only 2 errors.
        {Kind::Prime, 7, 30, 7, 0, 2, 0},
        {Kind::Prime, 7, 30, 7, 0, 3, -1},
        {Kind::Prime, 7, 30, 7, 6, 0, 0},
        {Kind::Prime, 7, 30, 7, 7, 0, -1},
        {Kind::Prime, 7, 30, 7, 2, 2, 0},
        // Level 0 (2 check words): one erasure, no error.
        {Kind::Prime, 7, 12, 2, 1, 0, 0},
        {Kind::Prime, 7, 12, 2, 0, 1, -1},
        // The unused erasure routine of the binary fields.
        {Kind::Erasures, 3, 40, 8, 7, 0, 0},
        {Kind::Erasures, 3, 40, 8, 8, 0, -1},
        {Kind::Erasures, 3, 40, 8, 0, 3, 0},
        {Kind::Erasures, 3, 40, 8, 2, 2, 0},
        {Kind::Erasures, 3, 40, 8, 2, 3, -1},
        {Kind::Erasures, 0, 15, 9, 4, 2, 0},
    };
    // Counts up across all rows and repetitions, so every trial has its own seed, and adding a row
    // in the middle changes the blocks of the rows after it.
    uint32_t seed = 100;
    for (const RsExampleCase &c : cases) {
        for (int rep = 0; rep < 20; ++rep) {
            ResetEngine();
            Select(c.kind, c.field);
            const Trial tr{c.kind, c.field, c.n, c.N, c.E, c.t, seed++};
            const TrialResult r = RunTrial(tr);
            // The answer is asserted here as well because RunTrial demands a failure only where
            // its distance bound proves one.
            ASSERT_EQ(r.rc, c.expected) << Describe(tr);
            if (c.expected == 0) {
                ASSERT_TRUE(r.corrected) << Describe(tr);
            }
        }
    }
}

TEST_F(RsTest, PlainRoutineZeroesValuesOutsideTheField) {
    Select(Kind::General, 3);
    const RefField &F = Ref(3);
    std::mt19937 rng(555);
    Block data(12);
    for (int32_t &v : data) v = static_cast<int32_t>(rng() % 256);
    // Fixes a 0 at index 4 and a 77 at index 5. The data words come first in the block, so the
    // same values are found there in the codeword.
    data[4] = 0;
    data[5] = 77;
    const Block sent = RefEncode(F, data, 8, 1);
    // 300 where the codeword holds 0: no error at all once zeroed.
    Block b(sent);
    b[4] = 300;
    EXPECT_EQ(vexo::RS_DecodeBlock(b.data(), 12, 8), 0);
    EXPECT_EQ(b, sent);
    // 300 where it holds 77: one error, corrected.
    b = sent;
    b[5] = 300;
    EXPECT_EQ(vexo::RS_DecodeBlock(b.data(), 12, 8), 0);
    EXPECT_EQ(b, sent);
    // An all-zero block with out-of-range values: zeroed, answer 0.
    Block z(20, 0);
    // -1 and 256 are the nearest values on either side of the field, placed at the two ends of the
    // block.
    z[0] = -1;
    z[19] = 256;
    z[7] = INT_MAX;
    EXPECT_EQ(vexo::RS_DecodeBlock(z.data(), 12, 8), 0);
    EXPECT_EQ(z, Block(20, 0));
    // A codeword comes back unchanged.
    b = sent;
    EXPECT_EQ(vexo::RS_DecodeBlock(b.data(), 12, 8), 0);
    EXPECT_EQ(b, sent);
    // Failure keeps the zeroing but no correction.
    b = sent;
    // XOR with a non-zero byte always changes the value and keeps it in the field, giving 4
    // certain errors where 8 check words allow 3. The 999 becomes 0 and may add a fifth; even then
    // 5 + 3 = 8 is too near for another codeword.
    for (int i : {0, 3, 9, 15}) b[i] ^= 0x5A;
    b[1] = 999;
    Block expected(b);
    expected[1] = 0;
    EXPECT_EQ(vexo::RS_DecodeBlock(b.data(), 12, 8), -1);
    EXPECT_EQ(b, expected);
}

// The QR routine reads bytes only: a value outside the field is refused, not zeroed.
TEST_F(RsTest, QrRoutineRefusesValuesOutsideTheField) {
    Select(Kind::Qr, 2);
    const RefField &F = Ref(2);
    Block data(16, 0);
    std::mt19937 rng(31);
    for (int32_t &v : data) v = static_cast<int32_t>(rng() % 256);
    Block sent = RefEncode(F, data, 10, 0);
    std::reverse(sent.begin(), sent.end());
    for (int32_t bad : {256, 300, -1, INT_MIN, INT_MAX, 1 << 20}) {
        // The first, a middle and the last of the 26 words, so a check that stops early or starts
        // late is noticed.
        for (int pos : {0, 13, 25}) {
            Block b(sent);
            b[pos] = bad;
            // The copy includes the bad value: unlike the plain routine, this one must leave it in
            // place.
            const Block before(b);
            EXPECT_EQ(vexo::RS_DecodeBlockQr(b.data(), 26, 10), -1) << bad << " at " << pos;
            EXPECT_EQ(b, before);
        }
    }
}

// Syndromes (0, 0, 1) with 3 check words: the locator 1 + x^3 has exactly three roots in a
// 255-byte block (the cube roots of unity), yet three changes exceed what 3 check words can
// vouch for.
TEST_F(RsTest, QrRoutineRefusesLocatorsLongerThanHalfTheCheckWords) {
    Select(Kind::Qr, 2);
    const RefField &F = Ref(2);
    // 255 / 3 = 85, so alpha^85 is a cube root of unity and satisfies 1 + w + w^2 = 0.
    const int w = F.Alpha(85);
    ASSERT_EQ(F.Mul(w, F.Mul(w, w)), 1);
    // The block is 1 + w x^85 + w^2 x^170, and since x^85 is w^j at alpha^j, syndrome j is 1 +
    // w^(j+1) + w^(2j+2). For j = 0 and j = 1 this is 1 + w + w^2 = 0; for j = 2 it is 1 + 1 + 1 =
    // 1.
    Block b(255, 0);
    b[0] = 1;
    b[85] = w;
    b[170] = F.Mul(w, w);
    const Block before(b);
    EXPECT_EQ(vexo::RS_DecodeBlockQr(b.data(), 255, 3), -1);
    EXPECT_EQ(b, before);
    // The same pattern shifted into a block of 4 check words: 3 > 4 / 2.
    Block c(255, 0);
    // Moving each word up by one index multiplies syndrome j by alpha^j. The fourth syndrome is 0
    // as before, so the three-root locator also fits 4 check words and only its length speaks
    // against it.
    c[1] = 1;
    c[86] = w;
    c[171] = F.Mul(w, w);
    EXPECT_EQ(vexo::RS_DecodeBlockQr(c.data(), 255, 4), -1);
}

TEST_F(RsTest, CodewordsComeBackUnchanged) {
    for (Kind k : {Kind::General, Kind::Qr, Kind::Erasures, Kind::Prime}) {
        const int field = k == Kind::Prime ? 7 : 4;
        ResetEngine();
        Select(k, field);
        // N = 0 has no syndromes to test, and with N = 1 the erasure routines may correct nothing
        // at all. A clean block must be answered 0 in both cases.
        for (int N : {0, 1, 2, 9}) {
            const Trial tr{k, field, 30, N, 0, 0, static_cast<uint32_t>(900 + N)};
            EXPECT_TRUE(RunTrial(tr).corrected) << Describe(tr);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Helpers of the prime routine and Berlekamp-Massey

TEST_F(RsTest, MarkErasuresNumbersByDegreeAndZeroes) {
    // The degree of index i is 7 - i here, so the marks at indices 7, 5, 3 and 1 have degrees 0,
    // 2, 4 and 6, and the positions are listed in that ascending order from pos[1] on.
    Block c = {5, 929, 3, -1, 928, 1000, 0, INT_MIN};
    // One cell more than the block has words, since the list begins at index 1. The fill value
    // shows below that nothing is written past the fourth position.
    std::vector<uint16_t> pos(c.size() + 1, 0xFFFF);
    EXPECT_EQ(vexo::RS_MarkErasures929(c.data(), 8, pos.data()), 4);
    EXPECT_EQ(c, (Block{5, 0, 3, 0, 928, 0, 0, 0}));
    EXPECT_EQ(pos[1], 0);
    EXPECT_EQ(pos[2], 2);
    EXPECT_EQ(pos[3], 4);
    EXPECT_EQ(pos[4], 6);
    EXPECT_EQ(pos[5], 0xFFFF);
    EXPECT_EQ(vexo::RS_MarkErasures929(c.data(), 0, pos.data()), 0);
    EXPECT_EQ(vexo::RS_MarkErasures929(nullptr, 8, pos.data()), 0);
}

TEST_F(RsTest, PrimeSyndromesMatchTheReference) {
    Select(Kind::Prime, 7);
    const RefField &F = Ref(7);
    std::mt19937 rng(8080);
    for (int rep = 0; rep < 20; ++rep) {
        const int n = 1 + static_cast<int>(rng() % 928), N = 1 + static_cast<int>(rng() % 64);
        Block c(static_cast<size_t>(n));
        for (int32_t &v : c) v = static_cast<int32_t>(rng() % 929);
        // The routine stores syndrome j at index j, so the array needs N + 1 cells. Cell 0 keeps
        // its -5 because the first root is alpha^1.
        std::vector<int32_t> s(static_cast<size_t>(N) + 1, -5);
        vexo::RS_Syndromes929(c.data(), n, N, s.data());
        EXPECT_EQ(s[0], -5);
        for (int j = 1; j <= N; ++j) {
            int v = 0;
            for (int32_t cw : c) v = F.Add(F.Mul(v, F.Alpha(j)), cw);
            ASSERT_EQ(s[j], v) << "j=" << j << " n=" << n << " seed 8080 rep " << rep;
        }
    }
}

// Syndromes of random blocks in every field against c(alpha^j) by Horner: both orders,
// several first roots, lengths up to the field's period, all-zero and single-non-zero
// blocks among them; entries outside first .. first + N - 1 stay as they were.
TEST_F(RsTest, BlockSyndromesMatchHornerInEveryField) {
    std::mt19937 rng(4242);
    for (int index = 0; index < vexo::kRsFieldCount; ++index) {
        const RefField &F = Ref(index);
        ASSERT_EQ(vexo::RS_SelectField(0, F.size, kRsFields[index].polynomial), 1);
        // The last two starting exponents lie at the end of the period and past it, so the
        // exponents have to wrap during the run of N roots.
        const int firsts[] = {0, 1, 2, F.q - 1, F.q + 3};
        for (int shape = 0; shape < 6; ++shape) {
            for (int rep = 0; rep < 4; ++rep) {
                // 0 all zero, 1 one non-zero, 2 dense, 3 sparse, 4 full period, 5 empty.
                int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(F.q));
                if (shape == 4) n = F.q;
                if (shape == 5) n = 0;
                Block c(static_cast<size_t>(n), 0);
                const auto nonZero = [&] { return 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(F.q)); };
                // The value 1 gets a turn of its own in repetition 0, because its stored logarithm
                // is q and not 0.
                if (shape == 1) c[rng() % static_cast<unsigned>(n)] = rep == 0 ? 1 : nonZero();
                for (int32_t &v : c) {
                    if (shape == 2 || shape == 4) v = static_cast<int32_t>(rng() % static_cast<unsigned>(F.size));
                    if (shape == 3 && rng() % 8 == 0) v = nonZero();
                }
                // Keeps at least two cells of the work array available from first on, however
                // large the field is.
                const int first = std::min(firsts[(shape + rep) % 5], vexo::kRsWorkLength - 2);
                const int room = vexo::kRsWorkLength - first;
                // Repetition 3 allows more syndromes than the field has distinct roots, as far as
                // the work array reaches, so the roots repeat.
                const int maxN = std::min(room, rep == 3 ? F.q + 2 : 40);
                const int N = static_cast<int>(rng() % static_cast<unsigned>(maxN + 1));
                for (int lowFirst = 0; lowFirst <= 1; ++lowFirst) {
                    // The array is shared engine state, so it is refilled before each call; any
                    // write outside the requested range then replaces a -7.
                    std::fill(std::begin(g_rsField.syndromes), std::end(g_rsField.syndromes), -7);
                    const int got = vexo::RS_BlockSyndromes(c.data(), n, N, first, lowFirst);
                    Block poly(c);
                    // The Horner loop needs the highest degree first, so a block passed as lowest
                    // first is reversed for the reference only.
                    if (lowFirst != 0) std::reverse(poly.begin(), poly.end());
                    bool any = false;
                    const std::string where = "field " + std::to_string(index) + " shape " + std::to_string(shape) +
                                              " n=" + std::to_string(n) + " N=" + std::to_string(N) + " first=" +
                                              std::to_string(first) + " low=" + std::to_string(lowFirst);
                    for (int j = first; j < first + N; ++j) {
                        int v = 0;
                        for (int32_t cw : poly) v = F.Add(F.Mul(v, F.Alpha(j)), cw);
                        any = any || v != 0;
                        ASSERT_EQ(g_rsField.syndromes[j], v) << where << " j=" << j;
                    }
                    EXPECT_EQ(got, any ? 1 : 0) << where;
                    if (shape == 0 || shape == 5 || N == 0) {
                        EXPECT_EQ(got, 0) << where;
                    }
                    // A single non-zero word is a monomial, which cannot vanish at a power of
                    // alpha, so every syndrome is non-zero.
                    if (shape == 1 && N > 0) {
                        EXPECT_EQ(got, 1) << where;
                    }
                    // The cells on either side of the range must still hold the fill value. With N
                    // = 0 nothing is written, so both checks hold then too.
                    if (first > 0) {
                        EXPECT_EQ(g_rsField.syndromes[first - 1], -7) << where;
                    }
                    if (first + N < vexo::kRsWorkLength) {
                        EXPECT_EQ(g_rsField.syndromes[first + N], -7) << where;
                    }
                }
            }
        }
    }
}

TEST_F(RsTest, BlockSyndromesRefuseWhatTheyCannotRead) {
    Block c{1, 2, 3};
    // 16 is the first value outside GF(16), the field selected below.
    Block wide{1, 16, 3};
    Block long16(16, 1);
    struct Case {
        const char *name;
        const int32_t *cw;
        int n, N, first;
    };
    const Case cases[] = {
        {"value outside the field", wide.data(), 3, 2, 1},
        {"longer than the period", long16.data(), 16, 2, 1},
        {"negative count", c.data(), -1, 2, 1},
        {"negative N", c.data(), 3, -1, 1},
        {"negative first", c.data(), 3, 2, -1},
        {"beyond the work arrays", c.data(), 3, 2, vexo::kRsWorkLength - 1},
        {"null block", nullptr, 3, 2, 1},
    };
    ASSERT_EQ(vexo::RS_SelectField(0, 16, 0x13), 1);
    for (const Case &k : cases) EXPECT_EQ(vexo::RS_BlockSyndromes(k.cw, k.n, k.N, k.first, 0), -1) << k.name;
    // With N = 2 this is the last start that fits, using the final two cells of the work array;
    // the table's refused case starts one cell later.
    EXPECT_EQ(vexo::RS_BlockSyndromes(c.data(), 3, 2, vexo::kRsWorkLength - 2, 0), 1);
    vexo::RS_ResetField();
    EXPECT_EQ(vexo::RS_BlockSyndromes(c.data(), 3, 2, 1, 0), -1) << "no selection";
}

// Massey's synthesis written out plainly, over the reference arithmetic.
std::vector<int> RefMassey(const RefField &F, const std::vector<int> &s) {
    // C is the current locator with the constant term first. B is the locator from before the last
    // change of length.
    std::vector<int> C{1}, B{1};
    // L is the locator's length, m the number of steps since the last change of length, and b the
    // discrepancy found at that change.
    int L = 0, m = 1, b = 1;
    for (size_t n = 0; n < s.size(); ++n) {
        int d = s[n];
        // The discrepancy is the difference between s[n] and what the current recurrence predicts.
        // C can hold fewer than L + 1 coefficients, and those not stored count as 0.
        for (int i = 1; i <= L; ++i) d = F.Add(d, F.Mul(i < static_cast<int>(C.size()) ? C[i] : 0, s[n - i]));
        if (d == 0) {
            ++m;
            continue;
        }
        // The copy has to be taken before C is changed, as it becomes the next B if the length
        // grows.
        std::vector<int> T = C;
        const int coef = F.Mul(d, F.Inv(b));
        if (C.size() < B.size() + m) C.resize(B.size() + m, 0);
        // Subtracting (d / b) x^m B makes the discrepancy at step n zero and leaves the earlier
        // steps satisfied.
        for (size_t i = 0; i < B.size(); ++i) C[i + m] = F.Sub(C[i + m], F.Mul(coef, B[i]));
        // The length grows only if the old one is too short for n + 1 terms. For s = (0, 0, 1) the
        // first two steps only raise m to 3; step n = 2 then gives C = 1 - x^3 and L = 2 + 1 - 0 =
        // 3.
        if (2 * L <= static_cast<int>(n)) {
            L = static_cast<int>(n) + 1 - L;
            B = T;
            b = d;
            m = 1;
        } else {
            ++m;
        }
    }
    // Pads with zeros up to degree L, since the highest coefficient may be 0 and the length of the
    // result tells the caller L.
    C.resize(static_cast<size_t>(L) + 1, 0);
    return C;
}

TEST_F(RsTest, BerlekampMasseyMatchesCoefficientForCoefficient) {
    std::mt19937 rng(4242);
    for (int field : {0, 1, 2, 5, 6, 7}) {
        const RefField &F = Ref(field);
        for (int rep = 0; rep < 60; ++rep) {
            const int N = static_cast<int>(rng() % 40);
            std::vector<int> s(static_cast<size_t>(N));
            const int style = rep % 3;
            for (int i = 0; i < N; ++i) {
                // Random; sparse (long locators, 2L > N); a short recurrence.
                if (style == 0) s[i] = static_cast<int>(rng() % F.size);
                if (style == 1) s[i] = rng() % 5 == 0 ? static_cast<int>(rng() % F.size) : 0;
                // Past the first three terms each one is 7 times the previous plus the one three
                // back, so a locator of length at most 3 describes the whole sequence.
                if (style == 2) s[i] = i < 3 ? static_cast<int>(rng() % F.size) : F.Add(F.Mul(s[i - 1], 7 % F.size), s[i - 3]);
            }
            const std::vector<int> expected = RefMassey(F, s);
            for (int code : {2, 5}) {
                SCOPED_TRACE("field " + std::to_string(field) + " N " + std::to_string(N) + " code " +
                             std::to_string(code) + " seed 4242 rep " + std::to_string(rep));
                ResetEngine();
                ASSERT_EQ(vexo::RS_SelectField(code, F.size, kRsFields[field].polynomial), 1);
                std::vector<int32_t> in(static_cast<size_t>(N) + 1, 0);
                // The binary routine reads the syndromes from index 0 under code 2, whose first
                // root is alpha^0, and from index 1 under the others. The prime routine reads from
                // index 1 whatever the code.
                for (int i = 0; i < N; ++i) in[static_cast<size_t>(i + (field != 7 && code == 2 ? 0 : 1))] = s[i];
                std::vector<int32_t> out(static_cast<size_t>(N) + 1, -9);
                const int L = field == 7 ? vexo::RS_BerlekampMassey929(in.data(), N, out.data())
                                         : vexo::RS_BerlekampMassey(in.data(), N, out.data());
                // RefMassey returns L + 1 coefficients, so comparing sizes compares the locator
                // lengths before any coefficient is read.
                ASSERT_EQ(L + 1, static_cast<int>(expected.size()));
                for (int i = 0; i <= L; ++i) ASSERT_EQ(out[i], expected[i]) << "coefficient " << i;
            }
        }
    }
}

// Error values on the given degrees whose syndromes S_1..S_N (S[0..N-1]) are given.
std::vector<int> RefSolveErrors(const RefField &F, const std::vector<int> &degrees, const std::vector<int> &S) {
    // Solves as many unknowns as there are syndromes, so degrees must have exactly N entries, and
    // they must be distinct modulo q for a solution to exist.
    const size_t N = S.size();
    std::vector<std::vector<int>> m(N, std::vector<int>(N + 1));
    for (size_t j = 0; j < N; ++j) {
        // An error of value e on degree d adds e * alpha^(d (j + 1)) to the syndrome in row j. The
        // last column holds the syndromes.
        for (size_t p = 0; p < N; ++p) m[j][p] = F.Alpha(static_cast<int64_t>(degrees[p]) * static_cast<int64_t>(j + 1));
        m[j][N] = S[j];
    }
    for (size_t col = 0; col < N; ++col) {
        // The search below has no upper bound. Distinct degrees make the matrix invertible, which
        // guarantees a non-zero pivot at or below the diagonal.
        size_t pivot = col;
        while (m[pivot][col] == 0) ++pivot;
        std::swap(m[pivot], m[col]);
        const int inv = F.Inv(m[col][col]);
        for (int &v : m[col]) v = F.Mul(v, inv);
        // Clears the column in all other rows, above as well as below, so that the last column is
        // the solution and no back substitution is needed.
        for (size_t r = 0; r < N; ++r) {
            if (r == col || m[r][col] == 0) continue;
            const int f = m[r][col];
            for (size_t c = col; c <= N; ++c) m[r][c] = F.Sub(m[r][c], F.Mul(f, m[col][c]));
        }
    }
    std::vector<int> e(N);
    for (size_t p = 0; p < N; ++p) e[p] = m[p][N];
    return e;
}

// Beyond the limits Berlekamp-Massey may return a locator with a root on an erased
// position; the full locator then has a double root and Forney's formula has no answer.
// Built here: modified syndromes generated by (1 - X_12 x)(1 - X_3 x) with erasures at
// degrees 3 and 7, realised by a block whose errors sit on degrees 10..19.
TEST_F(RsTest, ALocatorRootOnAnErasureIsRefused) {
    for (Kind kind : {Kind::Prime, Kind::Erasures}) {
        const int field = kind == Kind::Prime ? 7 : 2;
        SCOPED_TRACE(KindName(kind));
        ResetEngine();
        Select(kind, field);
        const RefField &F = Ref(field);
        const int n = 30, N = 10;
        const int erasures[] = {3, 7};
        // gamma is the erasure locator, the product of (1 - alpha^e x), with the constant term
        // first.
        std::vector<int> gamma{1};
        for (int e : erasures) {
            std::vector<int> next(gamma.size() + 1, 0);
            for (size_t i = 0; i < next.size(); ++i) {
                next[i] = F.Sub(i < gamma.size() ? gamma[i] : 0, i >= 1 ? F.Mul(F.Alpha(e), gamma[i - 1]) : 0);
            }
            gamma = next;
        }
        const int E = 2;
        std::vector<int> T(N - E);
        // The two geometric series belong to errors on degrees 12 and 3, and degree 3 is also
        // erased. That shared position is what makes the case fail.
        for (int i = 0; i < N - E; ++i) T[i] = F.Add(F.Mul(5, F.Alpha(12 * i)), F.Mul(9, F.Alpha(3 * i)));
        const std::vector<int> lambda = RefMassey(F, T);
        // Three coefficients mean a length of 2. With 2 erasures that is 2 + 4 = 6, below the 10
        // check words, so the locator is not refused for its length and the double root has to be
        // noticed.
        ASSERT_EQ(lambda.size(), 3u);
        ASSERT_EQ(lambda[1], F.Sub(0, F.Add(F.Alpha(12), F.Alpha(3))));
        // S_1..S_E free (0); the rest follow from T = coefficients E.. of Gamma S.
        std::vector<int> S(N, 0);
        // Solves T[i] = S[E+i] + gamma[1] S[E+i-1] + gamma[2] S[E+i-2] for its newest term. The
        // order matters because each S[E+i] uses the ones found before it.
        for (int i = 0; i < N - E; ++i) {
            int v = T[i];
            for (int j = 1; j <= E; ++j) v = F.Sub(v, F.Mul(gamma[j], S[E + i - j]));
            S[E + i] = v;
        }
        std::vector<int> degrees;
        // Ten errors for ten syndromes. None falls on degree 3 or 7, so the erased words are 0 in
        // the cleaned block and the marks set later do not alter its syndromes.
        for (int d = 10; d < 10 + N; ++d) degrees.push_back(d);
        const std::vector<int> values = RefSolveErrors(F, degrees, S);
        Block cleaned(n, 0);
        for (size_t p = 0; p < degrees.size(); ++p) cleaned[n - 1 - degrees[p]] = values[p];
        for (int j = 1; j <= N; ++j) {
            int v = 0;
            for (int32_t cw : cleaned) v = F.Add(F.Mul(v, F.Alpha(j)), cw);
            ASSERT_EQ(v, S[j - 1]) << "construction, S_" << j;
        }
        Block b(cleaned);
        // With the highest degree first, degree d is at index 29 - d, so the erasures go to
        // indices 26 and 22. One is marked from below the field and one from above.
        b[n - 1 - 3] = -1;
        b[n - 1 - 7] = F.size;
        EXPECT_EQ(Decode(kind, b, N), -1);
        EXPECT_EQ(b, cleaned);
    }
}

TEST_F(RsTest, BerlekampMasseyRefusesWhatItCannotRead) {
    int32_t s[6] = {0, 1, 2, 3, 4, 5};
    int32_t out[6] = {};
    // At load there is neither a selection for the binary routine nor a table for the prime one.
    EXPECT_EQ(vexo::RS_BerlekampMassey(s, 5, out), -1) << "no field";
    EXPECT_EQ(vexo::RS_BerlekampMassey929(s, 5, out), -1) << "no tables";
    ASSERT_EQ(vexo::RS_SelectField(4, 16, 0x13), 1);
    EXPECT_EQ(vexo::RS_BerlekampMassey(s, -1, out), -1);
    // s and out hold only 6 cells, so the count has to be refused before anything is read or
    // written.
    EXPECT_EQ(vexo::RS_BerlekampMassey(s, 4097, out), -1);
    EXPECT_EQ(vexo::RS_BerlekampMassey(nullptr, 5, out), -1);
    EXPECT_EQ(vexo::RS_BerlekampMassey(s, 5, nullptr), -1);
    s[3] = 16;
    EXPECT_EQ(vexo::RS_BerlekampMassey(s, 5, out), -1) << "value outside GF(16)";
    s[3] = 3;
    EXPECT_GE(vexo::RS_BerlekampMassey(s, 5, out), 0);
    // GF(16) is still selected. The prime routine uses its own limit of 929, so this is the first
    // value it must refuse.
    s[2] = 929;
    EXPECT_EQ(vexo::RS_BerlekampMassey929(s, 5, out), -1);
    s[2] = -1;
    EXPECT_EQ(vexo::RS_BerlekampMassey929(s, 5, out), -1);
    s[2] = 2;
    // With no syndromes the locator is the constant 1 of length 0, and that coefficient is still
    // written.
    EXPECT_EQ(vexo::RS_BerlekampMassey929(s, 0, out), 0);
    EXPECT_EQ(out[0], 1);
}

// ---------------------------------------------------------------------------------------
// Random sweeps. Each block's seed is printed by its trace; sizes mostly up to 255.

// Draws a trial with the given routine and field: n up to maxN, N in 0..n, E and t chosen to
// fall inside, at and just beyond the limits, or anywhere.
Trial DrawTrial(std::mt19937 &rng, Kind kind, int field, int maxN) {
    const RefField &F = Ref(field);
    // The trial gets a seed of its own from the sweep's generator, so a single failing trial can
    // be repeated without running the sweep up to it.
    Trial tr{kind, field, 0, 0, 0, 0, static_cast<uint32_t>(rng())};
    tr.n = 1 + static_cast<int>(rng() % static_cast<uint32_t>(std::min(F.q, maxN)));
    tr.N = static_cast<int>(rng() % static_cast<uint32_t>(tr.n + 1));
    // A quarter of the draws use at most 11 check words, where the limits are small and their
    // edges are met more often.
    if (rng() % 4 == 0) tr.N = std::min(tr.n, static_cast<int>(rng() % 12));
    // E may reach N + 1, one more than the check words, so that refusals for too many erasures
    // occur. When N equals n this would exceed the block, so it is cut back on the next line.
    if (HasErasures(kind)) tr.E = static_cast<int>(rng() % static_cast<uint32_t>(tr.N + 2));
    tr.E = std::min(tr.E, tr.n);
    const int accepted = AcceptedErrors(kind, tr.N, tr.E);
    int limit = std::max(0, accepted);
    if (HasErasures(kind)) {
        while (limit > 0 && tr.E + 2 * limit >= tr.N) --limit;
    }
    // Chooses between anywhere inside the limit, exactly at it, one beyond it, and any number of
    // errors the unerased positions can take.
    switch (rng() % 4) {
        case 0: tr.t = static_cast<int>(rng() % static_cast<uint32_t>(limit + 1)); break;
        case 1: tr.t = limit; break;
        case 2: tr.t = limit + 1; break;
        default: tr.t = static_cast<int>(rng() % static_cast<uint32_t>(tr.n - tr.E + 1)); break;
    }
    // One beyond the limit may be more than the positions left after the erasures.
    tr.t = std::min(tr.t, tr.n - tr.E);
    return tr;
}

struct SweepCounts {
    int corrected = 0, failed = 0, trials = 0;
};

SweepCounts Sweep(Kind kind, int field, int blocks, int maxN, uint32_t seed) {
    SweepCounts counts;
    std::mt19937 rng(seed);
    ResetEngine();
    Select(kind, field);
    // Stops at the first failing block, so the output shows that block's trace and not hundreds of
    // others.
    for (int i = 0; i < blocks && !::testing::Test::HasFailure(); ++i) {
        const Trial tr = DrawTrial(rng, kind, field, maxN);
        const TrialResult r = RunTrial(tr);
        ++counts.trials;
        // Failures are counted by the answer -1. A decode to another codeword counts as neither
        // corrected nor failed, so the two need not add up to trials.
        counts.corrected += r.corrected ? 1 : 0;
        counts.failed += r.rc == -1 ? 1 : 0;
    }
    return counts;
}

class RsSweep : public RsTest, public ::testing::WithParamInterface<std::pair<Kind, int>> {};

TEST_P(RsSweep, CorrectsWithinTheLimitsAndNeverClaimsAWrongBlock) {
    const auto [kind, field] = GetParam();
    // There are four kinds and fields are 31 apart, so each parameter pair gets its own fixed
    // seed.
    const uint32_t seed = 20240 + static_cast<uint32_t>(field) * 31 + static_cast<uint32_t>(kind);
    SCOPED_TRACE("sweep seed " + std::to_string(seed));
    const int blocks = kind == Kind::Prime ? 500 : 400;
    const SweepCounts c = Sweep(kind, field, blocks, 255, seed);
    // Both outcomes must occur in a sweep that reaches beyond the limits.
    EXPECT_GT(c.corrected, c.trials / 4);
    EXPECT_GT(c.failed, c.trials / 20);
}

std::vector<std::pair<Kind, int>> SweepParams() {
    std::vector<std::pair<Kind, int>> v;
    for (int field = 0; field < vexo::kRsFieldCount; ++field) {
        // The prime field is skipped for the three binary routines, which refuse it, and is added
        // once after the loop for its own routine.
        if (!IsBinary(field)) continue;
        v.emplace_back(Kind::General, field);
        v.emplace_back(Kind::Erasures, field);
        v.emplace_back(Kind::Qr, field);
    }
    v.emplace_back(Kind::Prime, 7);
    return v;
}

std::string SweepName(const ::testing::TestParamInfo<std::pair<Kind, int>> &info) {
    // GoogleTest accepts only letters, digits and underscores here and needs distinct names; a
    // result looks like DecodeBlockQr_field2.
    return std::string(KindName(info.param.first)) + "_field" + std::to_string(info.param.second);
}

INSTANTIATE_TEST_SUITE_P(AllRoutines, RsSweep, ::testing::ValuesIn(SweepParams()), SweepName);

// Whatever arrives, a success is a codeword within the routine's radius of what arrived.
TEST_F(RsTest, RandomBlocksAreNeverClaimedWithoutZeroSyndromes) {
    std::mt19937 rng(777);
    int successes = 0;
    for (int i = 0; i < 3000 && !HasFailure(); ++i) {
        // Relies on Kind having four enumerators numbered from 0; a new one would need the modulus
        // changed.
        const Kind kind = static_cast<Kind>(rng() % 4);
        int field = static_cast<int>(rng() % vexo::kRsFieldCount);
        if (kind == Kind::Prime) field = 7;
        if (kind != Kind::Prime && field == 7) field = 0;
        const RefField &F = Ref(field);
        const int n = 1 + static_cast<int>(rng() % static_cast<uint32_t>(std::min(F.q, 60)));
        // With at most 6 check words, random blocks are often near some codeword, so false claims
        // of success have a real chance to appear. N = 0 is included and succeeds at once.
        const int N = static_cast<int>(rng() % static_cast<uint32_t>(std::min(n, 6) + 1));
        std::ostringstream what;
        what << KindName(kind) << " field " << field << " n=" << n << " N=" << N << " seed 777 block " << i;
        SCOPED_TRACE(what.str());
        ResetEngine();
        Select(kind, field);
        Block b(static_cast<size_t>(n));
        for (int32_t &v : b) {
            v = static_cast<int32_t>(rng() % static_cast<uint32_t>(F.size));
            // The QR routine is left out because it would refuse the block for such a value before
            // decoding.
            if (kind != Kind::Qr && rng() % 16 == 0) v = rng() % 2 ? -1 : F.size + static_cast<int32_t>(rng() % 3);
        }
        Block cleaned(b);
        std::vector<bool> erased(b.size(), false);
        int E = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            if (b[j] >= 0 && b[j] < F.size) continue;
            cleaned[j] = 0;
            // For the plain routine a zeroed value is not an erasure: the position stays subject
            // to the radius check below.
            erased[j] = HasErasures(kind);
            E += HasErasures(kind) ? 1 : 0;
        }
        Block out(b);
        const int rc = Decode(kind, out, N);
        ASSERT_TRUE(rc == 0 || rc == -1);
        if (rc != 0) {
            ASSERT_EQ(out, cleaned);
            continue;
        }
        ++successes;
        ASSERT_TRUE(RefIsCodeword(F, kind, out, N)) << Show(b) << " -> " << Show(out);
        int changes = 0;
        for (int j = 0; j < n; ++j) changes += !erased[j] && out[j] != cleaned[j] ? 1 : 0;
        if (changes > 0) {
            ASSERT_LE(changes, AcceptedErrors(kind, N, E));
        }
    }
    // Requires enough successes for the checks above to have been exercised, since a failed block
    // skips them.
    EXPECT_GT(successes, 300);
}

// A few blocks as long as the large fields allow.
TEST_F(RsTest, FullLengthBlocksOfTheLargeFields) {
    // The rows sit at or next to the limits. With 80 check words the plain routine corrects 39
    // errors and not 40. The prime row with 200 erasures and 155 errors uses 200 + 310 = 510 of
    // 512, while without erasures 255 errors pass and 256 do not.
    const Trial trials[] = {
        {Kind::General, 5, 1023, 80, 0, 39, 11},    {Kind::General, 5, 1023, 80, 0, 40, 12},
        {Kind::General, 6, 4095, 64, 0, 31, 13},    {Kind::Erasures, 6, 4095, 40, 20, 9, 14},
        {Kind::Prime, 7, 928, 512, 200, 155, 15},   {Kind::Prime, 7, 928, 512, 0, 255, 16},
        {Kind::Prime, 7, 928, 512, 0, 256, 17},     {Kind::Prime, 7, 928, 64, 63, 0, 18},
        {Kind::Qr, 2, 255, 68, 0, 34, 19},          {Kind::General, 3, 255, 68, 0, 33, 20},
    };
    for (const Trial &tr : trials) {
        ResetEngine();
        Select(tr.kind, tr.field);
        const TrialResult r = RunTrial(tr);
        // Compares in both directions, so a block past the limit that came back corrected would
        // fail the test as well.
        EXPECT_EQ(r.corrected, Correctable(tr.kind, tr.N, tr.E, tr.t)) << Describe(tr);
    }
}

// ---------------------------------------------------------------------------------------
// Large sweeps, run under the "slow" label.

class RsSlow : public RsTest {};

TEST_F(RsSlow, OneHundredThousandBlocksOverAllRoutines) {
    const uint32_t seed = 99001;
    SCOPED_TRACE("sweep seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::vector<std::pair<Kind, int>> params = SweepParams();
    for (int i = 0; i < 100000 && !HasFailure(); ++i) {
        const auto [kind, field] = params[rng() % params.size()];
        ResetEngine();
        Select(kind, field);
        // About one draw in 64 may use the full length of the large fields; the rest stay at 255
        // or below, since long blocks take far more time. Smaller fields are capped at their own
        // period by DrawTrial.
        RunTrial(DrawTrial(rng, kind, field, rng() % 64 == 0 ? 4095 : 255));
    }
}

}  // namespace
