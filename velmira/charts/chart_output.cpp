// PNG encoding and writing.
//
//   signature, IHDR, [PLTE, [tRNS]], IDAT (one zlib stream of all rows,
//   each row led by its filter octet 0), IEND; every chunk is
//   length (4, big-endian), type (4), data, CRC-32 of type and data (4).
#include "velmira/charts/chart_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "velmira/charts/png_deflate.h"
#include "velmira/charts/row_deflate.h"

namespace velmira::charts {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kColourPalette = 3;
constexpr std::uint8_t kColourRgb = 2;

struct Rgb {
  std::uint8_t r, g, b;
};

// Colours of a true-colour image in order of first use, and each pixel's
// index, while there are at most 256 of them.
struct ColourIndex {
  static constexpr int kSlots = 1024;  // a power of two, well above 256
  int key[kSlots];                     // 0xRRGGBB, or -1 when free
  std::uint8_t slot_index[kSlots];
  Rgb palette[256];
  int count = 0;
};

// Writes the index of every pixel after the filter octet of its row in raw
// (h rows of 1 + w octets) and fills table; false when the image has more
// than 256 colours. libgd writes true colour without alpha, so only the RGB
// part of a pixel counts.
bool index_colours(gdImagePtr im, ColourIndex* table, std::uint8_t* raw) {
  std::fill_n(table->key, ColourIndex::kSlots, -1);
  const int w = gdImageSX(im);
  int last = -1;
  std::uint8_t last_index = 0;
  for (int y = 0; y < gdImageSY(im); ++y) {
    const int* src = im->tpixels[y];
    *raw++ = 0;
    for (int x = 0; x < w; ++x) {
      const int c = src[x] & 0xFFFFFF;
      if (c != last) {
        unsigned h = (static_cast<unsigned>(c) * 2654435761u) >> 22;
        while (table->key[h] != -1 && table->key[h] != c) h = (h + 1) & (ColourIndex::kSlots - 1);
        if (table->key[h] == -1) {
          if (table->count == 256) return false;
          table->key[h] = c;
          table->slot_index[h] = static_cast<std::uint8_t>(table->count);
          table->palette[table->count] = {static_cast<std::uint8_t>(gdTrueColorGetRed(c)),
                                          static_cast<std::uint8_t>(gdTrueColorGetGreen(c)),
                                          static_cast<std::uint8_t>(gdTrueColorGetBlue(c))};
          ++table->count;
        }
        last = c;
        last_index = table->slot_index[h];
      }
      *raw++ = last_index;
    }
  }
  return true;
}

void rgb_rows(gdImagePtr im, std::uint8_t* raw) {
  const int w = gdImageSX(im);
  for (int y = 0; y < gdImageSY(im); ++y) {
    const int* src = im->tpixels[y];
    *raw++ = 0;
    for (int x = 0; x < w; ++x) {
      const int c = src[x];
      raw[0] = static_cast<std::uint8_t>(gdTrueColorGetRed(c));
      raw[1] = static_cast<std::uint8_t>(gdTrueColorGetGreen(c));
      raw[2] = static_cast<std::uint8_t>(gdTrueColorGetBlue(c));
      raw += 3;
    }
  }
}

void palette_rows(gdImagePtr im, std::uint8_t* raw) {
  const int w = gdImageSX(im);
  for (int y = 0; y < gdImageSY(im); ++y) {
    *raw++ = 0;
    std::memcpy(raw, im->pixels[y], static_cast<std::size_t>(w));
    raw += w;
  }
}

// PNG's alpha of a libgd alpha (0 opaque .. 127 transparent), as libgd's
// encoder writes it.
std::uint8_t png_alpha(int gd_alpha) {
  return static_cast<std::uint8_t>(255 - ((gd_alpha << 1) + (gd_alpha >> 6)));
}

void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Appends chunks to a buffer sized beforehand for all of them.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::uint8_t* out) : p_(out) {
    std::memcpy(p_, kSignature, sizeof kSignature);
    p_ += sizeof kSignature;
  }
  // Starts a chunk of n data octets; its data goes to the returned place.
  std::uint8_t* begin(const char (&type)[5], std::size_t n) {
    put32(p_, static_cast<std::uint32_t>(n));
    std::memcpy(p_ + 4, type, 4);
    start_ = p_ + 4;
    p_ += 8;
    return p_;
  }
  // Ends the chunk whose data has n octets.
  void end(std::size_t n) {
    put32(start_ - 4, static_cast<std::uint32_t>(n));
    p_ += n;
    put32(p_, png_crc32(0, start_, n + 4));
    p_ += 4;
  }
  std::size_t size(const std::uint8_t* out) const { return static_cast<std::size_t>(p_ - out); }

 private:
  std::uint8_t* p_;
  std::uint8_t* start_ = nullptr;
};

