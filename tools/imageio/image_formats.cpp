// The readers of the compressed formats, each through its own library, row by row into a
// RowReducer (JPEG and WebP first decoded scaled by the library itself).
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "imageio/image_io.h"
#include "row_reducer.h"

namespace imageio {

namespace {

// ---- PNG

struct PngSource {
    std::string_view bytes;
    // Next unread byte. It never passes the end of bytes, which keeps the subtraction in PngRead
    // from wrapping.
    size_t at = 0;
    // Filled by PngError or by DecodePng's own refusals, and read once decoding is over. A plain
    // array, so a longjmp skips no destructor.
    char message[200] = "";
    bool ended = false;  // the bytes ran out
};

// Gives all n bytes or none. The flag is set before png_error, which does not return; it lets
// DecodePng tell a file cut short, whose rows may be kept, from a damaged one.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (n > src->bytes.size() - src->at) {
        src->ended = true;
        png_error(png, "truncated file");
    }
    std::memcpy(out, src->bytes.data() + src->at, n);
    src->at += n;
}

// Must not return to the library. The text is copied first, then the jump lands in whichever stage
// function called setjmp last.
void PngError(png_structp png, png_const_charp message) {
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    std::snprintf(src->message, sizeof src->message, "%s", message);
    png_longjmp(png, 1);
}

// An empty handler is needed: with a null one libpng prints its warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

// The rows, as RGBA, through the reducer; nothing with a destructor lives in this frame, for
// the library's longjmp.
bool PngRows(png_structp png, png_infop info, uint8_t *row, uint8_t *grey, RowReducer *reducer, int passes, int channels) {
    // A library error in the reads below comes back here. The buffers and the reducer belong to
    // the caller, so the rows added before the jump are still there to be kept.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    // Interlaced: the passes fill a whole image, kept within the load bound.
    for (int p = 0; p + 1 < passes; ++p) {
        // Runs every pass but the last. With 7 passes, six are read here and the seventh in the
        // loop below, where each row becomes complete and can be handed on at once. The same row
        // memory must be given each time, because a pass fills in only its own pixels.
        for (int y = 0; y < height; ++y) png_read_row(png, row + static_cast<size_t>(y) * stride, nullptr);
    }
    for (int y = 0; y < height; ++y) {
        // Without interlacing the one-row buffer is reused for each row, so memory doesn't grow
        // with the height.
        uint8_t *r = passes > 1 ? row + static_cast<size_t>(y) * stride : row;
        png_read_row(png, r, nullptr);
        if (channels == 1) {
            reducer->AddRow(r);
        } else {
            GreyFromRgba(r, width, grey);
            reducer->AddRow(grey);
        }
    }
    return true;
}

// Reads the chunks after the pixels, which shows whether the file is complete to its end.
// DecodePng calls it only once all rows have been added.
bool PngEnd(png_structp png) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_read_end(png, nullptr);
    return true;
}

bool PngHeader(png_structp png, png_infop info) {
    // Each stage sets its own jump target, because a target is dead once the function that set it
    // has returned.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_read_info(png, info);
    return true;
}

// Grey images without transparency stay one byte a pixel; every other kind becomes RGBA.
bool PngTransforms(png_structp png, png_infop info, int *passes, int *channels) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    // Known only after PngHeader has run. A grey image with a transparent value goes the RGBA way,
    // so that its alpha reaches GreyFromRgba.
    const bool grey = png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS) == 0;
    *channels = grey ? 1 : 4;
    // Expands palettes to RGB, small grey depths to 8 bits and tRNS to alpha; 16-bit samples are
    // then cut to 8. DecodePng sizes its rows from the channel count, so the transforms must yield
    // exactly 1 or 4 bytes a pixel or png_read_row would write past the buffer.
    png_set_expand(png);
    png_set_strip_16(png);
    if (!grey) {
        png_set_gray_to_rgb(png);
        // Adds an opaque fourth byte where the image has no alpha; a real alpha channel is left as
        // it is.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    *passes = png_set_interlace_handling(png);
    // Has to follow all the transforms, since it fixes the row layout that png_read_row then
    // delivers.
    png_read_update_info(png, info);
    return true;
}

