// PNG encoding with libpng and writing.
#include "velmira/charts/chart_output.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace velmira::charts {

// On the 800x300 line chart of 1,000 rows and 4 series of 1-pixel lines,
// libgd's encoder (every filter tried on every row) at level 2 takes about
// 9.7 ms for 56.6 KB of RGB. One fixed filter on the same RGB rows: NONE
// 3.4 ms at levels 1 and 2 (62.5 and 57.6 KB), 4.2 ms at level 3; UP and
// SUB 4 to 5 ms for the same sizes; level 6 doubles the time. A chart of at
// most 256 colours (that chart has 248) is written as a palette PNG of the
// same pixels, a third of the octets for zlib: 2.5 ms for 36.7 KB with
// NONE at level 2. zlib's run-length strategy on those rows is 10 to 15%
// faster than its default matching at levels 1 to 3, for 35.4 KB (the
// level does not change it); the flat areas and single-pixel lines of a
// chart are runs.
const int kChartPngLevel = 2;
const int kChartPngFilter = PNG_FILTER_NONE;
const int kChartPngStrategy = Z_RLE;

namespace {

// Growing output buffer the write callback appends to.
struct PngBuffer {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t cap = 0;
  bool failed = false;
};

void append_bytes(png_structp png, png_bytep bytes, png_size_t len) {
  auto* out = static_cast<PngBuffer*>(png_get_io_ptr(png));
  if (out->failed) return;
  if (out->cap - out->size < len) {
    std::size_t cap = std::max(out->cap * 2, out->size + len);
    auto* grown = static_cast<unsigned char*>(std::realloc(out->data, cap));
    if (grown == nullptr) {
      out->failed = true;
      return;
    }
    out->data = grown;
    out->cap = cap;
  }
  std::memcpy(out->data + out->size, bytes, len);
  out->size += len;
}

void flush_nothing(png_structp) {}

// libpng's alpha of a libgd alpha (0 opaque .. 127 transparent), as libgd's
// encoder writes it.
png_byte png_alpha(int gd_alpha) {
  return static_cast<png_byte>(255 - ((gd_alpha << 1) + (gd_alpha >> 6)));
}

// Colours of a true-colour image in order of first use, and each pixel's
// index, while there are at most 256 of them.
struct ColourIndex {
  static constexpr int kSlots = 1024;  // a power of two, well above 256
  int key[kSlots];                     // 0xRRGGBB, or -1 when free
  png_byte slot_index[kSlots];
  png_color palette[256];
  int count = 0;
};

// Fills index (one octet per pixel) and table; false when the image has
// more than 256 colours. libgd writes true colour without alpha, so only
// the RGB part of a pixel counts.
bool index_colours(gdImagePtr im, ColourIndex* table, png_bytep index) {
  std::fill_n(table->key, ColourIndex::kSlots, -1);
  const int w = gdImageSX(im);
  int last = -1;
  png_byte last_index = 0;
  for (int y = 0; y < gdImageSY(im); ++y) {
    const int* src = im->tpixels[y];
    for (int x = 0; x < w; ++x) {
      const int c = src[x] & 0xFFFFFF;
      if (c != last) {
        unsigned h = (static_cast<unsigned>(c) * 2654435761u) >> 22;
        while (table->key[h] != -1 && table->key[h] != c) h = (h + 1) & (ColourIndex::kSlots - 1);
        if (table->key[h] == -1) {
          if (table->count == 256) return false;
          table->key[h] = c;
          table->slot_index[h] = static_cast<png_byte>(table->count);
          table->palette[table->count] = {static_cast<png_byte>(gdTrueColorGetRed(c)),
                                          static_cast<png_byte>(gdTrueColorGetGreen(c)),
                                          static_cast<png_byte>(gdTrueColorGetBlue(c))};
          ++table->count;
        }
        last = c;
        last_index = table->slot_index[h];
      }
      *index++ = last_index;
    }
  }
  return true;
}

// The libpng calls. libpng reports errors by longjmp, so this function
// keeps only trivially destructible locals; row is one row of room; a
// true-colour image is written from indexed (one octet per pixel) with the
// palette of colours when colours is not null.
bool write_rows(gdImagePtr im, PngBuffer* out, png_bytep row, const ColourIndex* colours,
                png_bytep indexed) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_bytes, flush_nothing);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, kChartPngFilter);
  png_set_compression_level(png, kChartPngLevel);
  png_set_compression_strategy(png, kChartPngStrategy);

  const int w = gdImageSX(im);
  const int h = gdImageSY(im);
  if (colours != nullptr) {
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, colours->palette, colours->count);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, indexed + static_cast<std::size_t>(y) * w);
  } else if (gdImageTrueColor(im)) {
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      const int* src = im->tpixels[y];
      png_bytep p = row;
      for (int x = 0; x < w; ++x) {
        const int c = src[x];
        p[0] = static_cast<png_byte>(gdTrueColorGetRed(c));
        p[1] = static_cast<png_byte>(gdTrueColorGetGreen(c));
        p[2] = static_cast<png_byte>(gdTrueColorGetBlue(c));
        p += 3;
      }
      png_write_row(png, row);
    }
  } else {
    const int entries = std::max(1, std::min(gdImageColorsTotal(im), gdMaxColors));
    png_color palette[gdMaxColors];
    png_byte alpha[gdMaxColors];
    int last_alpha = -1;  // last entry that is not opaque
    for (int i = 0; i < entries; ++i) {
      palette[i].red = static_cast<png_byte>(im->red[i]);
      palette[i].green = static_cast<png_byte>(im->green[i]);
      palette[i].blue = static_cast<png_byte>(im->blue[i]);
      alpha[i] = i == im->transparent ? 0 : png_alpha(im->alpha[i]);
      if (alpha[i] != 255) last_alpha = i;
    }
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_PLTE(png, info, palette, entries);
    if (last_alpha >= 0) png_set_tRNS(png, info, alpha, last_alpha + 1, nullptr);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) png_write_row(png, im->pixels[y]);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !out->failed;
}

}  // namespace

