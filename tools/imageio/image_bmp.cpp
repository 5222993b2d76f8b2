// BMP, read here: the file header, an info header of any of the usual sizes (12, the older
// form, to 124), then rows bottom first (a negative height: top first), each padded to four
// bytes. Palette images of 1, 4 and 8 bits, 16 and 32 bits with bit fields (or their default
// fields) and 24 bits are read; run-length compressed ones are refused. Alpha is left out:
// writers disagree on whether the fourth byte of a 32-bit pixel is alpha at all.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "row_reducer.h"

namespace imageio {

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

uint32_t Le(std::string_view b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// One colour channel's bit field: where it sits and how many values it has.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;  // mask >> shift; 0 for an empty field

    static Field Of(uint32_t mask) {
        Field f;
        f.mask = mask;
        if (mask == 0) return f;
        while (((mask >> f.shift) & 1u) == 0) ++f.shift;
        f.max = mask >> f.shift;
        return f;
    }
    uint8_t Value(uint32_t pixel) const {
        if (max == 0) return 0;
        return static_cast<uint8_t>((uint64_t{(pixel & mask) >> shift} * 255 + max / 2) / max);
    }
};

struct BmpLayout {
    int64_t width = 0, height = 0;  // height positive; topDown tells the row order
    bool topDown = false;
    int bits = 0;
    size_t dataAt = 0;
    uint64_t rowBytes = 0;
    Field red, green, blue;
    uint8_t palette[256] = {};  // grey of each index; indices past the palette are black
};

bool Bad(std::string *error, const std::string &why) { return Fail(error, "bad BMP: " + why); }

// The palette after the info header (and a 40-byte header's fields): 4 bytes an entry, 3 in
// the 12-byte form.
bool ReadPalette(std::string_view b, size_t at, uint32_t used, bool core, BmpLayout *l, std::string *error) {
    const uint32_t most = 1u << l->bits;
    const uint32_t count = used == 0 || used > most ? most : used;
    const size_t entry = core ? 3 : 4;
    if (at > b.size() || (b.size() - at) / entry < count) return Bad(error, "palette cut short");
    for (uint32_t i = 0; i < count; ++i) {
        const size_t p = at + i * entry;
        l->palette[i] = GreyOf(static_cast<uint8_t>(b[p + 2]), static_cast<uint8_t>(b[p + 1]), static_cast<uint8_t>(b[p]));
    }
    return true;
}

bool ReadLayout(std::string_view b, BmpLayout *l, std::string *error) {
    if (b.size() < kFileHeader + 4) return Bad(error, "header cut short");
    const uint32_t headerSize = Le(b, kFileHeader, 4);
    const bool core = headerSize == 12;
    if (!core && headerSize != 16 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 &&
        headerSize != 108 && headerSize != 124) {
        return Fail(error, "unsupported BMP header size " + std::to_string(headerSize));
    }
    if (b.size() < kFileHeader + headerSize) return Bad(error, "header cut short");
    const size_t h = kFileHeader;
    int64_t height = 0;
    uint32_t compression = kRgb, used = 0;
    if (core) {
        l->width = Le(b, h + 4, 2);
        height = Le(b, h + 6, 2);
        l->bits = static_cast<int>(Le(b, h + 10, 2));
    } else {
        l->width = static_cast<int32_t>(Le(b, h + 4, 4));
        height = static_cast<int32_t>(Le(b, h + 8, 4));
        l->bits = static_cast<int>(Le(b, h + 14, 2));
        if (headerSize >= 20) compression = Le(b, h + 16, 4);
        if (headerSize >= 36) used = Le(b, h + 32, 4);
    }
    l->topDown = height < 0;
    l->height = height < 0 ? -height : height;
    if (!LoadableSize(l->width, l->height, "BMP", error)) return false;
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) {
        return Fail(error, "compressed BMP images are not supported (format not supported)");
    }
    const int bits = l->bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Fail(error, "unsupported BMP depth of " + std::to_string(bits) + " bits");
    }
    size_t after = h + headerSize;
    if (compression != kRgb) {
        if (bits != 16 && bits != 32) return Bad(error, "bit fields on a " + std::to_string(bits) + "-bit image");
        // A 40-byte header is followed by the fields; larger ones hold them.
        size_t at = h + 40;
        if (headerSize == 40) {
            const size_t n = compression == kAlphaBitFields ? 16 : 12;
            if (b.size() < after + n) return Bad(error, "bit fields cut short");
            after += n;
        } else if (headerSize < 52) {
            return Bad(error, "bit fields missing");
        }
        l->red = Field::Of(Le(b, at, 4));
        l->green = Field::Of(Le(b, at + 4, 4));
        l->blue = Field::Of(Le(b, at + 8, 4));
    } else if (bits == 16) {
        l->red = Field::Of(0x7C00), l->green = Field::Of(0x03E0), l->blue = Field::Of(0x001F);
    } else if (bits == 32) {
        l->red = Field::Of(0xFF0000), l->green = Field::Of(0xFF00), l->blue = Field::Of(0xFF);
    }
    if (bits <= 8 && !ReadPalette(b, after, used, core, l, error)) return false;
    l->dataAt = Le(b, 10, 4);
    if (l->dataAt > b.size()) return Fail(error, "truncated BMP data");
    l->rowBytes = (static_cast<uint64_t>(l->width) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
    return true;
}

