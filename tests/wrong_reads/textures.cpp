/*
 * Paints synthetic grey test frames of a fixed size, each fully determined by a kind name, a
 * variant index and a seed. All lists the combinations, Make turns one of them into a frame and
 * Describe turns it into a readable label. Make derives a single random generator from the three
 * values and hands it to the painter of that kind, so the order and number of draws in a painter
 * are part of the result. Several painters build a function of continuous coordinates, average it
 * over each pixel and finish with blur and noise, while noise and line art write pixels directly.
 * Detail that varies by position comes from a stateless hash, so repeated sampling of a point
 * agrees.
 */
#include "textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace textures {

namespace {

// Constants further down rely on this size, such as the divisor 900 in the gradients and the
// module counts of the checkerboards, so check them when changing it.
constexpr int kWidth = 752;
constexpr int kHeight = 480;

// splitmix64: the same numbers on every host and library.
struct Rng {
    // Advances by a fixed step on each draw, so an extra or missing draw shifts all the numbers
    // that follow.
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, which a double holds exactly, and scales by 2^-53, so the result can
    // be 0 but never 1.
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // n must be positive: zero would divide by zero. The result lies in 0 to n - 1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Box-Muller transform using two uniform draws per value. The floor of 1e-12 on u avoids
    // log(0) and limits the magnitude to about 7.4.
    double Gauss() {
        const double u = std::max(Uniform(), 1e-12), v = Uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    }
};

// Depends on its arguments alone, with no running state, so a lattice point gets the same value
// however often and in whatever order it is asked for. Negative coordinates wrap in the unsigned
// cast, which is well defined.
uint64_t Hash(uint64_t seed, int64_t a, int64_t b) {
    Rng r{seed ^ (static_cast<uint64_t>(a) * 0x9E3779B1ull) ^ (static_cast<uint64_t>(b) * 0x85EBCA77C2B2AE63ull)};
    return r.Next();
}

double Hash01(uint64_t seed, int64_t a, int64_t b) { return static_cast<double>(Hash(seed, a, b) >> 11) * (1.0 / 9007199254740992.0); }

// Smooth value noise in [0, 1) with cells of `cell` pixels.
double ValueNoise(uint64_t seed, double x, double y, double cell) {
    const double fx = x / cell, fy = y / cell;
    // floor, not a plain cast, keeps the cells even below zero: -0.3 belongs to cell -1, where
    // truncation would put it in cell 0.
    const int64_t ix = static_cast<int64_t>(std::floor(fx)), iy = static_cast<int64_t>(std::floor(fy));
    const double tx = fx - static_cast<double>(ix), ty = fy - static_cast<double>(iy);
    // Smoothstep weights have zero slope at both ends, so no creases show at cell borders. A
    // fraction of 0.25 becomes 0.15625 and 0.5 stays 0.5.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = Hash01(seed, ix, iy), b = Hash01(seed, ix + 1, iy);
    const double c = Hash01(seed, ix, iy + 1), d = Hash01(seed, ix + 1, iy + 1);
    // Blends along x on the upper and lower edges, then along y between them. Neighbouring cells
    // share their corner hashes, which makes the noise continuous.
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Three octaves of value noise, in [0, 1).
double Turbulence(uint64_t seed, double x, double y, double cell) {
    // Each octave halves the cell and the weight; dividing by 4 + 2 + 1 restores the range. The
    // seed offsets keep the octaves from repeating one lattice.
    return (ValueNoise(seed, x, y, cell) * 4 + ValueNoise(seed + 1, x, y, cell / 2) * 2 + ValueNoise(seed + 2, x, y, cell / 4)) / 7;
}

// A grey field f(x, y) in [0, 1] (0 ink, 1 paper) sampled n x n per pixel and mapped to the
// levels [dark, light].
using Field = std::function<double(double x, double y)>;

// Calls f for a grid of n x n points at the centres of equal sub-cells; with n = 3 the offsets are
// 1/6, 1/2 and 5/6. Bars finer than a pixel thus average into greys. f must give the same answer
// for the same point and must not draw random numbers.
imageio::Frame Sample(const Field &f, int n, int dark, int light) {
    imageio::Frame out(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double sum = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) sum += f(x + (i + 0.5) / n, y + (j + 0.5) / n);
            // The clamp acts on the average, so a field may stray a little outside [0, 1]. With
            // levels 20 and 235, an average of 0.5 gives 127.5, which rounds to 128.
            const double v = dark + (light - dark) * std::clamp(sum / (n * n), 0.0, 1.0);
            out.At(x, y) = static_cast<uint8_t>(std::lround(v));
        }
    }
    return out;
}