// ---- JPEG

struct JpegError {
    // Must stay the first member: the callbacks get a pointer to the manager and cast it to
    // JpegError.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool endedEarly;  // the data ended before the last row (libjpeg fills the rest and warns)
    JDIMENSION rowsWhole;  // rows given out before it ended: the rest are made up
};

// libjpeg requires that error_exit never returns. The message is formatted before the jump, while
// the error's parameters are still in place.
void JpegExit(j_common_ptr cinfo) {
    auto *e = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Negative levels are warnings, the others trace output. Only the first end-of-data warning
// counts: the library may warn again further on, and taking the later position would pass made-up
// rows off as real ones.
void JpegWarning(j_common_ptr cinfo, int level) {
    auto *e = reinterpret_cast<JpegError *>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && !e->endedEarly) {
        e->endedEarly = true;
        // The rows of the row group being decoded and after it are made up by the library.
        e->rowsWhole = cinfo->is_decompressor ? reinterpret_cast<j_decompress_ptr>(cinfo)->output_scanline : 0;
    }
}

// Colour spaces this reader turns into grey: libjpeg gives grey (luma) for grey and YCbCr
// images and CMYK for CMYK and YCCK ones (stored inverted, as Adobe writes them).
bool JpegRows(jpeg_decompress_struct *cinfo, JpegError *err, uint8_t *row, uint8_t *grey, RowReducer *reducer) {
    if (setjmp(err->jump) != 0) return false;
    const int width = static_cast<int>(cinfo->output_width);
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[1] = {row};
        // The memory source never has to wait for data, so one row a call is expected. Stopping
        // early leaves the reducer short of rows, which DecodeJpeg checks.
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
        // Rows past the end of the data are white, as for the other formats.
        if (err->endedEarly && cinfo->output_scanline > err->rowsWhole) {
            // The scanline counter has already moved past the row just read. If the data ended
            // with 16 rows given out, the 17th leaves the counter at 17, above 16, and is the
            // first white one.
            std::memset(grey, 255, static_cast<size_t>(width));
            reducer->AddRow(grey);
        } else if (cmyk) {
            for (int x = 0; x < width; ++x) {
                const uint8_t *p = row + 4 * x;
                // Stored inverted, 255 means no ink, so each colour times black over 255 gives the
                // RGB value directly. A channel of 200 with black at 128 gives 200 * 128 / 255 =
                // 100.
                const auto r = static_cast<uint8_t>(p[0] * p[3] / 255), g = static_cast<uint8_t>(p[1] * p[3] / 255),
                           b = static_cast<uint8_t>(p[2] * p[3] / 255);
                grey[x] = GreyOf(r, g, b);
            }
            reducer->AddRow(grey);
        } else {
            reducer->AddRow(row);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

bool JpegStart(jpeg_decompress_struct *cinfo, JpegError *err, std::string_view bytes, std::string *error) {
    if (setjmp(err->jump) != 0) return false;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    if (!LoadableSize(cinfo->image_width, cinfo->image_height, "JPEG", error)) {
        // The caller's string holds the full reason, and DecodeJpeg prefers it to this copy.
        std::snprintf(err->message, sizeof err->message, "%s", error->c_str());
        return false;
    }
    cinfo->out_color_space = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK ? JCS_CMYK : JCS_GRAYSCALE;
    // The library's own reduction (1/2, 1/4 or 1/8) first: the fewest pixels decoded.
    cinfo->scale_num = 1;
    // Tries 1, 1/2, 1/4 and 1/8 and stops at the first size that needs no more reduction. If even
    // 1/8 is too large, that scale stays and the RowReducer does the rest. The scale must be
    // settled between reading the header and starting the decompressor.
    for (unsigned d = 1; d <= 8; d *= 2) {
        cinfo->scale_denom = d;
        jpeg_calc_output_dimensions(cinfo);
        if (LoadReduction(cinfo->output_width, cinfo->output_height) == 1) break;
    }
    jpeg_start_decompress(cinfo);
    return true;
}

// ---- GIF

struct GifSource {
    std::string_view bytes;
    size_t at = 0;
};

// Returns fewer bytes than asked for once the data runs out, which giflib takes as a read error. A
// negative count is treated as 0 before the cast to an unsigned size.
int GifRead(GifFileType *gif, GifByteType *out, int n) {
    auto *src = static_cast<GifSource *>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), src->bytes.size() - src->at);
    std::memcpy(out, src->bytes.data() + src->at, take);
    src->at += take;
    return static_cast<int>(take);
}

