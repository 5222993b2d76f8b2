// Image files of every format the tools read, written here through each format's own
// library, read back to the same pixels (JPEG within its loss); bad and truncated files
// refused with a reason (by decode-image and scan with exit 2 and the file's name); large images read within the load bound.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <jpeglib.h>

#include "imageio/image_io.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

using imageio::Frame;

// Binary mode and rdbuf() give the bytes unchanged; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A test card: soft gradients and hard edges, so that every format has something to keep.
Frame Card(int w, int h) {
    Frame f(w, h);
    for (int y = 0; y < h; ++y) {
        // Squares of four pixels. On a 53 x 37 card the dark ones hold 30 to 66 and the light ones
        // 181 to 220: (0, 0) is 30, and (4, 0) is 220 - 4 = 216.
        for (int x = 0; x < w; ++x) f.At(x, y) = static_cast<uint8_t>(((x / 4 + y / 4) % 2 == 0) ? 30 + y % 40 : 220 - x % 40);
    }
    return f;
}

// Equal red, green and blue for each pixel, so a colour file can be checked against the same grey
// card. 53 x 37 = 1961 pixels become 5883 bytes.
std::vector<uint8_t> Rgb(const Frame &f) {
    std::vector<uint8_t> rgb;
    for (uint8_t v : f.pixels) rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

// Returns false only when the file cannot be opened or closed: libjpeg's standard error handler
// ends the process on a fatal error.
bool WriteJpeg(const std::string &path, const Frame &f, int quality, bool colour) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(f.width);
    c.image_height = static_cast<JDIMENSION>(f.height);
    c.input_components = colour ? 3 : 1;
    c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, as the
    // defaults would reset it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const std::vector<uint8_t> rgb = Rgb(f);
    for (int y = 0; y < f.height; ++y) {
        // libjpeg takes rows through a non-const pointer but does not write to them when
        // compressing. Rows lie unpadded: width * 3 bytes apart in colour, width in grey.
        JSAMPROW row = const_cast<uint8_t *>(colour ? &rgb[static_cast<size_t>(y) * f.width * 3] : &f.pixels[static_cast<size_t>(y) * f.width]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing writes out the buffered data and the end marker, so it must come before the
    // destroy and the fclose.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

bool WriteWebp(const std::string &path, const Frame &f) {
    uint8_t *data = nullptr;
    const std::vector<uint8_t> rgb = Rgb(f);
    // Lossless, so the reading test can ask for a difference of 0. The stride is in bytes, and a
    // size of 0 means that encoding failed.
    const size_t n = WebPEncodeLosslessRGB(rgb.data(), f.width, f.height, f.width * 3, &data);
    if (n == 0) return false;
    WriteFile(path, std::string(reinterpret_cast<char *>(data), n));
    // The encoder allocated the buffer, so it goes back through the library's own free, after
    // WriteFile has used it.
    WebPFree(data);
    return true;
}

bool WriteGif(const std::string &path, const Frame &f, bool interlace) {
    int err = 0;
    GifFileType *gif = EGifOpenFileName(path.c_str(), false, &err);
    if (gif == nullptr) return false;
    GifColorType colours[256];
    // A palette where index i is grey i, so the card's pixels can be written as indices without
    // any mapping.
    for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
    ColorMapObject *map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, f.width, f.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, f.width, f.height, interlace, nullptr) == GIF_OK;
    // Once a call has failed, ok stays false and the later rows are skipped.
    auto put = [&](int y) { ok = ok && EGifPutLine(gif, const_cast<GifPixelType *>(&f.pixels[static_cast<size_t>(y) * f.width]), f.width) == GIF_OK; };
    if (interlace) {
        // The library stores rows in the order given, so an interlaced file needs them in the four
        // GIF passes. For 37 rows these are 0, 8 .. 32, then 4, 12 .. 36, then 2, 6 .. 34, then 1,
        // 3 .. 35: 5 + 5 + 9 + 18 = 37.
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p) for (int y = start[p]; y < f.height; y += step[p]) put(y);
    } else {
        for (int y = 0; y < f.height; ++y) put(y);
    }
    // The screen descriptor took its own copy of the map, so this one is still ours to free.
    GifFreeMapObject(map);
    // The close stands before ok, so that the file is closed even after a failed row.
    return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

// Strips or tiles, grey or interleaved RGB, all under LZW, which is lossless.
bool WriteTiff(const std::string &path, const Frame &f, bool colour, bool tiled) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    const int spp = colour ? 3 : 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(f.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(f.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    const std::vector<uint8_t> rgb = Rgb(f);
    const uint8_t *src = colour ? rgb.data() : f.pixels.data();
    bool ok = true;
    if (tiled) {
        // TIFF asks for tile sides in multiples of 16. A 53 x 37 card takes 4 x 3 tiles, of which
        // the last column holds 5 real pixels across and the last row 5 down.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        std::vector<uint8_t> tile(16 * 16 * spp);
        for (int ty = 0; ty < f.height; ty += 16) {
            for (int tx = 0; tx < f.width; tx += 16) {
                // Tiles are written whole, so the part beyond the image must not keep pixels of
                // the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = 0; y < 16 && ty + y < f.height; ++y) {
                    for (int x = 0; x < 16 && tx + x < f.width; ++x) {
                        // From image to tile offset: with spp 3, width 53, tile (16, 0) and x = 1,
                        // y = 2, source (2 * 53 + 17) * 3 = 369 goes to (2 * 16 + 1) * 3 = 99.
                        for (int s = 0; s < spp; ++s) tile[(y * 16 + x) * spp + s] = src[((ty + y) * f.width + tx + x) * spp + s];
                    }
                }
                ok = ok && TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
            }
        }
    } else {
        // Seven rows a strip splits 37 rows into five full strips and one of 2, so a reader has to
        // cross strips and take a short one.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7u);
        for (int y = 0; y < f.height; ++y) ok = ok && TIFFWriteScanline(t, const_cast<uint8_t *>(src + static_cast<size_t>(y) * f.width * spp), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

std::string Ppm(const Frame &f, bool plain) {
    // The comment line between the magic number and the size makes the reader skip comments in the
    // header.
    std::string s = std::string(plain ? "P3" : "P6") + "\n# card\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
    for (uint8_t v : f.pixels) {
        if (plain) {
            s += std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + "\n";
        } else {
            s.append(3, static_cast<char>(v));
        }
    }
    return s;
}

int MaxDifference(const Frame &a, const Frame &b) {
    int m = 0;
    // Only the common length is compared, so callers check width and height first.
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) m = std::max(m, std::abs(a.pixels[i] - b.pixels[i]));
    return m;
}

class ImageFormats : public ::testing::Test {
protected:
    testkit::TempDir dir_;
    // Neither side is a multiple of 4, 7, 8 or 16, so the last checks, strips, tiles and JPEG
    // blocks are partial ones.
    const Frame card_ = Card(53, 37);
};

TEST_F(ImageFormats, EveryFormatReadsToTheSamePixels) {
    const std::string d = dir_.path().string() + "/";
    ASSERT_TRUE(imageio::WritePng(d + "card.png", card_));
    ASSERT_TRUE(imageio::WritePngRgb(d + "rgb.png", card_.width, card_.height, Rgb(card_)));
    ASSERT_TRUE(imageio::WritePgm(d + "card.pgm", card_));
    WriteFile(d + "card.ppm", Ppm(card_, false));
    WriteFile(d + "plain.ppm", Ppm(card_, true));
    ASSERT_TRUE(WriteJpeg(d + "grey.jpg", card_, 95, false));
    ASSERT_TRUE(WriteJpeg(d + "colour.jpg", card_, 95, true));
    ASSERT_TRUE(WriteWebp(d + "card.webp", card_));
    ASSERT_TRUE(WriteGif(d + "card.gif", card_, false));
    ASSERT_TRUE(WriteGif(d + "interlaced.gif", card_, true));
    ASSERT_TRUE(WriteTiff(d + "grey.tif", card_, false, false));
    ASSERT_TRUE(WriteTiff(d + "colour.tif", card_, true, false));
    ASSERT_TRUE(WriteTiff(d + "tiled.tif", card_, true, true));
    struct Case {
        const char *file;
        const char *format;
        int tolerance;  // JPEG loses a little
    };
    const Case kCases[] = {
        {"card.png", "PNG", 0},  {"rgb.png", "PNG", 0},     {"card.pgm", "PGM", 0},      {"card.ppm", "PPM", 0},
        {"plain.ppm", "PPM", 0}, {"grey.jpg", "JPEG", 12},  {"colour.jpg", "JPEG", 12},  {"card.webp", "WebP", 0},
        {"card.gif", "GIF", 0},  {"interlaced.gif", "GIF", 0}, {"grey.tif", "TIFF", 0}, {"colour.tif", "TIFF", 0},
        {"tiled.tif", "TIFF", 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = ReadFile(d + c.file);
        // The name comes from the bytes alone; no path is passed.
        EXPECT_EQ(imageio::ImageFormatName(bytes), c.format);
        Frame f;
        std::string error;
        ASSERT_TRUE(imageio::LoadImage(d + c.file, &f, &error)) << error;
        ASSERT_EQ(f.width, card_.width);
        ASSERT_EQ(f.height, card_.height);
        EXPECT_LE(MaxDifference(f, card_), c.tolerance);
        // The same from memory.
        Frame m;
        ASSERT_TRUE(imageio::DecodeImage(bytes, &m, &error)) << error;
        // Exact for JPEG too: both readings decode the same bytes, so they share the same loss.
        EXPECT_EQ(m.pixels, f.pixels);
    }
}

TEST_F(ImageFormats, BadAndTruncatedFilesAreRefusedWithAReason) {
    const std::string d = dir_.path().string() + "/";
    ASSERT_TRUE(imageio::WritePng(d + "card.png", card_));
    ASSERT_TRUE(WriteJpeg(d + "card.jpg", card_, 90, false));
    ASSERT_TRUE(WriteWebp(d + "card.webp", card_));
    ASSERT_TRUE(WriteGif(d + "card.gif", card_, false));
    ASSERT_TRUE(WriteTiff(d + "card.tif", card_, false, false));
    WriteFile(d + "card.ppm", Ppm(card_, false));
    struct Case {
        const char *file;
        size_t keep;  // bytes kept of the good file; 0: a made-up file below
        const char *reason;
    };
    // The cuts fall at different depths. The PPM header is 3 + 7 + 6 + 4 = 20 bytes, so keeping 20
    // leaves a whole header and no pixels; 12 bytes of PNG end before the first chunk's type, and
    // 8 of GIF inside the screen size.
    const Case kCases[] = {
        {"card.png", 100, "bad PNG"},      {"card.jpg", 400, "bad JPEG"},   {"card.webp", 60, "bad WebP"},
        {"card.gif", 300, "bad GIF"},      {"card.tif", 200, "bad TIFF"},   {"card.ppm", 20, "truncated PPM data"},
        {"card.png", 12, "bad PNG"},       {"card.jpg", 3, "bad JPEG"},     {"card.gif", 8, "bad GIF"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(c.keep));
        const std::string path = d + "cut-" + c.file;
        WriteFile(path, ReadFile(d + c.file).substr(0, c.keep));
        // A frame with known content, to show that a failed load does not replace it.
        Frame f(2, 2, 9);
        std::string error;
        EXPECT_FALSE(imageio::LoadImage(path, &f, &error));
        // rfind from position 0 tests for a prefix: the library's own detail may follow the
        // reason.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
        EXPECT_EQ(f.width, 2) << "left untouched";
        // Both tools: exit 2 and a line that names the file and the reason.
        const std::string name = "cut-" + std::string(c.file);
        for (const char *tool : {DECODE_IMAGE_PATH, SCAN_PATH}) {
            const tooltest::ToolRun r = tooltest::RunTool(tool, dir_, name);
            // The name after the last slash; without a slash, npos + 1 wraps to 0 and the whole
            // string stays.
            const std::string program = std::string(tool).substr(std::string(tool).rfind('/') + 1);
            EXPECT_EQ(r.status, 2) << tool;
            EXPECT_TRUE(r.out.empty()) << tool;
            EXPECT_EQ(r.err, program + ": " + name + ": " + error + "\n");
        }
    }
    struct Made {
        std::string bytes;
        const char *reason;
    };
    // The PNG strings hold zero bytes, so their length is given: 8 of signature, 4 of chunk
    // length, 4 of type and 13 of header make 29. The first declares an excessive width; the
    // second a plain 16 x 1, and fails because nothing follows.
    const Made kMade[] = {
        {"8BPS" + std::string(30, '\0'), "PSD images are not supported"},
        {"P7\nWIDTH 1\n", "PAM images are not supported"},
        {"GIF89a" + std::string(7, '\0'), "bad GIF"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\x7F\xFF\xFF\xFF\0\0\0\x01\x08\0\0\0\0", 29), "unsupported PNG size 2147483647x1"},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x10\0\0\0\x01\x08\0\0\0\0", 29), "bad PNG"},
        {"hello", "not an image of a known format"},
        {"", "empty file"},
    };
    for (const Made &m : kMade) {
        // One name without an extension for every case, overwritten each time, so only the content
        // can tell the format.
        WriteFile(d + "made", m.bytes);
        Frame f;
        std::string error;
        EXPECT_FALSE(imageio::LoadImage(d + "made", &f, &error)) << m.reason;
        EXPECT_EQ(error.rfind(m.reason, 0), 0u) << m.reason << " gave: " << error;
    }
}

// A 16384 x 16384 white PNG of a few hundred kilobytes: read row by row into the load bound.
TEST_F(ImageFormats, HugeImagesAreReadWithinTheLoadBound) {
    const std::string path = dir_.path().string() + "/huge.png";
    {
        FILE *out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, out);
        png_set_IHDR(png, info, 16384, 16384, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_write_info(png, info);
        std::vector<uint8_t> row(16384, 255);
        row[100] = 0;  // one dark column, to see it land
        for (int y = 0; y < 16384; ++y) png_write_row(png, row.data());
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        // Closed before the load below, or the tail of the file could still sit in the stdio
        // buffer.
        std::fclose(out);
    }
    Frame f;
    std::string error;
    ASSERT_TRUE(imageio::LoadImage(path, &f, &error)) << error;
    EXPECT_LE(f.width, imageio::kLoadMaxSide);
    // Widened to 64 bits before the product, which could overflow an int.
    EXPECT_LE(int64_t{f.width} * f.height, imageio::kLoadMaxPixels);
    // 16384 = 2340 * 7 + 4, so the last block is only 4 pixels wide but still gives a pixel: 2341.
    EXPECT_EQ(f.width, 16384 / 7 + 1);  // reduced 7 times
    // Column 100 lies in block 14, columns 98 to 104. Six white and one black average 1530 / 7 =
    // 218.6, rounded to 219 = 255 - 36.
    EXPECT_EQ(f.At(14, 5), 255 - 255 / 7) << "the dark column averaged into its block";
    EXPECT_EQ(f.At(0, 5), 255);

    // Declared sizes above the documented limit are refused before anything is allocated.
    const std::string tooBig = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\1\0\0\0\0\0\x10\x08\0\0\0\0", 29) + "(no CRC, no data)";
    // The input ends right after the header fields, yet the error names the size: that check comes
    // before the missing data is noticed.
    EXPECT_FALSE(imageio::DecodeImage(tooBig, &f, &error));
    EXPECT_EQ(error, "unsupported PNG size 65536x16");
}

}  // namespace
