/*
 * Reads images into grey Frames and writes Frames back out as PGM or PNG. A load pulls the input
 * whole into a FileBytes mapping, picks a decoder from the leading bytes, and hands it a view that
 * lives only as long as that mapping. The PNM decoder here feeds one grey row at a time to a
 * RowReducer, which averages blocks of pixels so that a large picture is shrunk as it is decoded.
 * Failures return false with a message set through Fail, and an optional LoadInfo receives the
 * original size and a note on truncation.
 */
#include "imageio/image_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/mman.h>
#include <sys/stat.h>

#include "row_reducer.h"

namespace imageio {

// Returns false whatever happens, so a caller can set the message and leave in one statement. A
// null error just drops the message.
bool Fail(std::string *error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

// Tries factors upward from 1 and returns the first that brings both sides and the pixel count
// within the load limits. Sides are rounded up, as in RowReducer: a width of 10 at factor 3 gives
// (10 + 2) / 3 = 4 columns, the last one made from a single source column.
int LoadReduction(int64_t width, int64_t height) {
    int f = 1;
    auto over = [&](int k) {
        const int64_t w = (width + k - 1) / k, h = (height + k - 1) / k;
        return w > kLoadMaxSide || h > kLoadMaxSide || w * h > kLoadMaxPixels;
    };
    while (over(f)) ++f;
    return f;
}

bool LoadableSize(int64_t width, int64_t height, const char *format, std::string *error) {
    // The sides are bounded before they are multiplied: PnmReader lets header numbers up to 2^40
    // through, and the product of two of those would overflow int64_t.
    if (width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels) {
        return true;
    }
    return Fail(error, std::string("unsupported ") + format + " size " + std::to_string(width) + "x" + std::to_string(height));
}

// Decides whether a cut-off image may still be returned. It may only when the caller passed a
// LoadInfo to carry the note and at least one row was decoded; on false the decoder has to fail
// instead.
bool KeepTruncated(LoadInfo *info, int64_t rows, int64_t height) {
    if (info == nullptr || rows <= 0) return false;
    info->truncated = rows < height ? std::to_string(rows) + " of " + std::to_string(height) + " rows" : "every row, not the file's end";
    return true;
}

void NoteSize(LoadInfo *info, int64_t width, int64_t height) {
    if (info == nullptr) return;
    info->width = static_cast<int>(width);
    info->height = static_cast<int>(height);
}

// out_ is sized from factor_, and sums_ from factor_ and out_.width, so the class must declare
// factor_, out_ and sums_ in that order. At factor 1 rows are copied straight through and sums_
// stays empty.
RowReducer::RowReducer(int width, int height, int factor)
    : width_(width), height_(height), factor_(std::max(1, factor)),
      out_((width + factor_ - 1) / factor_, (height + factor_ - 1) / factor_, 255),
      sums_(factor_ > 1 ? static_cast<size_t>(out_.width) : 0) {}

// Takes the next source row, which must hold width_ samples. Rows beyond height_ are ignored, so
// extra calls cannot write outside the output.
void RowReducer::AddRow(const uint8_t *grey) {
    if (row_ >= height_) return;
    if (factor_ == 1) {
        std::memcpy(&out_.At(0, row_), grey, static_cast<size_t>(width_));
        ++row_;
        return;
    }
    for (int x = 0; x < width_; ++x) sums_[static_cast<size_t>(x / factor_)] += grey[x];
    ++row_;
    // The last source row closes its band even when fewer than factor_ rows were gathered.
    if (++bandRows_ == factor_ || row_ == height_) FlushBand();
}

void RowReducer::FlushBand() {
    if (bandRows_ == 0) return;
    // row_ has already moved past the band's last row, hence the minus one: with factor 4, rows 4
    // to 7 leave row_ at 8 and go to output row 7 / 4 = 1.
    const int y = (row_ - 1) / factor_;
    for (int x = 0; x < out_.width; ++x) {
        // The rightmost block can be narrower, and dividing by the full factor would darken it.
        // With width 10 and factor 4 the blocks cover 4, 4 and 2 columns. Adding n / 2 below
        // rounds the mean to nearest.
        const uint32_t cols = static_cast<uint32_t>(std::min(factor_, width_ - x * factor_));
        const uint32_t n = cols * static_cast<uint32_t>(bandRows_);
        out_.At(x, y) = static_cast<uint8_t>((sums_[static_cast<size_t>(x)] + n / 2) / n);
        sums_[static_cast<size_t>(x)] = 0;
    }
    bandRows_ = 0;
}

// Flushes a band left open when the rows stopped early, averaging just the rows that arrived. The
// frame is moved out, so the reducer is spent afterwards.
Frame RowReducer::Finish() {
    FlushBand();
    return std::move(out_);
}

// count is in pixels, so rgb must hold 3 * count bytes and grey must have room for count.
void GreyFromRgb(const uint8_t *rgb, int count, uint8_t *grey) {
    for (int i = 0; i < count; ++i) grey[i] = GreyOf(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

void GreyFromRgba(const uint8_t *rgba, int count, uint8_t *grey) {
    for (int i = 0; i < count; ++i) grey[i] = GreyOverWhite(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]);
}

namespace {

// A file's bytes, read whole and never past kMaxFileBytes. A regular file's size is known
// before it is read: one above the bound is refused unread, and its bytes go into a
// buffer of that size. A stream (standard input, a pipe, a device such as the zero device,
// a file that tells no size) is read in steps into one reservation of the bound that takes
// memory only as bytes arrive: nothing is copied as it grows, so an endless stream costs
// about the bound and no more (a growing string took twice that and more).
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes() { Release(); }
    // Each object unmaps its own region, so a copy would unmap the same memory a second time.
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    bool Read(FILE *file, std::string *error);
    // The view points into the mapping and is invalid once this object is destroyed or read into
    // again.
    std::string_view view() const { return {data_, size_}; }

private:
    bool Reserve(size_t capacity, std::string *error);
    void Release() {
        if (data_ != nullptr) munmap(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    char *data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

bool TooLarge(std::string *error) {
    return Fail(error, "file larger than " + std::to_string(kMaxFileBytes >> 20) + " MB");
}

bool FileBytes::Reserve(size_t capacity, std::string *error) {
    Release();
    // mmap rejects a length of zero, so an empty reservation is simply no mapping.
    if (capacity == 0) return true;
    void *p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return Fail(error, std::string("cannot read: ") + std::strerror(errno));
    data_ = static_cast<char *>(p);
    capacity_ = capacity;
    return true;
}

bool FileBytes::Read(FILE *file, std::string *error) {
    struct stat st;
    // A regular file reporting size 0 is treated as a stream, since some system files report 0 and
    // still yield data.
    const bool regular = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (regular && static_cast<uint64_t>(st.st_size) > kMaxFileBytes) return TooLarge(error);
    // One byte beyond the bound tells a stream that goes on from one that ends there.
    const size_t capacity = regular ? static_cast<size_t>(st.st_size) : kMaxFileBytes + 1;
    if (!Reserve(capacity, error)) return false;
    constexpr size_t kStep = size_t{1} << 16;
    errno = 0;
    // Short reads are continued until the buffer is full or fread returns 0. That 0 can mean end
    // of input or an error, which ferror tells apart below. A regular file that shrinks after
    // fstat just ends with a smaller size_.
    while (size_ < capacity_) {
        const size_t n = std::fread(data_ + size_, 1, std::min(kStep, capacity_ - size_), file);
        size_ += n;
        if (n == 0) break;
    }
    if (std::ferror(file) != 0) return Fail(error, std::string("cannot read: ") + std::strerror(errno));
    // Only a stream can get here with too much, by filling the one extra byte of its reservation.
    if (size_ > kMaxFileBytes) return TooLarge(error);
    return true;
}

bool ReadWholeFile(const std::string &path, FileBytes *bytes, std::string *error) {
    // Standard input is left open; only a file opened here is closed here.
    if (path == "-") return bytes->Read(stdin, error);
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return Fail(error, std::string("cannot open: ") + std::strerror(errno));
    const bool ok = bytes->Read(file, error);
    std::fclose(file);
    return ok;
}

// Reads the PNM header fields: whitespace and '#' comments separate them.
class PnmReader {
public:
    explicit PnmReader(std::string_view bytes) : bytes_(bytes) {}

    // Leaves *value untouched on failure and stops at the first non-digit without consuming it,
    // which SkipOneSpace relies on after the last header field.
    bool Number(int64_t *value) {
        SkipSpace();
        if (pos_ >= bytes_.size() || bytes_[pos_] < '0' || bytes_[pos_] > '9') return false;
        int64_t v = 0;
        while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
            v = v * 10 + (bytes_[pos_] - '0');
            // Checked after every digit, so v is at most 2^40 before the next multiplication by
            // ten and cannot overflow.
            if (v > (int64_t{1} << 40)) return false;
            ++pos_;
        }
        *value = v;
        return true;
    }
    // A plain PBM pixel: '0' or '1', with or without whitespace between them.
    bool Bit(int64_t *value) {
        SkipSpace();
        if (pos_ >= bytes_.size() || (bytes_[pos_] != '0' && bytes_[pos_] != '1')) return false;
        *value = bytes_[pos_++] - '0';
        return true;
    }
    // After maxval (a PBM's height) exactly one whitespace byte precedes the raster.
    bool SkipOneSpace() {
        // Skipping more than one byte would eat pixels, because a raster may begin with a sample
        // such as 10 or 32 that looks like whitespace.
        if (pos_ >= bytes_.size() || !IsSpace(bytes_[pos_])) return false;
        ++pos_;
        return true;
    }
    size_t pos() const { return pos_; }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpace() {
        // A comment is skipped up to its newline, which the next pass takes as whitespace, so runs
        // of comments and blanks are crossed in one call.
        while (pos_ < bytes_.size()) {
            if (IsSpace(bytes_[pos_])) {
                ++pos_;
            } else if (bytes_[pos_] == '#') {
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }
    std::string_view bytes_;
    // Starts after the two magic bytes, which the caller must have checked.
    size_t pos_ = 2;
};

// Maps 0..maxval onto 0..255, rounding to nearest. With maxval 1023, a sample of 512 gives (130560
// + 511) / 1023 = 128, where plain division would give 127. v must not exceed maxval or the result
// would not fit a byte.
uint8_t ScaleSample(int64_t v, int64_t maxval) {
    return maxval == 255 ? static_cast<uint8_t>(v) : static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
}

}  // namespace

bool ParsePnm(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') {
        return Fail(error, "not a PBM, PGM or PPM image (P1 to P6)");
    }
    const char kind = bytes[1];
    // Kinds 1 to 3 store samples as text and 4 to 6 as binary. A bitmap has no maxval field, so
    // maxval keeps its initial 1 and passes the range check below.
    const bool plain = kind <= '3', bitmap = kind == '1' || kind == '4';
    const int channels = kind == '6' || kind == '3' ? 3 : 1;
    const char *name = bitmap ? "PBM" : channels == 3 ? "PPM" : "PGM";
    PnmReader reader(bytes);
    int64_t w = 0, h = 0, maxval = 1;
    if (!reader.Number(&w) || !reader.Number(&h) || (!bitmap && !reader.Number(&maxval))) {
        return Fail(error, std::string("bad ") + name + " header");
    }
    // Must come before the row buffers are allocated and the sides are narrowed to int.
    if (!LoadableSize(w, h, name, error)) return false;
    if (maxval < 1 || maxval > 65535) return Fail(error, std::string("bad ") + name + " maxval " + std::to_string(maxval));
    const size_t bytesPerSample = maxval > 255 ? 2 : 1;
    const size_t start = reader.pos() + 1;
    // A binary raster's whole rows are known from the file's size before anything is read.
    const uint64_t rowBytes = bitmap ? (static_cast<uint64_t>(w) + 7) / 8 : static_cast<uint64_t>(w) * static_cast<uint64_t>(channels) * bytesPerSample;
    int64_t rows = h;
    if (!plain) {
        // Success also proves that start is not past the end, so the subtraction below cannot wrap
        // around.
        if (!reader.SkipOneSpace()) return Fail(error, std::string("bad ") + name + " header");
        // Only whole rows count, and bytes after the last row are ignored. A PBM 10 pixels wide
        // uses (10 + 7) / 8 = 2 bytes a row, so 25 raster bytes give 12 rows.
        rows = static_cast<int64_t>(std::min<uint64_t>((bytes.size() - start) / rowBytes, static_cast<uint64_t>(h)));
        if (rows < h && !KeepTruncated(info, rows, h)) return Fail(error, std::string("truncated ") + name + " data");
    }
    RowReducer reducer(static_cast<int>(w), static_cast<int>(h), LoadReduction(w, h));
    std::vector<uint8_t> samples(static_cast<size_t>(w) * static_cast<size_t>(channels)), grey(static_cast<size_t>(w));
    const auto *raster = reinterpret_cast<const uint8_t *>(bytes.data()) + start;
    for (int64_t y = 0; y < rows; ++y) {
        const uint8_t *row = plain ? nullptr : raster + static_cast<uint64_t>(y) * rowBytes;
        bool whole = true;
        for (size_t i = 0; i < samples.size() && whole; ++i) {
            int64_t v = 0;
            if (plain) {
                whole = bitmap ? reader.Bit(&v) : reader.Number(&v);
            } else if (bitmap) {
                // The leftmost pixel is the highest bit: pixel 9 is in byte 1, shifted right by 7
                // - 1 = 6.
                v = (row[i / 8] >> (7 - i % 8)) & 1;
            } else {
                // Two-byte samples are stored high byte first, so 0x01 0x2C is 300.
                v = bytesPerSample == 2 ? (int64_t{row[2 * i]} << 8) | row[2 * i + 1] : row[i];
            }
            if (whole && v > maxval) return Fail(error, std::string(name) + " sample above maxval");
            // In a bitmap 1 is black.
            samples[i] = bitmap ? (v != 0 ? 0 : 255) : ScaleSample(v, maxval);
        }
        // Only the plain formats get here, as binary rows were counted beforehand. The unfinished
        // row is dropped, and y equals the number of rows already handed to the reducer.
        if (!whole) {
            if (!KeepTruncated(info, y, h)) return Fail(error, std::string("truncated ") + name + " data");
            break;
        }
        if (channels == 3) {
            GreyFromRgb(samples.data(), static_cast<int>(w), grey.data());
            reducer.AddRow(grey.data());
        } else {
            reducer.AddRow(samples.data());
        }
    }
    // Records the size from the header, not that of the possibly reduced frame.
    NoteSize(info, w, h);
    *out = reducer.Finish();
    return true;
}

bool ParsePgm(std::string_view bytes, Frame *out, std::string *error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '2')) {
        return Fail(error, "not a PGM image (P5 or P2)");
    }
    return ParsePnm(bytes, out, error);
}

// Identifies a format by its leading bytes, or returns an empty view if none match. DecodeImage
// compares these exact names, so a changed spelling here must be changed there too.
std::string_view ImageFormatName(std::string_view b) {
    auto starts = [&](std::string_view magic) { return b.size() >= magic.size() && b.substr(0, magic.size()) == magic; };
    if (starts("\x89PNG\r\n\x1A\n")) return "PNG";
    if (starts("\xFF\xD8\xFF")) return "JPEG";
    // RIFF also wraps other kinds of data, such as WAV audio, so the type at bytes 8 to 11 must
    // match as well.
    if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "WebP";
    if (starts("GIF87a") || starts("GIF89a")) return "GIF";
    // Signatures containing zero bytes need an explicit length, because a string_view built from a
    // bare literal stops at the first zero.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "TIFF";
    if (starts("P5") || starts("P2")) return "PGM";
    if (starts("P6") || starts("P3")) return "PPM";
    if (starts("P1") || starts("P4")) return "PBM";
    if (starts("P7")) return "PAM";
    if (starts("BM")) return "BMP";
    if (starts(std::string_view("\0\0\0\x0CjP  \r\n", 10)) || starts("\xFF\x4F\xFF\x51")) return "JPEG 2000";
    // The first four bytes hold a box length that varies from file to file, so the match starts at
    // byte 4 and the brand after it selects the format.
    if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
        const std::string_view brand = b.substr(8, 4);
        if (brand == "avif" || brand == "avis") return "AVIF";
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return "HEIF";
    }
    if (starts("8BPS")) return "PSD";
    if (starts(std::string_view("\0\0\1\0", 4))) return "ICO";
    if (starts("\xFF\x0A") || starts(std::string_view("\0\0\0\x0CJXL \r\n", 10))) return "JPEG XL";
    if (starts("%PDF")) return "PDF";
    return "";
}

bool DecodeImage(std::string_view bytes, Frame *out, std::string *error, LoadInfo *info) {
    const std::string_view format = ImageFormatName(bytes);
    if (format == "PNG") return DecodePng(bytes, out, error, info);
    if (format == "JPEG") return DecodeJpeg(bytes, out, error, info);
    if (format == "WebP") return DecodeWebp(bytes, out, error, info);
    if (format == "GIF") return DecodeGif(bytes, out, error, info);
    if (format == "TIFF") return DecodeTiff(bytes, out, error, info);
    if (format == "PGM" || format == "PPM" || format == "PBM") return ParsePnm(bytes, out, error, info);
    if (format == "BMP") return DecodeBmp(bytes, out, error, info);
    // A format that is recognised but has no decoder is named in the message, apart from data that
    // matches nothing.
    if (!format.empty()) return Fail(error, std::string(format) + " images are not supported (format not supported)");
    return Fail(error, "not an image of a known format (PNG, JPEG, WebP, GIF, TIFF, BMP, PBM, PGM or PPM)");
}

bool LoadImage(const std::string &path, Frame *out, std::string *error, LoadInfo *info) {
    FileBytes bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    if (bytes.view().empty()) return Fail(error, "empty file");
    return DecodeImage(bytes.view(), out, error, info);
}

// Goes straight to the PGM parser without detecting the format, so other image kinds are refused,
// even those LoadImage accepts.
bool LoadPgm(const std::string &path, Frame *out, std::string *error) {
    FileBytes bytes;
    return ReadWholeFile(path, &bytes, error) && ParsePgm(bytes.view(), out, error);
}

bool LoadPng(const std::string &path, Frame *out, std::string *error) {
    FileBytes bytes;
    return ReadWholeFile(path, &bytes, error) && DecodePng(bytes.view(), out, error);
}

bool WritePgm(const std::string &path, const Frame &frame, std::string *error) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return Fail(error, std::string("cannot create: ") + std::strerror(errno));
    out << "P5\n" << frame.width << ' ' << frame.height << "\n255\n";
    // Pixels go out as one block, so they must be packed without row padding to match the header's
    // width and height.
    out.write(reinterpret_cast<const char *>(frame.pixels.data()), static_cast<std::streamsize>(frame.pixels.size()));
    // Closing flushes buffered data, so a late failure such as a full disk shows up in the stream
    // state tested next.
    out.close();
    if (!out) return Fail(error, "write error");
    return true;
}

namespace {

bool WritePngFormat(const std::string &path, int width, int height, png_uint_32 format, const uint8_t *data,
                    std::string *error) {
    png_image image;
    // libpng's simplified API expects the structure cleared, with version set, before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // A row stride of 0 tells libpng that rows are tightly packed. On failure it leaves its reason
    // in image.message.
    if (png_image_write_to_file(&image, path.c_str(), 0, data, 0, nullptr) == 0) {
        return Fail(error, std::string("cannot write PNG: ") + image.message);
    }
    return true;
}

}  // namespace

bool WritePng(const std::string &path, const Frame &frame, std::string *error) {
    return WritePngFormat(path, frame.width, frame.height, PNG_FORMAT_GRAY, frame.pixels.data(), error);
}

bool WritePngRgb(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb,
                 std::string *error) {
    // libpng gets only a pointer and the dimensions, so a shorter vector would be read past its
    // end.
    if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return Fail(error, "RGB size mismatch");
    return WritePngFormat(path, width, height, PNG_FORMAT_RGB, rgb.data(), error);
}

}  // namespace imageio