// Separable Gaussian blur.
void Blur(imageio::Frame *f, double sigma) {
    // Also protects the division by sigma squared below.
    if (sigma <= 0) return;
    // Three sigmas hold nearly all of the bell: sigma 0.5 gives radius 2 and 5 weights, sigma 4
    // gives radius 12 and 25 weights.
    const int r = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> k(static_cast<size_t>(2 * r + 1));
    double total = 0;
    for (int i = -r; i <= r; ++i) total += k[static_cast<size_t>(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    // Weights that sum to 1 leave an even area at its own level.
    for (double &v : k) v /= total;
    // The horizontal pass is kept in doubles so that rounding to bytes happens once, after the
    // vertical pass. It also lets the first pass read unmodified pixels.
    std::vector<double> tmp(f->pixels.size());
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            double s = 0;
            // Positions beyond the border reuse the edge pixel, so the frame does not darken
            // towards its edges.
            for (int i = -r; i <= r; ++i) s += k[static_cast<size_t>(i + r)] * f->At(std::clamp(x + i, 0, f->width - 1), y);
            tmp[static_cast<size_t>(y * f->width + x)] = s;
        }
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[static_cast<size_t>(i + r)] * tmp[static_cast<size_t>(std::clamp(y + i, 0, f->height - 1) * f->width + x)];
            f->At(x, y) = static_cast<uint8_t>(std::clamp(std::lround(s), 0L, 255L));
        }
}

// Adds independent Gaussian noise to every pixel, two draws each, and clamps to the byte range. A
// sigma of zero or less returns without drawing, which leaves the generator where it was.
void Noise(imageio::Frame *f, double sigma, Rng *rng) {
    if (sigma <= 0) return;
    for (uint8_t &p : f->pixels) p = static_cast<uint8_t>(std::clamp(std::lround(p + sigma * rng->Gauss()), 0L, 255L));
}

// Rotated coordinates: u across the stripes, v along them.
struct Axes {
    double c, s;
    // Takes degrees and computes the sine and cosine once, as U and V run for every sample. At 0
    // degrees U is x and V is y; at 90 degrees U follows y and V follows -x.
    explicit Axes(double deg) : c(std::cos(deg * M_PI / 180)), s(std::sin(deg * M_PI / 180)) {}
    double U(double x, double y) const { return x * c + y * s; }
    double V(double x, double y) const { return -x * s + y * c; }
};

// Uses floor so that periodic patterns carry on unbroken across zero: -0.25 gives 0.75.
double Frac(double v) { return v - std::floor(v); }

// --- noise -------------------------------------------------------------------------------

imageio::Frame MakeNoise(int variant, Rng *rng) {
    imageio::Frame f(kWidth, kHeight);
    switch (variant) {
        case 0:  // white noise over the whole range
            for (uint8_t &p : f.pixels) p = static_cast<uint8_t>(rng->Below(256));
            return f;
        case 1:  // sensor noise on a mid grey
            std::fill(f.pixels.begin(), f.pixels.end(), 128);
            Noise(&f, 25, rng);
            return f;
        case 2:  // salt and pepper
            for (uint8_t &p : f.pixels) {
                // One draw decides between three outcomes: 1 in 20 dark, 1 in 20 light, the
                // remaining 18 grey.
                const int r = rng->Below(20);
                p = r == 0 ? 10 : r == 1 ? 245 : 128;
            }
            return f;
        case 3:
        case 4: {  // blotches: white noise blurred and stretched
            for (uint8_t &p : f.pixels) p = static_cast<uint8_t>(rng->Below(256));
            // Averaging pulls white noise towards mid grey, more so at sigma 4, which is why the
            // contrast is stretched afterwards.
            Blur(&f, variant == 3 ? 1.5 : 4);
            const auto [lo, hi] = std::minmax_element(f.pixels.begin(), f.pixels.end());
            // The extremes are copied out because the iterators point into the pixels that the
            // next loop overwrites.
            const int a = *lo, b = std::max(*hi, static_cast<uint8_t>(a + 1));
            // Maps a to 10 and b to 240. With a = 100 and b = 160, a pixel of 130 becomes 30 * 230
            // / 60 + 10 = 125.
            for (uint8_t &p : f.pixels) p = static_cast<uint8_t>((p - a) * 230 / (b - a) + 10);
            return f;
        }
        default: {  // paper with specks and fibres
            std::fill(f.pixels.begin(), f.pixels.end(), 205);
            for (int i = 0; i < 400; ++i) {
                // A fibre runs right or down from its start for 1 to 12 pixels; a length of 1 is a
                // speck.
                const int x = rng->Below(kWidth), y = rng->Below(kHeight), len = 1 + rng->Below(12);
                const bool across = rng->Below(2) == 0;
                for (int k = 0; k < len; ++k) {
                    const int px = across ? x + k : x, py = across ? y : y + k;
                    // Coordinates only grow from a point inside the frame, so the upper limits are
                    // enough. A clipped pixel takes no shade draw, so this test also affects the
                    // numbers that follow.
                    if (px < kWidth && py < kHeight) f.At(px, py) = static_cast<uint8_t>(60 + rng->Below(100));
                }
            }
            Blur(&f, 0.6);
            Noise(&f, 5, rng);
            return f;
        }
    }
}

// --- gradients ---------------------------------------------------------------------------