// The first image's lines, on a white screen; transparent pixels are white.
bool GifImage(GifFileType *gif, int transparent, Frame *out, std::string *error) {
    const int sw = gif->SWidth, sh = gif->SHeight;
    if (!LoadableSize(sw, sh, "GIF", error)) return false;
    const GifImageDesc &d = gif->Image;
    // An image's own colour map takes precedence over the screen's.
    const ColorMapObject *map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr) return Fail(error, "bad GIF: no colour map");
    uint8_t palette[256];
    for (int i = 0; i < 256; ++i) {
        // All 256 entries are filled, so no pixel byte can index outside the palette: indices past
        // the map are black. With no transparent colour the parameter is -1 and matches nothing.
        const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
        palette[i] = i == transparent ? 255 : GreyOf(c.Red, c.Green, c.Blue);
    }
    if (d.Width <= 0 || d.Height <= 0 || d.Width > kMaxImageSide || d.Height > kMaxImageSide) return Fail(error, "bad GIF image size");
    const int factor = LoadReduction(sw, sh);
    // Interlaced lines come out of order and must be held as a whole image, which is allowed only
    // for sizes that need no reduction.
    if (d.Interlace && factor > 1) return Fail(error, "interlaced GIF larger than " + std::to_string(kLoadMaxSide) + " pixels");
    // Lines of the image in the order they come; interlaced ones are put in place first.
    std::vector<uint8_t> line(static_cast<size_t>(d.Width)), screenRow(static_cast<size_t>(sw), 255);
    std::vector<uint8_t> whole(d.Interlace ? static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height) : 0, 255);
    RowReducer reducer(sw, sh, factor);
    // Builds one full screen row: white, with the image's line set in at its left offset and
    // clipped to the screen.
    auto place = [&](const uint8_t *indices, int y) {
        std::fill(screenRow.begin(), screenRow.end(), 255);
        if (y >= 0 && y < sh) {
            for (int x = 0; x < d.Width; ++x) {
                const int sx = d.Left + x;
                if (sx >= 0 && sx < sw) screenRow[static_cast<size_t>(sx)] = palette[indices[x]];
            }
        }
    };
    // Equals the number of rows given to the reducer, which takes them strictly from top to
    // bottom.
    int next = 0;  // next screen row to hand over
    auto blanksUntil = [&](int y) {
        std::fill(screenRow.begin(), screenRow.end(), 255);
        for (; next < std::min(y, sh); ++next) reducer.AddRow(screenRow.data());
    };
    if (d.Interlace) {
        // The four passes of GIF interlacing. For a height of 10 the lines arrive as 0, 8, then 4,
        // then 2, 6, then 1, 3, 5, 7, 9.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p) {
            for (int y = kStart[p]; y < d.Height; y += kStep[p]) {
                if (DGifGetLine(gif, &whole[static_cast<size_t>(y) * static_cast<size_t>(d.Width)], d.Width) != GIF_OK) {
                    return Fail(error, "bad GIF: truncated image data");
                }
            }
        }
    }
    for (int y = 0; y < d.Height; ++y) {
        const int sy = d.Top + y;
        const uint8_t *indices = d.Interlace ? &whole[static_cast<size_t>(y) * static_cast<size_t>(d.Width)] : line.data();
        if (!d.Interlace) {
            // Read before the test for rows off the screen: lines can only be taken in sequence,
            // so skipping a read would shift all later ones.
            if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return Fail(error, "bad GIF: truncated image data");
            indices = line.data();
        }
        if (sy < next || sy >= sh) continue;
        blanksUntil(sy);
        place(indices, sy);
        reducer.AddRow(screenRow.data());
        ++next;
    }
    // White rows below the image complete the screen. With a screen of 100 rows and a 20-row image
    // at top 10, the reducer gets 10 white, 20 image and 70 white rows.
    blanksUntil(sh);
    *out = reducer.Finish();
    return true;
}

