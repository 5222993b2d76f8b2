/*
 * Draws a symbol into a grey frame by walking the image's pixels and mapping sample points back to
 * module coordinates, so that no pixel is left unfilled. MakeTransform builds the mapping and its
 * inverse from the placement options, and Rasterise uses the inverse to choose ink, paper or
 * background. Render then applies uneven light, the hot spot, blur, motion and noise in that order
 * on doubles, and rounds to bytes once at the end. The transform is returned with the frame, so a
 * caller can find where a module landed.
 */
#include "support/render.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace testkit {

namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: small, fast and the same everywhere, so a seed names the same frame on every
// machine that rounds doubles the same way.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In (0, 1].
    double Uniform() { return (static_cast<double>(Next() >> 11) + 1.0) * (1.0 / 9007199254740992.0); }
    // Box-Muller: two uniform draws give two independent normal values, and the second is kept for
    // the next call. Uniform never returns 0, so the logarithm stays finite.
    double Gaussian() {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        const double r = std::sqrt(-2.0 * std::log(Uniform())), a = 2.0 * kPi * Uniform();
        spare_ = r * std::sin(a);
        haveSpare_ = true;
        return r * std::cos(a);
    }

private:
    uint64_t state_;
    double spare_ = 0;
    bool haveSpare_ = false;
};

// Matrices are row-major and b is applied first. out must not be a or b, since both are still read
// while it is written.
void Multiply(const double a[9], const double b[9], double out[9]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
        }
    }
}

void Invert(const double m[9], double out[9]) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // A singular matrix gets an all-zero inverse instead of a division by zero. ToSymbol then
    // finds a zero denominator for any point and reports failure, so the frame shows background
    // only.
    const double k = det != 0 ? 1.0 / det : 0.0;
    out[0] = A * k;
    out[1] = -(b * i - c * h) * k;
    out[2] = (b * f - c * e) * k;
    out[3] = B * k;
    out[4] = (a * i - c * g) * k;
    out[5] = -(a * f - c * d) * k;
    out[6] = C * k;
    out[7] = -(a * h - b * g) * k;
    out[8] = (a * e - b * d) * k;
}

// The homography taking the unit square's corners (0,0), (1,0), (1,1), (0,1) to q[0..3].
void SquareToQuad(const std::array<Point, 4> &q, double m[9]) {
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dx3 = q[0].x - q[1].x + q[2].x - q[3].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y, dy3 = q[0].y - q[1].y + q[2].y - q[3].y;
    double g = 0, h = 0;
    // For a parallelogram both sums are zero and the map stays affine with g = h = 0. Only corners
    // that depart from one need the perspective terms.
    if (dx3 != 0 || dy3 != 0) {
        const double det = dx1 * dy2 - dx2 * dy1;
        if (det != 0) {
            g = (dx3 * dy2 - dx2 * dy3) / det;
            h = (dx1 * dy3 - dx3 * dy1) / det;
        }
    }
    m[0] = q[1].x - q[0].x + g * q[1].x;
    m[1] = q[3].x - q[0].x + h * q[3].x;
    m[2] = q[0].x;
    m[3] = q[1].y - q[0].y + g * q[1].y;
    m[4] = q[3].y - q[0].y + h * q[3].y;
    m[5] = q[0].y;
    m[6] = g;
    m[7] = h;
    m[8] = 1;
}

std::array<Point, 4> PlacedCorners(const Symbol &symbol, const RenderOptions &o) {
    if (o.corners) return *o.corners;
    const Point c = o.center.value_or(Point{o.width / 2.0, o.height / 2.0});
    const double w = symbol.width * o.moduleSize / 2, h = symbol.height * o.moduleSize / 2;
    // Keystone shortens the top edge alone: 0.2 leaves 80% of the bottom width. The clamp keeps at
    // least a tenth, so the quad does not collapse to a triangle.
    const double top = std::clamp(1.0 - o.keystone, 0.1, 1.0);
    const std::array<Point, 4> local = {Point{-w * top, -h}, Point{w * top, -h}, Point{w, h}, Point{-w, h}};
    const double a = o.angleDeg * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    std::array<Point, 4> out;
    for (size_t i = 0; i < 4; ++i) {
        // y grows downwards in the image, so a positive angle turns the symbol clockwise as seen.
        out[i] = Point{c.x + local[i].x * ca - local[i].y * sa, c.y + local[i].x * sa + local[i].y * ca};
    }
    return out;
}