constexpr std::size_t kChunkOverhead = 12;
// Rows of a 1600x1200 palette chart.
constexpr std::size_t kKeptBuffer = 2u << 20;

}  // namespace

void fill_image(gdImagePtr im, int colour) {
  if (!gdImageTrueColor(im)) return;
  const int w = gdImageSX(im);
  for (int y = 0; y < gdImageSY(im); ++y) std::fill_n(im->tpixels[y], w, colour);
}

void* encode_png(gdImagePtr im, int* size) {
  *size = 0;
  const int w = gdImageSX(im);
  const int h = gdImageSY(im);
  if (w <= 0 || h <= 0) return nullptr;

  // The rows, each led by its filter octet, and the palette.
  Rgb palette[256];
  std::uint8_t alpha[256];
  int entries = 0;
  int alpha_entries = 0;
  std::uint8_t colour_type = kColourPalette;
  // The rows and the compressed stream live in buffers each thread keeps:
  // a chart's rows are larger than the allocator hands out from its heap,
  // and fresh mappings cost a page fault for every page on every chart.
  // Buffers beyond kKeptBuffer go back when the call ends, so that one
  // large chart does not stay with its thread.
  thread_local std::vector<std::uint8_t> raw;
  thread_local std::vector<std::uint8_t> packed;
  struct Trim {
    ~Trim() {
      if (raw.capacity() > kKeptBuffer) std::vector<std::uint8_t>().swap(raw);
      if (packed.capacity() > kKeptBuffer) std::vector<std::uint8_t>().swap(packed);
    }
  } trim;
  raw.resize(static_cast<std::size_t>(h) * (1 + static_cast<std::size_t>(w)));
  if (gdImageTrueColor(im)) {
    auto table = std::make_unique<ColourIndex>();
    if (index_colours(im, table.get(), raw.data())) {
      entries = table->count;
      std::copy_n(table->palette, entries, palette);
    } else {
      colour_type = kColourRgb;
      raw.resize(static_cast<std::size_t>(h) * (1 + 3 * static_cast<std::size_t>(w)));
      rgb_rows(im, raw.data());
    }
  } else {
    entries = std::max(1, std::min(gdImageColorsTotal(im), gdMaxColors));
    for (int i = 0; i < entries; ++i) {
      palette[i] = {static_cast<std::uint8_t>(im->red[i]), static_cast<std::uint8_t>(im->green[i]),
                    static_cast<std::uint8_t>(im->blue[i])};
      alpha[i] = i == im->transparent ? 0 : png_alpha(im->alpha[i]);
      if (alpha[i] != 255) alpha_entries = i + 1;  // up to the last one not opaque
    }
    palette_rows(im, raw.data());
  }

  // Rows of one octet a pixel are runs and repeats of the row above; the
  // general compressor takes the rows of three.
  const auto stride = static_cast<std::size_t>(w) + 1;
  const bool repeats = colour_type == kColourPalette && stride <= kMaxRowRepeat;
  packed.resize(repeats ? repeats_bound(raw.size()) : deflate_bound(raw.size()));
  const std::size_t z = repeats
                            ? deflate_repeats(raw.data(), raw.size(), stride, packed.data(), packed.size())
                            : deflate_rows(raw.data(), raw.size(), packed.data(), packed.size());
  if (z == 0 || z > 0x7FFFFFFFu) return nullptr;
  const std::size_t cap = sizeof kSignature + 4 * kChunkOverhead + 13 + 3 * 256 + 256 + z;
  auto* out = static_cast<std::uint8_t*>(std::malloc(cap));
  if (out == nullptr) return nullptr;
  ChunkWriter chunks(out);
  std::uint8_t* d = chunks.begin("IHDR", 13);
  put32(d, static_cast<std::uint32_t>(w));
  put32(d + 4, static_cast<std::uint32_t>(h));
  d[8] = 8;  // bit depth
  d[9] = colour_type;
  d[10] = d[11] = d[12] = 0;  // deflate, adaptive filtering, no interlace
  chunks.end(13);
  if (colour_type == kColourPalette) {
    d = chunks.begin("PLTE", 3 * static_cast<std::size_t>(entries));
    std::memcpy(d, palette, 3 * static_cast<std::size_t>(entries));
    chunks.end(3 * static_cast<std::size_t>(entries));
    if (alpha_entries > 0) {
      d = chunks.begin("tRNS", static_cast<std::size_t>(alpha_entries));
      std::memcpy(d, alpha, static_cast<std::size_t>(alpha_entries));
      chunks.end(static_cast<std::size_t>(alpha_entries));
    }
  }
  d = chunks.begin("IDAT", z);
  std::memcpy(d, packed.data(), z);
  chunks.end(z);
  chunks.begin("IEND", 0);
  chunks.end(0);
  const std::size_t n = chunks.size(out);
  if (n > static_cast<std::size_t>(INT32_MAX)) {
    std::free(out);
    return nullptr;
  }
  *size = static_cast<int>(n);
  return out;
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