// ---- TIFF

struct TiffSource {
    std::string_view bytes;
    toff_t at = 0;
};

// libtiff's error handlers receive no pointer of ours, so the message goes through this buffer,
// one per thread. DecodeTiff clears it before opening, so an old text can't show up in a new
// error.
thread_local char g_tiffMessage[256];

void TiffError(const char *, const char *format, va_list args) { std::vsnprintf(g_tiffMessage, sizeof g_tiffMessage, format, args); }
void TiffWarning(const char *, const char *, va_list) {}

// A read at or past the end gives 0 and one that crosses it gives what is left; libtiff treats a
// short count as an error.
tmsize_t TiffRead(thandle_t h, void *out, tmsize_t n) {
    auto *src = static_cast<TiffSource *>(h);
    if (n <= 0 || src->at >= src->bytes.size()) return 0;
    const size_t take = std::min(static_cast<size_t>(n), src->bytes.size() - static_cast<size_t>(src->at));
    std::memcpy(out, src->bytes.data() + src->at, take);
    src->at += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t TiffWrite(thandle_t, void *, tmsize_t) { return 0; }
// The position may end up past the data, and TiffRead then returns nothing. The offset is
// unsigned, so a negative one wraps round and still lands in the right place when added.
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto *src = static_cast<TiffSource *>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? src->at : src->bytes.size();
    src->at = base + off;
    return src->at;
}
// Nothing to release: the bytes belong to DecodeTiff's caller.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffSource *>(h)->bytes.size(); }
// Reports that mapping isn't available, so the data comes through TiffRead.
int TiffMap(thandle_t, void **, toff_t *) { return 0; }
void TiffUnmap(thandle_t, void *, toff_t) {}

// Pixels a band of TIFF rows may hold (a strip, or a row of tiles).
constexpr int64_t kTiffBandPixels = int64_t{1} << 22;
// The most the library may allocate at once (a strip of 16-bit samples within the band bound).
constexpr tmsize_t kTiffMaxAlloc = tmsize_t{1} << 26;

// Rows of ABGR words of a band (bottom row first, as libtiff gives them) to grey rows.
void TiffBandRows(const uint32_t *raster, int width, int rows, std::vector<uint8_t> *grey, RowReducer *reducer) {
    // Walks the band backwards to hand rows over from the top: of 3 rows, raster row 2 is the
    // uppermost. The grey buffer must hold at least width bytes.
    for (int r = rows - 1; r >= 0; --r) {
        const uint32_t *p = raster + static_cast<size_t>(r) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            (*grey)[static_cast<size_t>(x)] = GreyOverWhite(static_cast<uint8_t>(TIFFGetR(p[x])), static_cast<uint8_t>(TIFFGetG(p[x])),
                                                            static_cast<uint8_t>(TIFFGetB(p[x])), static_cast<uint8_t>(TIFFGetA(p[x])));
        }
        reducer->AddRow(grey->data());
    }
}

