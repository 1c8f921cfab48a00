/*
 * Draws the block map as a picture and returns it as PNG file bytes held in memory. block_map_png
 * works out the picture's size from the number of chips and the block count of the first chip. It
 * fills one band per chip, with one colour column per block, and then draws a legend row of
 * swatches, each labelled with a small built-in bitmap font. Canvas keeps the pixels as packed
 * 8-bit RGB in row-major order and clips each fill at its right and bottom edges. encode hands
 * libpng one row at a time through a write callback that appends to a byte vector.
 */
#include "tools/osprey/block_map_png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace osprey::tool {
namespace {

constexpr int kBandHeight = 16;  // pixel rows per chip
// Vertical gap in pixels between one chip's band and the next.
constexpr int kBandGap = 4;
constexpr int kMargin = 8;
// The map is stretched by a whole-number scale to reach at least this width: with 100 blocks the
// scale is 5, so 500 pixels are drawn on a 512 + 16 = 528 wide canvas; with 1024 blocks the scale
// is 1 and the canvas is 1040 wide.
constexpr int kMinWidth = 512;
constexpr int kGlyphWidth = 5, kGlyphHeight = 7;
constexpr int kSwatch = 10;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};
// Indexed by the BlockClass value cast to size_t, so the order must follow the enumerators kGood,
// kBad, kSystem, kAbsent.
constexpr std::array<Rgb, 4> kColours = {{
    {60, 170, 80},    // good
    {210, 40, 40},    // bad
    {40, 90, 220},    // system
    {150, 150, 150},  // absent or reserved
}};
// Parallel to kColours. Every letter here needs an entry in kGlyphs, or its place is left blank.
constexpr std::array<std::string_view, 4> kLabels = {"GOOD", "BAD", "SYSTEM", "ABSENT/RESERVED"};

// 5x7 glyphs of the legend's letters, one byte per row, bit 4 leftmost.
struct Glyph {
  char letter;
  std::array<uint8_t, kGlyphHeight> rows;
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
};

// RGB pixel buffer with rectangle fill and legend text, read back row by row for the encoder.
class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {
    // A new canvas starts entirely in the background colour.
    fill(0, 0, width, height, kBackground);
  }
  void fill(int x, int y, int w, int h, Rgb colour) {
    // The loop bounds clip at the right and bottom edges, so a rectangle running past them is cut
    // off instead of wrapping into the next row.
    for (int row = y; row < std::min(y + h, height_); ++row) {
      for (int col = x; col < std::min(x + w, width_); ++col) {
        // Three bytes per pixel in row-major order; pixel (2, 1) on a canvas 528 wide starts at
        // byte (1 * 528 + 2) * 3 = 1590.
        uint8_t* p = &pixels_[(static_cast<size_t>(row) * width_ + col) * 3];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
      }
    }
  }
  void text(int x, int y, std::string_view letters) {
    for (char letter : letters) {
      // Linear search of the glyph table for each letter. A letter with no glyph draws nothing.
      const auto glyph = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                      [letter](const Glyph& g) { return g.letter == letter; });
      if (glyph != std::end(kGlyphs)) {
        for (int row = 0; row < kGlyphHeight; ++row) {
          for (int col = 0; col < kGlyphWidth; ++col) {
            // The shift is 4 for column 0 and 0 for column 4, matching the leftmost-bit rule of
            // the glyph rows.
            if (glyph->rows[row] >> (kGlyphWidth - 1 - col) & 1)
              fill(x + col, y + row, 1, 1, kInk);
          }
        }
      }
      // Moves 6 pixels per letter, found or not, which leaves a one-pixel gap between glyphs.
      x += kGlyphWidth + 1;
    }
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // A row is width * 3 contiguous bytes, the layout libpng expects for 8-bit RGB rows.
  const uint8_t* row(int y) const { return &pixels_[static_cast<size_t>(y) * width_ * 3]; }

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

// libpng write callback; the io pointer is the output vector that encode registers with
// png_set_write_fn.
void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> encode(const Canvas& canvas) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr)
    return {};
  png_infop info = png_create_info_struct(png);
  // On an error libpng longjmps back here. The structs are freed and an empty vector marks the
  // failure.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()),
               static_cast<png_uint_32>(canvas.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < canvas.height(); ++y)
    png_write_row(png, const_cast<png_bytep>(canvas.row(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::vector<uint8_t> block_map_png(const ChipBlocks& chips) {
  // The block count comes from the first chip only; with no chips there are no columns, but the
  // legend is still drawn.
  const int blocks = chips.empty() ? 0 : static_cast<int>(chips.front().size());
  // Guards the division when there are no blocks. When there are more than 512 blocks, the integer
  // quotient is 0 and is raised to 1.
  const int scale = blocks == 0 ? 1 : std::max(1, kMinWidth / blocks);
  // With 3 chips the legend starts at 8 + 3 * (16 + 4) = 68.
  const int legend_top = kMargin + static_cast<int>(chips.size()) * (kBandHeight + kBandGap);
  const int width = std::max(blocks * scale, kMinWidth) + 2 * kMargin;
  Canvas canvas(width, legend_top + kSwatch + kMargin);
  for (size_t chip = 0; chip < chips.size(); ++chip) {
    const int top = kMargin + static_cast<int>(chip) * (kBandHeight + kBandGap);
    for (int block = 0; block < blocks; ++block) {
      canvas.fill(kMargin + block * scale, top, scale, kBandHeight,
                  kColours[static_cast<size_t>(chips[chip][block])]);
    }
  }
  int x = kMargin;
  for (size_t i = 0; i < kColours.size(); ++i) {
    canvas.fill(x, legend_top, kSwatch, kSwatch, kColours[i]);
    // Centres the 7-row text on the 10-pixel swatch: (10 - 7) / 2 = 1 row down.
    canvas.text(x + kSwatch + 4, legend_top + (kSwatch - kGlyphHeight) / 2, kLabels[i]);
    // Next swatch position: swatch, 4-pixel gap, 6 pixels per letter, then 12 pixels of space;
    // after "GOOD" that is 10 + 4 + 24 + 12 = 50.
    x += kSwatch + 4 + static_cast<int>(kLabels[i].size()) * (kGlyphWidth + 1) + 12;
  }
  return encode(canvas);
}

}  // namespace osprey::tool