imageio::Frame MakeGradient(int variant, Rng *rng) {
    // Drawn for every variant, including those that ignore the angle, so the later draws start at
    // the same place in the sequence.
    const double angle = rng->Uniform() * 180;
    const Axes ax(angle);
    Field field;
    switch (variant) {
        case 0: field = [](double x, double) { return x / kWidth; }; break;
        // The frame's diagonal is about 892 px, so U measured from the centre stays within 446
        // either way. Dividing by 900 keeps the ramp between about 0.004 and 0.996 at any angle.
        case 1: field = [ax](double x, double y) { return 0.5 + ax.U(x - kWidth / 2.0, y - kHeight / 2.0) / 900; }; break;
        case 2:
            field = [](double x, double y) {
                // Both offsets are divided by the width, which keeps the shading circular rather
                // than stretched to the frame's shape. In the corners the value falls to about
                // 0.23.
                const double dx = (x - kWidth / 2.0) / kWidth, dy = (y - kHeight / 2.0) / kWidth;
                return 1 - 2.2 * (dx * dx + dy * dy);
            };
            break;
        default: {  // steps of grey across the frame, as a poster's bands
            const int steps = 5 + rng->Below(8);
            // steps must be captured by value: it goes out of scope before Sample calls the field.
            field = [ax, steps](double x, double y) {
                const double u = 0.5 + ax.U(x - kWidth / 2.0, y - kHeight / 2.0) / 900;
                // The cap of 0.999 keeps the top edge inside the last band. With 5 steps, 0.999 *
                // 5 floors to 4, and 4 / 4 gives full paper; a value of 1 would open a sixth band.
                return std::floor(std::clamp(u, 0.0, 0.999) * steps) / (steps - 1);
            };
        }
    }
    imageio::Frame f = Sample(field, 1, 20, 235);
    Noise(&f, 3, rng);
    return f;
}

// --- fabric ------------------------------------------------------------------------------

struct Fabric {
    const char *weave;  // "plain", "twill", "stripes", "ribs"
    // The meaning depends on the weave: thread spacing in px for plain and twill, a multiplier on
    // the band widths for stripes, and the rib period in px for ribs.
    double pitch;
    double angle;
};
// The row number is the fabric variant, used by both MakeFabric and Describe, so reordering rows
// changes which texture a variant stands for. A weave name that matches no branch is painted as
// ribs.
constexpr Fabric kFabrics[] = {
    {"plain", 3, 0}, {"plain", 5, 20}, {"twill", 4, 0}, {"twill", 6, 35}, {"stripes", 1, 0},
    {"stripes", 1.5, 12}, {"plain", 2, 45}, {"ribs", 6, 90}, {"stripes", 2.5, 3}, {"twill", 2.5, 80},
};

// rng supplies values drawn once per frame, such as band widths, while seed feeds the hash for
// values looked up by position inside the field.
imageio::Frame MakeFabric(int variant, Rng *rng, uint64_t seed) {
    const Fabric &fabric = kFabrics[variant];
    const Axes ax(fabric.angle);
    const double p = fabric.pitch;
    // A std::string makes the comparisons below compare text rather than pointers, and the fields
    // copy it with their other captures.
    const std::string weave = fabric.weave;
    Field field;
    if (weave == "plain" || weave == "twill") {
        field = [=](double x, double y) {
            const double u = ax.U(x, y) / p, v = ax.V(x, y) / p;
            const int64_t i = static_cast<int64_t>(std::floor(u)), j = static_cast<int64_t>(std::floor(v));
            const double fu = Frac(u), fv = Frac(v);
            // Plain weave alternates like a checkerboard. Twill goes over two and under two,
            // shifted by one thread per row, which forms the diagonal. The extra + 4 and % 4 bring
            // negative remainders into 0 to 3, so -1 becomes 3.
            const bool warpOver = weave == "plain" ? ((i + j) & 1) == 0 : (((i + j) % 4 + 4) % 4) < 2;
            // The thread on top is lit across its width, darker where it dips under the other.
            const double across = warpOver ? std::sin(M_PI * fu) : std::sin(M_PI * fv);
            // The small exponent flattens the sine: the thread stays bright along most of its
            // visible length and drops only near its ends. A tenth of the way in, it has already
            // reached about 0.70.
            const double along = warpOver ? std::pow(std::sin(M_PI * fv), 0.3) : std::pow(std::sin(M_PI * fu), 0.3);
            // Keyed by the thread's number alone, so one thread keeps its brightness along its
            // whole length.
            const double yarn = warpOver ? Hash01(seed, i, 0) : Hash01(seed, 0, j);
            return 0.15 + 0.7 * across * along * (0.8 + 0.2 * yarn);
        };
    } else if (weave == "stripes") {
        // A repeating band pattern of a striped cloth: band widths and shades from the seed.
        std::vector<std::pair<double, double>> bands;  // (width px, shade)
        const int n = 4 + rng->Below(6);
        double period = 0;
        for (int k = 0; k < n; ++k) {
            static constexpr double kWidths[] = {2, 3, 4, 6, 10, 16};
            static constexpr double kShades[] = {0.1, 0.35, 0.6, 0.95};
            // With p = 1.5 the widths run from 3 to 24 px. Their sum becomes the period that the
            // field repeats.
            const double w = kWidths[rng->Below(6)] * p;
            bands.push_back({w, kShades[rng->Below(4)]});
            period += w;
        }
        field = [=](double x, double y) {
            double u = Frac(ax.U(x, y) / period) * period;
            // Serves as the fallback when rounding in the repeated subtraction leaves u just past
            // the last band.
            double shade = bands.back().second;
            for (const auto &[w, s] : bands) {
                if (u < w) {
                    shade = s;
                    break;
                }
                // Makes u relative to the next band. With widths 6 and 10, u = 8 passes the first
                // band and lands 2 px into the second.
                u -= w;
            }
            // The threads of the weave show faintly across the bands.
            return shade * (0.9 + 0.1 * std::sin(2 * M_PI * ax.V(x, y) / 3));
        };
    } else {  // knitted ribs with a pitch that wanders
        field = [=](double x, double y) {
            // The centred noise moves a rib sideways by at most one pitch, changing slowly over
            // cells of 40 px.
            const double u = ax.U(x, y) + 2 * (ValueNoise(seed, x, y, 40) - 0.5) * p;
            return 0.5 + 0.45 * std::sin(2 * M_PI * u / p);
        };
    }
    imageio::Frame f = Sample(field, 3, 25, 215);
    Blur(&f, 0.5);
    Noise(&f, 3, rng);
    return f;
}