bool TiffImage(TIFF *tif, Frame *out, std::string *error) {
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (!LoadableSize(width, height, "TIFF", error)) return false;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    RowReducer reducer(w, h, LoadReduction(w, h));
    std::vector<uint8_t> grey(width);
    if (TIFFIsTiled(tif) != 0) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        // Bounds both a single tile and a full row of tiles before either is allocated. Tiles 256
        // high fit an image up to 16384 wide, as 256 * 16384 is exactly the limit.
        if (tw == 0 || th == 0 || int64_t{tw} * th > kTiffBandPixels || int64_t{th} * width > kTiffBandPixels) {
            return Fail(error, "unsupported TIFF tile size");
        }
        std::vector<uint32_t> tile(static_cast<size_t>(tw) * th), band(static_cast<size_t>(th) * width);
        for (uint32_t y = 0; y < height; y += th) {
            // The last band may be shorter: a height of 600 with tiles of 256 gives bands of 256,
            // 256 and 88 rows.
            const uint32_t rows = std::min(th, height - y);
            for (uint32_t x = 0; x < width; x += tw) {
                if (TIFFReadRGBATile(tif, x, y, tile.data()) == 0) return Fail(error, std::string("bad TIFF: ") + g_tiffMessage);
                // The tile's rows come bottom first, the tile's full height.
                const uint32_t cols = std::min(tw, width - x);
                for (uint32_t r = 0; r < rows; ++r) {
                    // Aligns the tops of tile and band, both stored bottom first. In a last band
                    // of 88 rows from tiles 256 high, the top row moves from tile row 255 to band
                    // row 87, and the tile's padding below the image is never copied.
                    std::memcpy(&band[static_cast<size_t>(rows - 1 - r) * width + x], &tile[static_cast<size_t>(th - 1 - r) * tw],
                                cols * sizeof(uint32_t));
                }
            }
            TiffBandRows(band.data(), w, static_cast<int>(rows), &grey, &reducer);
        }
    } else {
        uint32_t rowsPerStrip = height;
        // Without the tag the default is the largest 32-bit value, meaning a single strip, so it
        // is cut to the image height. The lower bound of 1 keeps the loop below advancing.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::min(std::max(rowsPerStrip, 1u), height);
        if (int64_t{rowsPerStrip} * width > kTiffBandPixels) return Fail(error, "unsupported TIFF strip size");
        std::vector<uint32_t> strip(static_cast<size_t>(rowsPerStrip) * width);
        for (uint32_t y = 0; y < height; y += rowsPerStrip) {
            // Unlike a tile, a short last strip is not padded: its rows start at the beginning of
            // the buffer, so the row count alone is enough.
            if (TIFFReadRGBAStrip(tif, y, strip.data()) == 0) return Fail(error, std::string("bad TIFF: ") + g_tiffMessage);
            TiffBandRows(strip.data(), w, static_cast<int>(std::min(rowsPerStrip, height - y)), &grey, &reducer);
        }
    }
    *out = reducer.Finish();
    return true;
}

}  // namespace