// The cylinder: a point at arc length u from the axis shows at R sin(u / R), scaled so that
// the symbol's left and right edges stay where they are.
double Bend(double u, double width, double bendRad) {
    if (bendRad <= 0) return u;
    const double half = width / 2;
    // bendRad is the whole angle the symbol spans, so its edges lie at half of it on either side.
    // With width 20 and 60 degrees, u = 15 gives 10 + 10 * sin(15°) / sin(30°), about 15.18:
    // modules widen in the middle and narrow towards the edges.
    return half + half * std::sin(bendRad * (u - half) / width) / std::sin(bendRad / 2);
}

double Unbend(double u, double width, double bendRad) {
    if (bendRad <= 0) return u;
    const double half = width / 2;
    if (std::fabs(u - half) > half) return u;  // beyond the edges the paper is flat
    const double t = (u - half) / half * std::sin(bendRad / 2);
    // Solves Bend for u. The clamp absorbs rounding that could push the sine just past 1, where
    // asin returns NaN.
    return half + width / bendRad * std::asin(std::clamp(t, -1.0, 1.0));
}

}  // namespace

Point Transform::ToImage(Point p) const {
    // Mirror, bend, then homography; ToSymbol undoes them in the opposite order, and a step added
    // to one needs its inverse in the other.
    if (mirror) p.x = symbolWidth - p.x;
    p.x = Bend(p.x, symbolWidth, bendRad);
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    return Point{(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// Returns false, with *out untouched, for an image point that no symbol point projects to.
bool Transform::ToSymbol(Point q, Point *out) const {
    const double w = inv[6] * q.x + inv[7] * q.y + inv[8];
    if (w == 0) return false;
    Point p{(inv[0] * q.x + inv[1] * q.y + inv[2]) / w, (inv[3] * q.x + inv[4] * q.y + inv[5]) / w};
    // Image points beyond the horizon map back to points that the forward map sends through
    // infinity: their forward denominator is not positive.
    if (h[6] * p.x + h[7] * p.y + h[8] <= 0) return false;
    p.x = Unbend(p.x, symbolWidth, bendRad);
    if (mirror) p.x = symbolWidth - p.x;
    *out = p;
    return true;
}

Transform MakeTransform(const Symbol &symbol, const RenderOptions &o) {
    Transform t;
    t.symbolWidth = symbol.width;
    t.symbolHeight = symbol.height;
    t.mirror = o.mirror;
    // Staying below 180 degrees keeps the half angle under 90, where the sine still rises and
    // Unbend has a single answer.
    t.bendRad = std::clamp(o.bendDeg, 0.0, 179.0) * kPi / 180;
    if (symbol.width <= 0 || symbol.height <= 0) return t;
    double square[9];
    SquareToQuad(PlacedCorners(symbol, o), square);
    // Brings module coordinates to the unit square that SquareToQuad starts from.
    const double scale[9] = {1 / symbol.width, 0, 0, 0, 1 / symbol.height, 0, 0, 0, 1};
    Multiply(square, scale, t.h);
    Invert(t.h, t.inv);
    return t;
}

namespace {

void BlurRows(std::vector<double> &img, int w, int h, const std::vector<double> &k, bool vertical) {
    const int radius = static_cast<int>(k.size()) / 2;
    const int n = vertical ? h : w, lines = vertical ? w : h;
    // Results go to a separate line first, because the kernel still needs the unblurred values of
    // neighbours already passed. Beyond the border the edge pixel repeats.
    std::vector<double> line(static_cast<size_t>(n));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> double & {
            return vertical ? img[static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(l)]
                            : img[static_cast<size_t>(l) * static_cast<size_t>(w) + static_cast<size_t>(i)];
        };
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int j = -radius; j <= radius; ++j) sum += k[static_cast<size_t>(j + radius)] * at(std::clamp(i + j, 0, n - 1));
            line[static_cast<size_t>(i)] = sum;
        }
        for (int i = 0; i < n; ++i) at(i) = line[static_cast<size_t>(i)];
    }
}

void GaussianBlur(std::vector<double> &img, int w, int h, double sigma) {
    if (sigma <= 0) return;
    // A two-dimensional Gaussian splits into a row pass and a column pass, which costs far less
    // than a square kernel. It is cut at three sigma, so sigma 0.8 gives radius 3 and 7 weights,
    // and dividing by their sum keeps flat areas at their level.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> k(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += k[static_cast<size_t>(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double &v : k) v /= sum;
    BlurRows(img, w, h, k, false);
    BlurRows(img, w, h, k, true);
}

// Light added around one point, falling off as a Gaussian.
void AddHotSpot(std::vector<double> &img, int w, int h, const RenderOptions &o) {
    if (o.hotSpot <= 0 || o.hotSpotRadius <= 0) return;
    // hotSpotRadius acts as the Gaussian's sigma: at that distance about 61% of the peak is added.
    // Sums may pass 255 here and are clipped only in Render.
    const double k = -0.5 / (o.hotSpotRadius * o.hotSpotRadius);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - o.hotSpotCenter.x, dy = y + 0.5 - o.hotSpotCenter.y;
            img[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] +=
                o.hotSpot * std::exp(k * (dx * dx + dy * dy));
        }
    }
}