void fill_image(gdImagePtr im, int colour) {
  if (!gdImageTrueColor(im)) return;
  const int w = gdImageSX(im);
  for (int y = 0; y < gdImageSY(im); ++y) std::fill_n(im->tpixels[y], w, colour);
}

void* encode_png(gdImagePtr im, int* size) {
  *size = 0;
  const int w = gdImageSX(im);
  if (w <= 0 || gdImageSY(im) <= 0) return nullptr;
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
  std::unique_ptr<ColourIndex> table;
  std::vector<png_byte> indexed;
  const ColourIndex* colours = nullptr;
  if (gdImageTrueColor(im)) {
    table = std::make_unique<ColourIndex>();
    indexed.resize(static_cast<std::size_t>(w) * gdImageSY(im));
    if (index_colours(im, table.get(), indexed.data())) colours = table.get();
  }
  PngBuffer out;
  out.cap = static_cast<std::size_t>(w) * gdImageSY(im) / 8 + 1024;
  out.data = static_cast<unsigned char*>(std::malloc(out.cap));
  if (out.data == nullptr) return nullptr;
  if (!write_rows(im, &out, row.data(), colours, indexed.data()) || out.size > static_cast<std::size_t>(INT32_MAX)) {
    std::free(out.data);
    return nullptr;
  }
  *size = static_cast<int>(out.size);
  return out.data;
}

bool write_png_file(gdImagePtr im, std::FILE* out) {
  int size = 0;
  void* png = encode_png(im, &size);
  if (png == nullptr) return false;
  bool ok = std::fwrite(png, 1, static_cast<std::size_t>(size), out) == static_cast<std::size_t>(size);
  std::free(png);
  return ok;
}

}  // namespace velmira::charts