bool DecodePng(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    PngSource src{bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, PngError, PngWarning);
    png_infop pngInfo = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (pngInfo == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Fail(error, "out of memory");
    }
    // PngRead and PngError both find src through the pointer set here, so it must be in place
    // before the first read.
    png_set_read_fn(png, &src, PngRead);
    png_set_error_fn(png, &src, PngError, PngWarning);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // The size the header declares is checked before the library reads on.
    bool ok = true;
    // In a well-formed file the first chunk's type is at byte 12, its width at 16 and its height
    // at 20, both big-endian. If IHDR isn't there, the decision is left to the library and the
    // size check after the header.
    if (bytes.size() >= 24 && bytes.substr(12, 4) == "IHDR") {
        auto be32 = [&](size_t at) {
            const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + at;
            return (int64_t{p[0]} << 24) | (int64_t{p[1]} << 16) | (int64_t{p[2]} << 8) | p[3];
        };
        ok = LoadableSize(be32(16), be32(20), "PNG", error);
        if (!ok) std::snprintf(src.message, sizeof src.message, "%s", error->c_str());
    }
    ok = ok && PngHeader(png, pngInfo);
    int passes = 1, channels = 4;
    int64_t w = 0, h = 0;
    if (ok) {
        w = png_get_image_width(png, pngInfo);
        h = png_get_image_height(png, pngInfo);
        ok = LoadableSize(w, h, "PNG", error);
        if (!ok) std::snprintf(src.message, sizeof src.message, "%s", error->c_str());
    }
    ok = ok && PngTransforms(png, pngInfo, &passes, &channels);
    const int factor = ok ? LoadReduction(w, h) : 1;
    // Several passes need the whole image in memory, so the buffer below stays bounded only if no
    // reduction is called for.
    if (ok && passes > 1 && factor > 1) {
        ok = false;
        std::snprintf(src.message, sizeof src.message, "interlaced PNG larger than %d pixels", kLoadMaxSide);
    }
    if (ok) {
        std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(channels) * static_cast<size_t>(passes > 1 ? h : 1));
        std::vector<uint8_t> grey(static_cast<size_t>(w));
        RowReducer reducer(static_cast<int>(w), static_cast<int>(h), factor);
        ok = PngRows(png, pngInfo, rows.data(), grey.data(), &reducer, passes, channels);
        // A file cut short keeps the whole rows it gave (not an interlaced one's: its passes
        // spread over the whole image); one that ends only after its last row is whole.
        if (!ok && src.ended && passes == 1) ok = KeepTruncated(info, reducer.rowsAdded(), h);
        // A failure after the last row is forgiven only if the bytes ran out and the caller
        // accepts truncated files; a damaged trailing chunk is still an error.
        if (ok && reducer.rowsAdded() == h && !PngEnd(png)) ok = src.ended && KeepTruncated(info, h, h);
        if (ok) {
            NoteSize(info, w, h);
            *out = reducer.Finish();
        }
    }
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    if (ok) return true;
    const std::string why = src.message;
    // The interlace refusal above is already a full sentence and passes unchanged, while a library
    // message such as "truncated file" becomes "bad PNG: truncated file".
    return Fail(error, why.rfind("unsupported", 0) == 0 || why.rfind("interlaced", 0) == 0 ? why : "bad PNG: " + why);
}

bool DecodeJpeg(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&err, 0, sizeof err);
    // Fills in the library's default handlers, so the two overrides must come after it.
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = JpegExit;
    err.manager.emit_message = JpegWarning;
    jpeg_create_decompress(&cinfo);
    std::string sizeError;
    bool ok = JpegStart(&cinfo, &err, bytes, &sizeError);
    if (ok) {
        const int width = static_cast<int>(cinfo.output_width), height = static_cast<int>(cinfo.output_height);
        std::vector<uint8_t> row(static_cast<size_t>(width) * static_cast<size_t>(cinfo.output_components)), grey(static_cast<size_t>(width));
        // Covers whatever reduction is left after the library's own scaling.
        RowReducer reducer(width, height, LoadReduction(width, height));
        ok = JpegRows(&cinfo, &err, row.data(), grey.data(), &reducer);
        // A stream that ends early has the rest of its rows made up (white here): refused as
        // truncated unless the caller takes the rows that came.
        if (ok && (err.endedEarly || reducer.rowsAdded() < height)) {
            // White filler rows were added to the reducer too, so its count alone would be too
            // high. If the data ended at row 48 of 100, the reducer has 100 rows but only 48 count
            // as whole.
            const int64_t whole = err.endedEarly ? std::min<int64_t>(err.rowsWhole, reducer.rowsAdded()) : reducer.rowsAdded();
            ok = KeepTruncated(info, whole, height);
            if (!ok) std::snprintf(err.message, sizeof err.message, "truncated data");
        }
        if (ok) {
            // Reports the size from the header, not the one after the library's scaling.
            NoteSize(info, cinfo.image_width, cinfo.image_height);
            *out = reducer.Finish();
        }
    }
    jpeg_destroy_decompress(&cinfo);
    if (ok) return true;
    if (!sizeError.empty()) return Fail(error, sizeError);
    return Fail(error, std::string("bad JPEG: ") + err.message);
}