// The mean along a straight path centred on each pixel: samples every quarter pixel,
// bilinear between pixels, the frame's border extended. Every sample is the same shift of
// the whole image, so its four weights hold for every pixel.
void MotionBlur(std::vector<double> &img, int w, int h, double length, double angleDeg) {
    if (length <= 0) return;
    const int n = std::max(2, static_cast<int>(std::ceil(length * 4)) + 1);
    const double a = angleDeg * kPi / 180, ux = std::cos(a), uy = std::sin(a);
    // The shifts below add into img, so they must read from an unblurred copy.
    const std::vector<double> src = img;
    std::fill(img.begin(), img.end(), 0.0);
    std::vector<size_t> col0(static_cast<size_t>(w)), col1(static_cast<size_t>(w));
    for (int i = 0; i < n; ++i) {
        const double t = length * (static_cast<double>(i) / (n - 1) - 0.5);
        const double dx = t * ux, dy = t * uy;
        // floor, not truncation, keeps the fractions in [0, 1) for negative shifts: dx = -0.25
        // gives ix = -1 and fx = 0.75. The four weights add up to 1 / n, so the n samples together
        // preserve brightness.
        const int ix = static_cast<int>(std::floor(dx)), iy = static_cast<int>(std::floor(dy));
        const double fx = dx - ix, fy = dy - iy;
        const double w00 = (1 - fx) * (1 - fy) / n, w10 = fx * (1 - fy) / n, w01 = (1 - fx) * fy / n, w11 = fx * fy / n;
        for (int x = 0; x < w; ++x) {
            col0[static_cast<size_t>(x)] = static_cast<size_t>(std::clamp(x + ix, 0, w - 1));
            col1[static_cast<size_t>(x)] = static_cast<size_t>(std::clamp(x + ix + 1, 0, w - 1));
        }
        for (int y = 0; y < h; ++y) {
            const double *r0 = &src[static_cast<size_t>(std::clamp(y + iy, 0, h - 1)) * static_cast<size_t>(w)];
            const double *r1 = &src[static_cast<size_t>(std::clamp(y + iy + 1, 0, h - 1)) * static_cast<size_t>(w)];
            double *out = &img[static_cast<size_t>(y) * static_cast<size_t>(w)];
            for (int x = 0; x < w; ++x) {
                const size_t c0 = col0[static_cast<size_t>(x)], c1 = col1[static_cast<size_t>(x)];
                out[x] += w00 * r0[c0] + w10 * r0[c1] + w01 * r1[c0] + w11 * r1[c1];
            }
        }
    }
}