void GreyRow(const BmpLayout &l, const uint8_t *row, uint8_t *grey) {
    const int w = static_cast<int>(l.width);
    switch (l.bits) {
        case 1: case 4: case 8: {
            const int per = 8 / l.bits;
            const unsigned mask = (1u << l.bits) - 1;
            for (int x = 0; x < w; ++x) {
                const int shift = (per - 1 - x % per) * l.bits;
                grey[x] = l.palette[(row[x / per] >> shift) & mask];
            }
            break;
        }
        case 24:
            for (int x = 0; x < w; ++x) grey[x] = GreyOf(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            break;
        default: {
            const int n = l.bits / 8;
            for (int x = 0; x < w; ++x) {
                const uint32_t p = n == 2 ? uint32_t{row[2 * x]} | (uint32_t{row[2 * x + 1]} << 8)
                                          : uint32_t{row[4 * x]} | (uint32_t{row[4 * x + 1]} << 8) | (uint32_t{row[4 * x + 2]} << 16) |
                                                (uint32_t{row[4 * x + 3]} << 24);
                grey[x] = GreyOf(l.red.Value(p), l.green.Value(p), l.blue.Value(p));
            }
            break;
        }
    }
}

}  // namespace

bool DecodeBmp(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return Fail(error, "not a BMP image");
    BmpLayout l;
    if (!ReadLayout(bytes, &l, error)) return false;
    // The whole rows present are known before anything is allocated; a file cut short keeps
    // the rows it has (its first ones: the bottom of a bottom-first image).
    const int64_t rows = static_cast<int64_t>(std::min<uint64_t>((bytes.size() - l.dataAt) / l.rowBytes, static_cast<uint64_t>(l.height)));
    if (rows < l.height && !KeepTruncated(info, rows, l.height)) return Fail(error, "truncated BMP data");
    const int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
    RowReducer reducer(w, h, LoadReduction(w, h));
    std::vector<uint8_t> grey(static_cast<size_t>(w), 255);
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data()) + l.dataAt;
    for (int64_t y = 0; y < l.height; ++y) {
        // The row of the file that is image row y.
        const int64_t stored = l.topDown ? y : l.height - 1 - y;
        if (stored >= rows) {
            std::fill(grey.begin(), grey.end(), 255);
        } else {
            GreyRow(l, data + static_cast<uint64_t>(stored) * l.rowBytes, grey.data());
        }
        reducer.AddRow(grey.data());
    }
    NoteSize(info, l.width, l.height);
    *out = reducer.Finish();
    return true;
}

}  // namespace imageio