bool DecodeWebp(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    WebPDecoderConfig config;
    if (WebPInitDecoderConfig(&config) == 0) return Fail(error, "WebP library version mismatch");
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) return Fail(error, "bad WebP header");
    if (config.input.has_animation != 0) return Fail(error, "animated WebP images are not supported (format not supported)");
    const int w = config.input.width, h = config.input.height;
    if (!LoadableSize(w, h, "WebP", error)) return false;
    const int factor = LoadReduction(w, h);
    int ow = w, oh = h;
    if (factor > 1) {
        // The library scales while it decodes: the full image is never held.
        ow = (w + factor - 1) / factor;
        // Rounded up, so a remainder still gets a pixel: 5000 at a factor of 3 becomes 1667.
        oh = (h + factor - 1) / factor;
        config.options.use_scaling = 1;
        config.options.scaled_width = ow;
        config.options.scaled_height = oh;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(ow) * static_cast<size_t>(oh) * 4);
    config.output.colorspace = MODE_RGBA;
    // The library writes straight into the vector, which keeps ownership, so WebPFreeDecBuffer
    // doesn't release the pixels.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba.data();
    config.output.u.RGBA.stride = ow * 4;
    config.output.u.RGBA.size = rgba.size();
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return Fail(error, status == VP8_STATUS_NOT_ENOUGH_DATA ? "bad WebP: truncated data" : "bad WebP: error " + std::to_string(status));
    }
    Frame f(ow, oh);
    // Rows have no padding, so the whole image can be converted as one long row of ow * oh pixels.
    GreyFromRgba(rgba.data(), ow * oh, f.pixels.data());
    NoteSize(info, w, h);
    *out = std::move(f);
    return true;
}

bool DecodeGif(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    GifSource src{bytes};
    int code = 0;
    GifFileType *gif = DGifOpen(&src, GifRead, &code);
    if (gif == nullptr) return Fail(error, std::string("bad GIF: ") + GifErrorString(code));
    int transparent = -1;
    bool ok = false, done = false;
    std::string why;
    // Records until the first image; its graphics control extension names its transparent colour.
    for (int guard = 0; !done && guard < 4096; ++guard) {
        // The loop's limit of 4096 records ends the search in a file that holds only extensions.
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            ok = GifImage(gif, transparent, out, &why);
            done = true;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int ext = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &ext, &block) != GIF_OK) break;
            // The block starts with its length, then the flags, two delay bytes and the colour
            // index. Bit 0 of the flags says that the index applies, so 4, 1, 0, 0, 7 makes colour
            // 7 transparent.
            if (ext == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0) transparent = block[4];
            // All sub-blocks must be read before the next record can be. If one fails, the loop
            // ends with no reason set, which becomes "truncated data" at the end.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    block = nullptr;
                    done = true;
                }
            }
        } else if (type == TERMINATE_RECORD_TYPE) {
            why = "no image in the file";
            done = true;
        }
    }
    if (!done && why.empty()) why = std::string("bad GIF: ") + GifErrorString(gif->Error);
    // Must come before the close, which frees gif. The size is the screen's, matching the frame
    // that GifImage builds.
    if (ok) NoteSize(info, gif->SWidth, gif->SHeight);
    DGifCloseFile(gif, &code);
    if (ok) return true;
    return Fail(error, why.empty() ? "bad GIF: truncated data" : why);
}

bool DecodeTiff(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    // These handlers are global to the process, so each call sets them again before opening.
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(TiffWarning);
    g_tiffMessage[0] = '\0';
    TiffSource src{bytes};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    // Caps a single allocation, so sizes claimed by the file can't make the library request more
    // than the limit.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffMaxAlloc);
    // "r" opens for reading and "m" turns memory mapping off; "image" is only a name for messages.
    // The library keeps a pointer to src, which must outlive the handle.
    TIFF *tif = TIFFClientOpenExt("image", "rm", &src, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap,
                                  options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr) return Fail(error, std::string("bad TIFF: ") + g_tiffMessage);
    const bool ok = TiffImage(tif, out, error);
    if (ok) {
        uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        NoteSize(info, width, height);
    }
    TIFFClose(tif);
    return ok;
}

}  // namespace imageio