// --- wood --------------------------------------------------------------------------------

struct WoodGrain {
    double pitch;   // ring spacing, px
    double angle;   // grain direction
    bool straight;  // quarter-sawn: near-parallel lines
};
// Indexed by the wood variant in both MakeWood and Describe.
constexpr WoodGrain kWoods[] = {{6, 0, false}, {10, 25, false}, {16, 90, true}, {25, 10, false}, {4, 0, true}, {8, 60, true}};

imageio::Frame MakeWood(int variant, Rng *rng, uint64_t seed) {
    const WoodGrain &w = kWoods[variant];
    const Axes ax(w.angle);
    // The centre of the rings lies 1500 to 3500 units back along the grain, so the frame sees only
    // a piece of their arcs. The draws are made for straight grain too, although only ring grain
    // uses them.
    const double cx = -1500 - rng->Uniform() * 2000, cy = (rng->Uniform() - 0.5) * 600;
    const Field field = [=](double x, double y) {
        // The names are crossed on purpose of use here: u takes V and so measures across the
        // grain, while v takes U and measures along it.
        const double u = ax.V(x - kWidth / 2.0, y - kHeight / 2.0), v = ax.U(x - kWidth / 2.0, y - kHeight / 2.0);
        const double turb = Turbulence(seed, x, y, 120);
        // Scaling the distance along the grain by 0.08 draws the circles out into long ellipses:
        // 2000 px along count as 160. Turbulence then shifts the rings by up to 4 pitches, or up
        // to 6 for straight grain, which gives them their waviness.
        const double r = w.straight ? u + 6 * w.pitch * turb : std::hypot((v - cx) * 0.08, u - cy) + 4 * w.pitch * turb;
        const double ring = Frac(r / w.pitch);
        // Stretching the coordinates turns the 6 px base cell into one 2 px wide and 15 px tall.
        // The seed offset of 7 keeps this noise clear of the three octaves used for the rings.
        const double pores = 0.08 * Turbulence(seed + 7, x * 3, y * 0.4, 6);
        // The fourth power keeps most of a ring light and darkens it sharply at the end: halfway
        // through it takes off only 0.03, at the end 0.55. The next ring then starts light again,
        // giving a hard edge.
        return 0.85 - 0.55 * std::pow(ring, 4) - pores;
    };
    imageio::Frame f = Sample(field, 2, 30, 220);
    Blur(&f, 0.7);
    Noise(&f, 2, rng);
    return f;
}

// --- printed text ------------------------------------------------------------------------

// A 5 x 7 dot font: rows top to bottom, bit 4 the leftmost dot.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
};
// Ten digits, 26 letters and five signs. Adding a glyph means updating this count.
static_assert(sizeof kFont / sizeof kFont[0] == 41);

