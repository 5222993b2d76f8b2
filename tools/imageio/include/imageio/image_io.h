// Reading image files as grey frames and writing PGM and PNG. Read: PNG (libpng), JPEG
// (libjpeg-turbo), WebP (libwebp), GIF (giflib, the first image), TIFF (libtiff), BMP
// (uncompressed or bit fields, 1 to 32 bits a pixel, read here) and PBM, PGM and PPM, binary
// and plain; the format is told by the file's first bytes, and other formats are refused
// naming the format. Colour is converted to grey with integer
// BT.601 weights (77 R + 150 G + 29 B) / 256, so a grey colour keeps its value (JPEG gives
// its own luma, the same weights); transparency is laid over white.
//
// Every reader bounds what it allocates: an image larger than kLoadMaxSide per side or
// kLoadMaxPixels is reduced while it is decoded (JPEG and WebP decoded scaled, every
// format's rows averaged in whole blocks as they come), so that no reader holds more than
// a reduced frame and a band of rows. Only images whose header declares more than
// kMaxImageSide per side or kMaxImagePixels, files above kMaxFileBytes, and interlaced
// PNG or GIF images above the load bound (their rows come out of order) are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/frame.h"

namespace imageio {

// Largest side and pixel count an image file may declare; larger headers are refused before
// anything is allocated.
inline constexpr int kMaxImageSide = 1 << 15;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;
// Larger images are reduced by a whole factor while they are read, to fit these.
inline constexpr int kLoadMaxSide = 2560;
inline constexpr int64_t kLoadMaxPixels = int64_t{2560} * 2560;
// Largest file (or standard input) read.
inline constexpr size_t kMaxFileBytes = size_t{1} << 28;

// What a load tells besides the pixels.
struct LoadInfo {
    int width = 0;          // the size the file declares, before any reduction while loading
    int height = 0;
    std::string truncated;  // not empty: the file ended early, and how much was read
};

// Each loader answers true with *out filled, or false with a one-line reason in *error
// (without the file name) and *out untouched. The path "-" is standard input.
// A file that ends early is refused, unless info is given: then a PNG (not interlaced),
// JPEG (not progressive), BMP or PNM image of which at least one whole row came is read,
// its missing rows white, and info->truncated says what came ("57 of 341 rows"); the other
// formats are refused either way.
bool LoadImage(const std::string &path, Frame *out, std::string *error, LoadInfo *info = nullptr);
// The same from the file's bytes.
bool DecodeImage(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
// The name of the format the first bytes announce ("PNG", "JPEG", "BMP", ...); "" when none.
std::string_view ImageFormatName(std::string_view bytes);

// One format each, from the file's bytes.
bool DecodePng(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
bool DecodeJpeg(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
bool DecodeWebp(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
bool DecodeGif(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
bool DecodeTiff(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
bool DecodeBmp(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
// PBM (P4, P1), PGM (P5, P2) and PPM (P6, P3).
bool ParsePnm(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info = nullptr);
// PGM only, as before PPM was read.
bool ParsePgm(std::string_view bytes, Frame *out, std::string *error);
bool LoadPgm(const std::string &path, Frame *out, std::string *error);
bool LoadPng(const std::string &path, Frame *out, std::string *error);

bool WritePgm(const std::string &path, const Frame &frame, std::string *error = nullptr);
bool WritePng(const std::string &path, const Frame &frame, std::string *error = nullptr);
// An 8-bit RGB PNG (3 bytes per pixel, row after row), for tests of colour input.
bool WritePngRgb(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb,
                 std::string *error = nullptr);

// The grey value the loaders give a colour.
inline uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
}

// A colour with alpha laid over white, made grey.
inline uint8_t GreyOverWhite(uint8_t r, uint8_t g, uint8_t b, uint8_t alpha) {
    const uint32_t grey = GreyOf(r, g, b);
    return static_cast<uint8_t>((grey * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

}  // namespace imageio