// What one sample point shows: ink, paper or what lies beyond the paper.
enum class Surface : uint8_t { kInk, kPaper, kBeyond };

Surface SampleSurface(const Symbol &symbol, const Transform &t, const RenderOptions &o, Point q) {
    Point p;
    if (!t.ToSymbol(q, &p)) return Surface::kBeyond;
    // A negative quiet zone means paper without end. Otherwise points in the margin pass too, so
    // DarkAt is also asked about coordinates outside the symbol.
    const bool onPaper = o.quietZone < 0 || (p.x >= -o.quietZone && p.y >= -o.quietZone &&
                                             p.x < symbol.width + o.quietZone && p.y < symbol.height + o.quietZone);
    if (!onPaper) return Surface::kBeyond;
    return symbol.DarkAt(p) ? Surface::kInk : Surface::kPaper;
}

double SurfaceLevel(Surface s, const RenderOptions &o) {
    switch (s) {
        // Inversion swaps ink and paper but leaves the background as given.
        case Surface::kInk: return o.invert ? o.light : o.dark;
        case Surface::kPaper: return o.invert ? o.dark : o.light;
        case Surface::kBeyond: break;
    }
    return o.background;
}

// The smallest side of a module in the image, probed over the symbol.
double MinModulePixels(const Symbol &symbol, const Transform &t) {
    double least = 1e9;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            // Perspective and bending change module size across the symbol, so a 9 x 9 grid is
            // probed. Using side minus 1 keeps the probed module inside: the last one ends exactly
            // on the edge.
            const Point p{(symbol.width - 1) * i / 8.0, (symbol.height - 1) * j / 8.0};
            const Point a = t.ToImage(p), b = t.ToImage({p.x + 1, p.y}), c = t.ToImage({p.x, p.y + 1});
            least = std::min({least, std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - a.x, c.y - a.y)});
        }
    }
    return least;
}

double SupersampledPixel(const Symbol &symbol, const Transform &t, const RenderOptions &o, int x, int y, int n) {
    double sum = 0;
    for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
            // Samples sit at the centres of n x n cells; n = 4 puts them at 0.125, 0.375, 0.625
            // and 0.875 of the pixel.
            sum += SurfaceLevel(SampleSurface(symbol, t, o, Point{x + (sx + 0.5) / n, y + (sy + 0.5) / n}), o);
        }
    }
    return sum / (n * n);
}

// Pixels are supersampled; where modules are at least a pixel wide, a pixel whose corners,
// edge midpoints and centre all show the same surface takes that surface's level without
// it, which saves most of the work. Hexagons leave gaps thinner than a pixel: no shortcut.
void Rasterise(const Symbol &symbol, const Transform &t, const RenderOptions &o, std::vector<double> *img) {
    const int w = o.width, h = o.height, n = std::clamp(o.supersample, 1, 16);
    // With modules under a pixel wide, a thin bar could slip between the nine probes and be lost,
    // so such symbols are supersampled throughout.
    const bool shortcut = n > 1 && !symbol.hexagonal && MinModulePixels(symbol, t) >= 1.0;
    // Probes lie half a pixel apart and neighbouring pixels share those on their common border:
    // 640 pixels need 1281 per row. Pixel x uses columns 2x to 2x + 2.
    const size_t gw = shortcut ? 2 * static_cast<size_t>(w) + 1 : 0;
    std::vector<Surface> grid(shortcut ? gw * (2 * static_cast<size_t>(h) + 1) : 0);
    // shortcut is tested first because gw is 0 without it and the division would fail.
    for (size_t j = 0; shortcut && j < grid.size() / gw; ++j) {
        for (size_t i = 0; i < gw; ++i) grid[j * gw + i] = SampleSurface(symbol, t, o, Point{i / 2.0, j / 2.0});
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = 0;
            bool uniform = shortcut;
            if (shortcut) {
                const size_t i0 = 2 * static_cast<size_t>(x), j0 = 2 * static_cast<size_t>(y);
                const Surface s = grid[j0 * gw + i0];
                for (size_t j = j0; j <= j0 + 2 && uniform; ++j) {
                    for (size_t i = i0; i <= i0 + 2 && uniform; ++i) uniform = grid[j * gw + i] == s;
                }
                v = SurfaceLevel(s, o);
            }
            (*img)[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                uniform ? v : SupersampledPixel(symbol, t, o, x, y, n);
        }
    }
}

}  // namespace