// Returns null for a character without a glyph. The space is one of these, and MakeText relies on
// that to leave gaps blank.
const Glyph *GlyphOf(char c) {
    for (const Glyph &g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

struct TextStyle {
    double dot;       // px per font dot
    double angle;
    double blur;
    bool bold;        // each dot a little wider than its cell
    // A character missing from kFont would be rendered as a blank.
    const char *set;  // characters the words are drawn from
};
constexpr TextStyle kTexts[] = {
    {1, 0, 0.4, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-./:"},
    {2, 0, 0.5, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-./:"},
    {3, 4, 0.6, true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {1.5, 10, 0.8, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
    {2, 0, 0.5, true, "0123456789"},
    {1.2, 90, 0.5, false, "IL1|-"},
};

imageio::Frame MakeText(int variant, Rng *rng) {
    const TextStyle &t = kTexts[variant];
    // The page in font dots: a cell is 6 x 10 dots (5 x 7 glyph, spacing and leading).
    const double pageDots = std::max(kWidth, kHeight) * 1.5 / t.dot;
    // The page is a square of 1128 px, longer than the frame's diagonal of about 892, so text
    // fills the frame at any angle. With 2 px dots that is 564 dots, or 94 columns and 56 rows.
    const int cols = static_cast<int>(pageDots / 6), rows = static_cast<int>(pageDots / 10);
    // The page is filled completely before sampling starts, so all samples of a pixel read the
    // same characters.
    std::vector<char> page(static_cast<size_t>(cols * rows), ' ');
    const std::string set = t.set;
    for (int r = 0; r < rows; ++r) {
        // Each row starts with an indent of 0 to 2 cells, then alternates words of 1 to 9
        // characters with gaps of 1 or 2. A word that reaches the right edge is cut off.
        int c = rng->Below(3);
        while (c < cols) {
            const int len = 1 + rng->Below(9);
            for (int k = 0; k < len && c < cols; ++k, ++c) page[static_cast<size_t>(r * cols + c)] = set[static_cast<size_t>(rng->Below(static_cast<int>(set.size())))];
            c += 1 + rng->Below(2);
        }
    }
    const Axes ax(t.angle);
    const double grow = t.bold ? 0.25 : 0;
    // Capturing by reference avoids copying the page and is sound because Sample finishes before
    // the locals go away.
    const Field field = [&](double x, double y) {
        // Turns a frame position into page dots, with the centre of the page on the centre of the
        // frame.
        const double u = ax.U(x - kWidth / 2.0, y - kHeight / 2.0) / t.dot + pageDots / 2;
        const double v = ax.V(x - kWidth / 2.0, y - kHeight / 2.0) / t.dot + pageDots / 2;
        const int col = static_cast<int>(std::floor(u / 6)), row = static_cast<int>(std::floor(v / 10));
        // Must come before the page lookup, since positions off the page have no character to
        // index.
        if (u < 0 || v < 0 || col >= cols || row >= rows) return 1.0;
        const Glyph *g = GlyphOf(page[static_cast<size_t>(row * cols + col)]);
        if (g == nullptr) return 1.0;
        // Position inside the cell, in dots. Column 5 and rows 7 to 9 lie outside the glyph and
        // form the spacing.
        const double du = u - col * 6, dv = v - row * 10;
        // Looks for a set dot that covers the point. Bold widens each dot by 0.25 on every side,
        // so neighbouring dots overlap. The overhang is cut at the left and top of the cell, as du
        // and dv are never negative.
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if ((g->rows[gy] >> (4 - gx) & 1) != 0 && du >= gx - grow && du < gx + 1 + grow && dv >= gy - grow &&
                    dv < gy + 1 + grow)
                    return 0.0;
        return 1.0;
    };
    imageio::Frame f = Sample(field, 3, 35, 215);
    Blur(&f, t.blur);
    Noise(&f, 2, rng);
    return f;
}

// --- line art ----------------------------------------------------------------------------

void Line(imageio::Frame *f, double x0, double y0, double x1, double y1, double width, uint8_t ink) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    // Two stamps per pixel of length leave no gaps, and the + 1 avoids dividing by zero when both
    // ends coincide. A length of 10 gives 21 steps.
    const int steps = static_cast<int>(len * 2) + 1;
    const int r = static_cast<int>(std::ceil(width / 2));
    for (int s = 0; s <= steps; ++s) {
        const double x = x0 + (x1 - x0) * s / steps, y = y0 + (y1 - y0) * s / steps;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
                // Clips to the frame, so callers may pass points outside it, and trims the square
                // stamp towards a disc. Width 1 marks a single pixel, width 2 a plus of five,
                // width 3 a full 3 x 3 block.
                if (px >= 0 && py >= 0 && px < f->width && py < f->height && dx * dx + dy * dy <= width * width / 4 + 0.25)
                    f->At(px, py) = ink;
            }
    }
}

imageio::Frame MakeLineArt(int variant, Rng *rng) {
    imageio::Frame f(kWidth, kHeight, 215);
    auto rx = [&] { return rng->Uniform() * kWidth; };
    auto ry = [&] { return rng->Uniform() * kHeight; };
    switch (variant) {
        case 0:  // a drawing: lines and box outlines
            for (int i = 0; i < 60; ++i) {
                const double w = 1 + rng->Below(3);
                if (rng->Below(2) == 0) {
                    Line(&f, rx(), ry(), rx(), ry(), w, 35);
                } else {
                    // The box grows right and down from (x, y) and may leave the frame, where Line
                    // clips it.
                    const double x = rx(), y = ry(), bw = 20 + rng->Uniform() * 150, bh = 20 + rng->Uniform() * 100;
                    Line(&f, x, y, x + bw, y, w, 35);
                    Line(&f, x + bw, y, x + bw, y + bh, w, 35);
                    Line(&f, x + bw, y + bh, x, y + bh, w, 35);
                    Line(&f, x, y + bh, x, y, w, 35);
                }
            }
            break;
        case 1: {  // a ruled form: a table's lines at uneven spacing
            double x = 5;
            while (x < kWidth) {
                Line(&f, x, 0, x, kHeight, 1 + rng->Below(2), 40);
                // Columns are 8 to 68 px apart; the rows below are 12 to 26 px apart. The minimum
                // step also guarantees that the loop ends.
                x += 8 + rng->Uniform() * 60;
            }
            double y = 5;
            while (y < kHeight) {
                Line(&f, 0, y, kWidth, y, 1, 40);
                y += 12 + rng->Uniform() * 14;
            }
            break;
        }
        case 2:  // patches of hatching
            for (int i = 0; i < 14; ++i) {
                const double x = rx(), y = ry(), size = 60 + rng->Uniform() * 140, pitch = 3 + rng->Below(6);
                const double a = rng->Uniform() * M_PI;
                // (dx, dy) points along the strokes and (-dy, dx) across them. Each stroke extends
                // size / 2 both ways from a point moved o pixels across, so the patch is a rotated
                // square centred on (x, y).
                const double dx = std::cos(a), dy = std::sin(a);
                for (double o = -size / 2; o < size / 2; o += pitch)
                    Line(&f, x - dy * o - dx * size / 2, y + dx * o - dy * size / 2, x - dy * o + dx * size / 2,
                         y + dx * o + dy * size / 2, 1, 40);
            }
            break;
        default:  // circles and ellipses
            for (int i = 0; i < 40; ++i) {
                const double cx = rx(), cy = ry(), a = 5 + rng->Uniform() * 120, b = a * (0.4 + rng->Uniform() * 0.6);
                // Ninety chords of 4 degrees stay within about 0.1 px of the curve even at the
                // largest radius, 125 px.
                const int n = 90;
                for (int k = 0; k < n; ++k) {
                    const double t0 = 2 * M_PI * k / n, t1 = 2 * M_PI * (k + 1) / n;
                    // Width is drawn anew for each chord, so the outline varies in thickness along
                    // the way.
                    Line(&f, cx + a * std::cos(t0), cy + b * std::sin(t0), cx + a * std::cos(t1), cy + b * std::sin(t1),
                         1 + rng->Below(2), 40);
                }
            }
    }
    Blur(&f, 0.6);
    Noise(&f, 2, rng);
    return f;
}

// --- gratings ----------------------------------------------------------------------------

constexpr double kPitches[] = {1.5, 2, 2.5, 3, 4, 6, 9, 14};
constexpr double kGratingAngles[] = {0, 7, 30, 45, 90};
constexpr int kProfiles = 3;  // square 1:1, square 1:2 (thin dark bars), sine
// The 8 and 5 are the lengths of the two tables above. GratingOf repeats them, and their product
// 40, so they have to change together.
constexpr int kGratings = 8 * 5 * kProfiles;

void GratingOf(int variant, double *pitch, double *angle, int *profile) {
    *pitch = kPitches[variant % 8];
    *angle = kGratingAngles[(variant / 8) % 5];
    *profile = variant / 40;
}

imageio::Frame MakeGrating(int variant, Rng *rng) {
    double pitch = 0, angle = 0;
    int profile = 0;
    // Splits the variant like mixed-radix digits, pitch fastest and profile slowest. Variant 93 is
    // 2 * 40 + 1 * 8 + 5: profile 2, angle 7 degrees, pitch 6 px. Describe uses the same split, so
    // labels agree with the images.
    GratingOf(variant, &pitch, &angle, &profile);
    const Axes ax(angle);
    // Shifts the bars by a random part of one period, so their edges do not always fall at the
    // same place on the pixel grid.
    const double phase = rng->Uniform();
    const Field field = [=](double x, double y) {
        const double t = Frac(ax.U(x, y) / pitch + phase);
        if (profile == 2) return 0.5 + 0.5 * std::cos(2 * M_PI * t);
        // Dark takes the first half of the period, or the first third for the thin bars.
        return t < (profile == 0 ? 0.5 : 1.0 / 3) ? 0.0 : 1.0;
    };
    // Sixteen samples per pixel, since the narrowest dark bar is only half a pixel wide.
    imageio::Frame f = Sample(field, 4, 30, 220);
    Blur(&f, 0.5);
    Noise(&f, 2, rng);
    return f;
}

// --- 2D patterns: checks, dots, rings, and finders around random modules ------------------

imageio::Frame Modules(int cols, int rows, double module, double angle, const std::function<bool(int, int)> &dark) {
    // Draws a cols x rows grid centred on the frame and rotated about that centre, with paper
    // outside it. dark is called for every sample, nine per pixel, so it must depend only on its
    // cell; random modules therefore use Hash, not rng.
    const Axes ax(angle);
    const Field field = [=](double x, double y) {
        const double u = ax.U(x - kWidth / 2.0, y - kHeight / 2.0) / module + cols / 2.0;
        const double v = ax.V(x - kWidth / 2.0, y - kHeight / 2.0) / module + rows / 2.0;
        const int c = static_cast<int>(std::floor(u)), r = static_cast<int>(std::floor(v));
        // Guarantees that dark receives only cells inside the grid.
        if (u < 0 || v < 0 || c >= cols || r >= rows) return 1.0;
        return dark(c, r) ? 0.0 : 1.0;
    };
    return Sample(field, 3, 30, 220);
}

// A QR finder (7 x 7) at (c0, r0)?
bool InQrFinder(int c, int r, int c0, int r0, bool *dark) {
    // The accepted area reaches one module beyond the 7 x 7 finder on each side, so it includes
    // the light separator. The value in *dark is set only when the result is true.
    const int dc = c - c0, dr = r - r0;
    if (dc < -1 || dr < -1 || dc > 7 || dr > 7) return false;
    // Counts square rings from the centre: 0 and 1 form the dark core, 2 is light, 3 is the dark
    // frame and 4 the light separator.
    const int ring = std::max(std::abs(dc - 3), std::abs(dr - 3));
    *dark = ring == 3 || ring <= 1;
    return true;
}

// Describe indexes these names by variant, so their order must follow the cases in MakePattern.
constexpr const char *kPatternNames[] = {"checkerboard 3 px", "checkerboard 5 px at 20 deg", "random modules 4 px",
                                         "hexagonal dots", "concentric rings", "nested squares",
                                         "QR finders around random modules", "Data Matrix L and clock around random modules",
                                         "bullseye around random modules"};
constexpr int kPatterns = 9;

imageio::Frame MakePattern(int variant, Rng *rng, uint64_t seed) {
    imageio::Frame f;
    switch (variant) {
        case 0: f = Modules(250, 160, 3, 0, [](int c, int r) { return ((c + r) & 1) != 0; }); break;
        // The grid measures 1000 x 750 px, enough to cover the frame's corners after the turn of
        // 20 degrees.
        case 1: f = Modules(200, 150, 5, 20, [](int c, int r) { return ((c + r) & 1) != 0; }); break;
        case 2: f = Modules(150, 100, 4, 0, [seed](int c, int r) { return (Hash(seed, c, r) & 1) != 0; }); break;
        case 3: {  // a MaxiCode-like field of hexagonally packed dots
            const double p = 6 + rng->Below(4);
            f = Sample(
                [p](double x, double y) {
                    // Rows are 0.866 of the pitch apart, the height of an equilateral triangle,
                    // and every second row moves by half a pitch. That gives each dot six equally
                    // near neighbours.
                    const double row = std::floor(y / (p * 0.866));
                    const double off = std::fmod(row, 2) == 0 ? 0 : p / 2;
                    const double cx = std::floor((x - off) / p) * p + off + p / 2, cy = row * p * 0.866 + p * 0.433;
                    // The radius of 0.35 p is below half the row height, 0.433 p, so no dot
                    // crosses into the next row and checking one centre is enough.
                    return std::hypot(x - cx, y - cy) < p * 0.35 ? 0.0 : 1.0;
                },
                3, 30, 220);
            break;
        }
        case 4:
        case 5: {  // concentric rings or nested squares about a point of the frame
            const double p = 3 + rng->Below(4), cx = kWidth / 2.0 + rng->Uniform() * 100, cy = kHeight / 2.0;
            const bool square = variant == 5;
            f = Sample(
                [=](double x, double y) {
                    // The larger of the two offsets gives nested squares; the straight distance
                    // gives circles.
                    const double d = square ? std::max(std::abs(x - cx), std::abs(y - cy)) : std::hypot(x - cx, y - cy);
                    // Bands of p pixels alternate, starting dark at the centre.
                    return Frac(d / (2 * p)) < 0.5 ? 0.0 : 1.0;
                },
                3, 30, 220);
            break;
        }
        case 6: {  // three QR finders at the corners of a version-3 sized field of random modules
            const int n = 29;
            // Adds four light modules on each side; the shift by 4 makes (0, 0) the corner of the
            // symbol itself.
            f = Modules(n + 8, n + 8, 5, 12, [seed, n](int c, int r) {
                c -= 4;
                r -= 4;
                if (c < 0 || r < 0 || c >= n || r >= n) return false;
                bool d = false;
                // Finders come first so that they and their separators override the alternating
                // line in row and column 6, which in turn overrides the random modules.
                if (InQrFinder(c, r, 0, 0, &d) || InQrFinder(c, r, n - 7, 0, &d) || InQrFinder(c, r, 0, n - 7, &d)) return d;
                if (r == 6) return (c & 1) == 0;
                if (c == 6) return (r & 1) == 0;
                return (Hash(seed, c, r) & 1) != 0;
            });
            break;
        }
        case 7: {  // a Data Matrix L and clock track around random modules
            const int n = 26;
            f = Modules(n + 4, n + 4, 6, -8, [seed, n](int c, int r) {
                c -= 2;
                r -= 2;
                if (c < 0 || r < 0 || c >= n || r >= n) return false;
                // The order of these tests settles the corners: the solid left column and bottom
                // row win over the alternating top row and right column. At the top right the top
                // row decides, and column 25 is odd, so that module is light.
                if (c == 0 || r == n - 1) return true;
                if (r == 0) return (c & 1) == 0;
                if (c == n - 1) return (r & 1) != 0;
                return (Hash(seed, c, r) & 1) != 0;
            });
            break;
        }
        default: {  // a compact Aztec-like bullseye in random modules
            const int n = 23, mid = n / 2;
            f = Modules(n + 4, n + 4, 6, 5, [seed, n, mid](int c, int r) {
                c -= 2;
                r -= 2;
                if (c < 0 || r < 0 || c >= n || r >= n) return false;
                const int ring = std::max(std::abs(c - mid), std::abs(r - mid));
                // Rings 0, 2 and 4 are dark, making a bullseye of 9 x 9 modules around module (11,
                // 11).
                if (ring < 5) return ring % 2 == 0;
                return (Hash(seed, c, r) & 1) != 0;
            });
        }
    }
    Blur(&f, 0.6);
    Noise(&f, 2, rng);
    return f;
}

struct KindVariants {
    const char *name;
    int variants;
};
// All walks this table, and the names must match those tested in Make and Describe. Counts for
// fabric, wood and text follow their tables; those for noise, gradient and lineart are written by
// hand and must cover the switch cases plus the default.
constexpr KindVariants kKinds[] = {
    {"noise", 6},  {"gradient", 4}, {"fabric", static_cast<int>(sizeof kFabrics / sizeof kFabrics[0])},
    {"wood", static_cast<int>(sizeof kWoods / sizeof kWoods[0])}, {"text", static_cast<int>(sizeof kTexts / sizeof kTexts[0])},
    {"lineart", 4}, {"grating", kGratings}, {"pattern", kPatterns},
};

}  // namespace

// The variant must be in range for its kind, as it indexes the tables unchecked. Grating variant
// 93 with seed 1 reads "grating/93 seed 1: sine, 6.0 px period, 7 deg".
std::string Describe(const Texture &t) {
    char buf[200];
    const std::string k = t.kind;
    std::string what;
    if (k == "fabric") {
        const Fabric &s = kFabrics[t.variant];
        std::snprintf(buf, sizeof buf, "%s weave, %.1f px, %.0f deg", s.weave, s.pitch, s.angle);
        what = buf;
    } else if (k == "wood") {
        const WoodGrain &s = kWoods[t.variant];
        std::snprintf(buf, sizeof buf, "%s grain, %.0f px rings, %.0f deg", s.straight ? "straight" : "ring", s.pitch, s.angle);
        what = buf;
    } else if (k == "text") {
        const TextStyle &s = kTexts[t.variant];
        std::snprintf(buf, sizeof buf, "%.1f px dots, %.0f deg%s, \"%s\"", s.dot, s.angle, s.bold ? ", bold" : "", s.set);
        what = buf;
    } else if (k == "grating") {
        double pitch = 0, angle = 0;
        int profile = 0;
        GratingOf(t.variant, &pitch, &angle, &profile);
        static constexpr const char *kProfileNames[] = {"bars 1:1", "thin dark bars 1:2", "sine"};
        std::snprintf(buf, sizeof buf, "%s, %.1f px period, %.0f deg", kProfileNames[profile], pitch, angle);
        what = buf;
    } else if (k == "pattern") {
        what = kPatternNames[t.variant];
    } else {
        what = "variant " + std::to_string(t.variant);
    }
    return k + "/" + std::to_string(t.variant) + " seed " + std::to_string(t.seed) + ": " + what;
}

imageio::Frame Make(const Texture &t) {
    const std::string k = t.kind;
    uint64_t name = 1469598103934665603ull;  // FNV-1a of the kind's name
    for (char c : k) name = (name ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    // Mixing in the name and variant gives textures that share a seed different random streams.
    // Overflow wraps, as all the operands are unsigned.
    Rng rng{t.seed * 0x2545F4914F6CDD1Dull + static_cast<uint64_t>(t.variant) * 7919 + name};
    if (k == "noise") return MakeNoise(t.variant, &rng);
    if (k == "gradient") return MakeGradient(t.variant, &rng);
    // Fabric, wood and pattern also receive the plain seed for their hashes, so variants of one
    // kind share the same underlying noise for a given seed. All wood variants with seed 1, for
    // instance, use the same turbulence.
    if (k == "fabric") return MakeFabric(t.variant, &rng, t.seed);
    if (k == "wood") return MakeWood(t.variant, &rng, t.seed);
    if (k == "text") return MakeText(t.variant, &rng);
    if (k == "lineart") return MakeLineArt(t.variant, &rng);
    if (k == "grating") return MakeGrating(t.variant, &rng);
    // Any name not matched above ends up here.
    return MakePattern(t.variant, &rng, t.seed);
}

// Seeds run from 1 to seeds. The kinds other than grating have 45 variants in all and gratings add
// 120, so seeds = 2 yields 210 textures; zero or less yields the gratings alone.
std::vector<Texture> All(int seeds) {
    std::vector<Texture> out;
    for (const KindVariants &k : kKinds)
        for (int v = 0; v < k.variants; ++v)
            // A grating's seed moves only its phase and noise: one each.
            for (int s = 1; s <= (std::string(k.name) == "grating" ? 1 : seeds); ++s)
                out.push_back({k.name, v, static_cast<uint64_t>(s)});
    return out;
}

}  // namespace textures
