// Rows of a large image averaged into a reduced frame as they are decoded, so that a reader
// never holds the whole image: blocks of factor x factor pixels become one (the last row and
// column of blocks averaged over the pixels they have).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/frame.h"
#include "imageio/image_io.h"

namespace imageio {

// The whole factor that brings width x height within kLoadMaxSide and kLoadMaxPixels.
int LoadReduction(int64_t width, int64_t height);

// True when a header's size is one the readers take; else false with the reason.
bool LoadableSize(int64_t width, int64_t height, const char *format, std::string *error);

class RowReducer {
public:
    // A width x height image reduced by factor (at least 1).
    RowReducer(int width, int height, int factor);
    // The next row of the image, width grey bytes; rows past the height are ignored.
    void AddRow(const uint8_t *grey);
    int rowsAdded() const { return row_; }
    // The reduced frame; rows never added count as white.
    Frame Finish();

private:
    void FlushBand();
    int width_, height_, factor_;
    int row_ = 0;
    Frame out_;
    std::vector<uint32_t> sums_;
    int bandRows_ = 0;
};

// A file that ended after `rows` whole rows of `height`: with info (and at least one row)
// the rows are kept and info->truncated says so, answering true; else false (refused).
bool KeepTruncated(LoadInfo *info, int64_t rows, int64_t height);
// The declared size into info, when given.
void NoteSize(LoadInfo *info, int64_t width, int64_t height);

// Rows of 8-bit colour made grey.
void GreyFromRgb(const uint8_t *rgb, int count, uint8_t *grey);
void GreyFromRgba(const uint8_t *rgba, int count, uint8_t *grey);

bool Fail(std::string *error, std::string message);

}  // namespace imageio
