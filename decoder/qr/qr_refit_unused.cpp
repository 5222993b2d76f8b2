// Resampling and edge routines of the re-fit that no decode path calls: projection
// resampling of a small grey image, resampling a finder window, and row/column edge lists.
#include "core/pixel.h"
#include "qr/qr_refit.h"
#include "toolkit/perspective.h"

namespace vexo {

namespace {

i32 AbsI(i32 v) { return v < 0 ? -v : v; }

// Working grid of QR_ResampleFinderWindow, sized for the largest window: k = 49 gives a side of 5
// * 49 + 2 = 247. It is one static buffer which that function fills, shrinks in place and copies
// out, so two calls must not overlap in time.
u8 g_projection[kQrProjectionMaxSide * kQrProjectionMaxSide];

// One row (direction 1) or column (0) of the installed image through the toolkit's edge list.
i32 EdgesAlongLine(i32 index, i32 direction, i32 ratio, i32 minStep, EDGE_ITEM *edges, i32 capacity) {
    const i32 lines = direction == 1 ? g_image.height : g_image.width;
    if (edges == nullptr || capacity <= 0 || g_image.data == nullptr || index < 0 || index >= lines) return 0;
    EDGE_LINE line{};
    // The line starts at its first pixel: for a row, index full rows into the image; for a column,
    // pixel index of the top row. The i64 product keeps a large image from overflowing the offset.
    line.samples = g_image.data + (direction == 1 ? static_cast<i64>(index) * g_image.width : index);
    line.sampleCount = direction == 1 ? g_image.width : g_image.height;
    line.linePosition = index;
    line.linePosition16 = 16 * index;
    line.direction = direction;
    line.edges = edges;
    line.capacity = capacity;
    line.ratio = ratio;
    line.minStep = minStep;
    if (direction == 1) {
        Prof_RowEdges(&line);
    } else {
        Prof_ColumnEdges(&line);
    }
    return line.edgeCount;
}

}  // namespace

i32 QR_ReducePeaks(const i32 *profile, i32 length, i32 k, i32 *out) {
    if (profile == nullptr || out == nullptr || k <= 0 || length < 3 || length > kQrProjectionMaxSide) return 0;
    i32 d2[kQrProjectionMaxSide];
    // The ends have no second difference; zero keeps them from being peaks while giving positions
    // 1 and length - 2 a neighbour to be compared with.
    d2[0] = d2[length - 1] = 0;
    for (i32 i = 1; i < length - 1; ++i) d2[i] = profile[i - 1] - 2 * profile[i] + profile[i + 1];
    i32 peaks[kQrProjectionMaxSide];
    i32 count = 0;
    for (i32 i = 1; i < length - 1; ++i) {
        // The uneven comparison counts a flat top once, at its last position. The profile 5, 2, 2,
        // 5 has second differences 0, 3, 3, 0 and yields position 2.
        if (d2[i] > 0 && d2[i] >= d2[i - 1] && d2[i] > d2[i + 1]) peaks[count++] = i;
    }
    // Peaks can be dropped but not invented, so too few of them fail before out is written.
    if (count < k) return 0;
    // Drop the weakest peak (the later one on ties) until k remain.
    while (count > k) {
        i32 weakest = 0;
        for (i32 j = 1; j < count; ++j) {
            if (d2[peaks[j]] <= d2[peaks[weakest]]) weakest = j;
        }
        // Closing the gap by shifting keeps the positions ascending, which the callers need to
        // keep the samples in image order.
        for (i32 j = weakest; j + 1 < count; ++j) peaks[j] = peaks[j + 1];
        --count;
    }
    for (i32 j = 0; j < k; ++j) out[j] = peaks[j];
    return k;
}

i32 QR_FindProfileMinima(const i32 *profile, i32 length, i32 k, i32 *out) {
    if (profile == nullptr || out == nullptr || k <= 0 || length < 3 || length > kQrProjectionMaxSide) return 0;
    i32 minima[kQrProjectionMaxModules];
    i32 count = 0;
    for (i32 i = 1; i < length - 1 && count < kQrProjectionMaxModules; ++i) {
        // A flat minimum counts once, at its first position: 5, 2, 2, 5 gives position 1.
        // QR_ReducePeaks would place the same minimum at 2.
        if (profile[i] < profile[i - 1] && profile[i] <= profile[i + 1]) minima[count++] = i;
    }
    if (count != k) return QR_ReducePeaks(profile, length, k, out);
    for (i32 j = 0; j < k; ++j) out[j] = minima[j];
    return k;
}

i32 QR_ResampleByProjection(u8 *image, i32 s, i32 k) {
    if (image == nullptr || s < 3 || s > kQrProjectionMaxSide || k < 1 || k > s || k > kQrProjectionMaxModules) return 0;
    i32 columns[kQrProjectionMaxSide] = {};
    i32 rows[kQrProjectionMaxSide] = {};
    for (i32 y = 1; y < s - 1; ++y) {
        for (i32 x = 1; x < s - 1; ++x) {
            // Vertical module boundaries raise gx and horizontal ones gy. The difference summed
            // down a column is high on a column boundary and low between boundaries, so the minima
            // serve as module centres; rows use the opposite sign. The outermost pixels lack a
            // neighbour, and their sums stay 0.
            const i32 gx = AbsI(image[y * s + x + 1] - image[y * s + x - 1]);
            const i32 gy = AbsI(image[(y + 1) * s + x] - image[(y - 1) * s + x]);
            columns[x] += gx - gy;
            rows[y] += gy - gx;
        }
    }
    i32 cx[kQrProjectionMaxModules], cy[kQrProjectionMaxModules];
    // Both axes must yield k centres before the image is touched, so a failure leaves it as it
    // was.
    if (QR_FindProfileMinima(columns, s, k, cx) != k || QR_FindProfileMinima(rows, s, k, cy) != k) return 0;
    u8 samples[kQrProjectionMaxModules * kQrProjectionMaxModules];
    for (i32 j = 0; j < k; ++j) {
        for (i32 i = 0; i < k; ++i) samples[j * k + i] = image[cy[j] * s + cx[i]];
    }
    // The result is packed into the first k * k bytes with a row length of k, no longer s; the
    // bytes behind it keep their old values.
    for (i32 i = 0; i < k * k; ++i) image[i] = samples[i];
    return 1;
}

i32 QR_ResampleByProjectionSmall(u8 *image, i32 s, i32 k) { return k < 50 ? QR_ResampleByProjection(image, s, k) : 0; }

i32 QR_ResampleFinderWindow(const QR_FINDER_PATTERN *finder, i32 k, u8 *out) {
    if (finder == nullptr || out == nullptr || k < 7 || k > kQrProjectionMaxModules || g_frame.sampleBilinear == nullptr) return 0;
    // Ring corners at the centres of the finder's corner modules, in tenths of a module.
    const GEO_POINT from[4] = {{5, 5}, {65, 5}, {65, 65}, {5, 65}};
    PERSPECTIVE t{};
    if (Geo_FitPerspectivePairs(from, finder->corners, 4, 1 << 20, &t) != 1) return 0;
    // For k = 7 the side is 37 and the positions run from -1 to 71 tenths, just past the window's
    // 0 to 70. Module m has its centre at sample 5 m + 3, as 2 (5 m + 3) - 1 = 10 m + 5.
    const i32 side = 5 * k + 2;
    for (i32 j = 0; j < side; ++j) {
        for (i32 i = 0; i < side; ++i) {
            // Sample i sits at (2 i - 1) / 10 module: five a module, one spare on each side.
            i32 x = 0, y = 0;
            const bool mapped = Geo_MapPointPerspective(&t, 2 * i - 1, 2 * j - 1, &x, &y) == 1;
            // A point the perspective cannot map becomes 0, so the grid has no stale samples from
            // an earlier call.
            g_projection[j * side + i] = static_cast<u8>(mapped ? g_frame.sampleBilinear(x, y, 0) : 0);
        }
    }
    if (QR_ResampleByProjection(g_projection, side, k) != 1) return 0;
    for (i32 i = 0; i < k * k; ++i) out[i] = g_projection[i];
    return 1;
}

i32 QR_EdgesAlongRow(i32 row, i32 ratio, i32 minStep, EDGE_ITEM *edges, i32 capacity) {
    return EdgesAlongLine(row, 1, ratio, minStep, edges, capacity);
}

i32 QR_EdgesAlongColumn(i32 column, i32 ratio, i32 minStep, EDGE_ITEM *edges, i32 capacity) {
    return EdgesAlongLine(column, 0, ratio, minStep, edges, capacity);
}

}  // namespace vexo