Rendered Render(const Symbol &symbol, const RenderOptions &o) {
    Rendered out;
    // An unusable symbol or size yields a default Rendered, which callers must be ready for.
    if (!symbol.ok || o.width <= 0 || o.height <= 0) return out;
    out.transform = MakeTransform(symbol, o);
    const int w = o.width, h = o.height;
    std::vector<double> img(static_cast<size_t>(w) * static_cast<size_t>(h));
    Rasterise(symbol, out.transform, o, &img);
    if (o.unevenLight > 0) {
        const double a = o.lightAngleDeg * kPi / 180, dx = std::cos(a), dy = std::sin(a);
        // Projections of the frame's corners bound the gradient.
        const double p[4] = {0, w * dx, h * dy, w * dx + h * dy};
        const double lo = *std::min_element(p, p + 4), hi = *std::max_element(p, p + 4);
        const double span = hi > lo ? hi - lo : 1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // t runs from 0 on the side the gradient starts to 1 on the far side, measured at
                // pixel centres. unevenLight 0.4 therefore dims the far corner to about 60% of its
                // level.
                const double t = ((x + 0.5) * dx + (y + 0.5) * dy - lo) / span;
                img[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] *= 1 - std::clamp(o.unevenLight, 0.0, 1.0) * t;
            }
        }
    }
    AddHotSpot(img, w, h, o);
    GaussianBlur(img, w, h, o.blurSigma);
    MotionBlur(img, w, h, o.motionLength, o.motionAngleDeg);
    // Seeded afresh per call, so equal options repeat the same noise. It is added after both
    // blurs, which would otherwise smooth it away.
    Rng rng(o.seed);
    out.frame = Frame(w, h);
    for (size_t i = 0; i < img.size(); ++i) {
        double v = img[i];
        if (o.noiseSigma > 0) v += o.noiseSigma * rng.Gaussian();
        // Clipping this late lets light beyond 255 spread through the blurs first.
        out.frame.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    return out;
}

uint8_t SampleNearest(const Frame &frame, Point p) {
    // Pixel x covers x up to but not including x + 1, hence floor. Points outside take the nearest
    // edge pixel; the frame must hold at least one pixel.
    const int x = std::clamp(static_cast<int>(std::floor(p.x)), 0, frame.width - 1);
    const int y = std::clamp(static_cast<int>(std::floor(p.y)), 0, frame.height - 1);
    return frame.At(x, y);
}

void PaintBlots(Frame &frame, int x0, int y0, int x1, int y1, uint64_t seed, int areaPerBlot) {
    const int w = frame.width, h = frame.height;
    std::mt19937_64 rng(seed);
    // One blot per areaPerBlot pixels of the rectangle: 100 x 50 at 500 gives 10. A non-positive
    // areaPerBlot paints none.
    const int count = areaPerBlot > 0 ? (x1 - x0) * (y1 - y0) / areaPerBlot : 0;
    for (int k = 0; k < count; ++k) {
        // Taking remainders of raw mt19937_64 output, not a library distribution, makes a seed
        // give the same blots with any standard library. The order of the draws is part of that
        // result.
        const int cx = x0 + static_cast<int>(rng() % static_cast<uint64_t>(std::max(1, x1 - x0)));
        const int cy = y0 + static_cast<int>(rng() % static_cast<uint64_t>(std::max(1, y1 - y0)));
        // Blots are squares of 1 to 3 pixels growing right and down from their corner, so they may
        // spill up to 2 pixels past the rectangle; the test below confines them to the frame.
        const int d = 1 + static_cast<int>(rng() % 3);
        const uint8_t v = (rng() & 1) != 0 ? 30 : 220;
        for (int y = cy; y < cy + d; ++y)
            for (int x = cx; x < cx + d; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h) frame.pixels[static_cast<size_t>(y) * w + x] = v;
    }
}

}  // namespace testkit
