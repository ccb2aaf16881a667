/*
 * Runs chart requests in store mode and turns their answers into images that tests can inspect.
 * The result text of cr_chart is read as an id, the PNG bytes under that id are copied out of the
 * store, and libgd decodes them. The pixel and text checks then work on the decoded image, so they
 * cover drawing, encoding and storing together.
 */
#include "chart_test_util.h"

#include <gdfontmb.h>

#include <cstring>

#include "velmira/charts/image_store.h"

namespace velmira::testing {

charts::ChartArgs args(const char* type, int width, int height, int columns, const char* labels) {
  charts::ChartArgs a;
  a.type = type;
  a.width = width;
  a.height = height;
  a.columns = columns;
  a.labels = labels;
  return a;
}

namespace {
// assign replaces what the vector held and copies the bytes, so they can be decoded after getimage
// has returned.
void keep_bytes(void* ctx, const unsigned char* bytes, int count) {
  static_cast<std::vector<unsigned char>*>(ctx)->assign(bytes, bytes + count);
}
}  // namespace

Image fetch(int id) {
  std::vector<unsigned char> png;
  if (!charts::getimage(id, keep_bytes, &png)) return nullptr;
  return Image(gdImageCreateFromPngPtr(static_cast<int>(png.size()), png.data()));
}

Drawn draw(const charts::ChartArgs& a, Rows rows) {
  charts::ChartArgs store = a;
  store.file = nullptr;
  charts::StringRows table(std::move(rows));
  char result[charts::kChartResultCap];
  charts::cr_chart(store, table, result, sizeof result);
  Drawn d;
  d.result = result;
  d.rows = table.rows();
  char* end = nullptr;
  long id = std::strtol(result, &end, 10);
  // The whole text must be a number: "ERROR" leaves end at the start, and trailing characters
  // leave it short of the terminator. In both cases the image stays null.
  if (end != result && *end == '\0') d.image = fetch(static_cast<int>(id));
  return d;
}

// The mask drops libgd's alpha bits, so colours compare as plain RGB.
int pixel(const Image& im, int x, int y) { return gdImageGetTrueColorPixel(im.get(), x, y) & 0xFFFFFF; }

bool text_at(const Image& im, int x, int y, const std::string& text) {
  gdFontPtr font = gdFontGetMediumBold();
  int w = font->w * static_cast<int>(text.size());
  int h = font->h;
  Image ref(gdImageCreateTrueColor(w, h));
  gdImageFilledRectangle(ref.get(), 0, 0, w, h, kWhite);
  std::vector<unsigned char> s(text.begin(), text.end());
  // gdImageString takes a writable string of unsigned char and stops at a zero byte, which the
  // vector does not have by itself.
  s.push_back(0);
  gdImageString(ref.get(), font, 0, 0, s.data(), kTextColour);
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) {
      // Only text colour or not is compared, so the background behind the label may have another
      // colour than the white of the reference.
      bool want = pixel(ref, dx, dy) == kTextColour;
      bool have = pixel(im, x + dx, y + dy) == kTextColour;
      if (want != have) return false;
    }
  }
  return true;
}

bool no_text_in(const Image& im, int x, int y, int w, int h) {
  for (int dy = 0; dy < h; ++dy) {
    for (int dx = 0; dx < w; ++dx) {
      if (pixel(im, x + dx, y + dy) == kTextColour) return false;
    }
  }
  return true;
}

}  // namespace velmira::testing
