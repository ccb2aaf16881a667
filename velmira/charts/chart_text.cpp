// Text drawing, Y-axis value texts and X label spacing.
#include "velmira/charts/chart_text.h"

#include <gdfontmb.h>

#include "base/bounded_text.h"

namespace velmira::charts {

namespace {
unsigned char* gd_text(const char* s) {
  // gd takes the text as unsigned char* but does not change it.
  return reinterpret_cast<unsigned char*>(const_cast<char*>(s));
}
}  // namespace

// chars is a minimum width: 10 at width 5 gives three blanks and "10", while a longer number is
// printed in full.
void format_value(char* out, std::size_t cap, int chars, float v) {
  format_text(out, cap, "%*.0f", chars, static_cast<double>(v));
}

// A max of 100 gives 100, 75, 50 and 25. The fractions are rounded only in print, so small maxima
// give uneven steps.
void format_ylabels(YLabelTexts& t, int chars, float max) {
  format_value(t.top, sizeof t.top, chars, max);
  format_value(t.q3, sizeof t.q3, chars, max * 3.0f / 4.0f);
  format_value(t.half, sizeof t.half, chars, max / 2.0f);
  format_value(t.q1, sizeof t.q1, chars, max / 4.0f);
}

void draw_text(ChartRequest& req, int x, int y, const char* s) {
  gdImageString(req.im, gdFontGetMediumBold(), x, y, gd_text(s), req.text);
}

void draw_text_up(ChartRequest& req, int x, int y, const char* s) {
  gdImageStringUp(req.im, gdFontGetMediumBold(), x, y, gd_text(s), req.text);
}

void XLabelWalk::draw(int x, const char* label) {
  char text[kFieldCap + 1];
  format_text(text, sizeof text, "%*s", chars_, label);
  draw_text_up(req_, x, baseline_, text);
  // Only drawn labels move last_x_; skipped ones do not count towards the spacing.
  last_x_ = x;
}

void XLabelWalk::first(int x, const char* label) { draw(x, label); }

// Needs first() beforehand to set last_x_. After a label at 400 with char_unit 5, p = 394 draws at
// 389, while p = 395 is skipped.
void XLabelWalk::next(int p, const char* label) {
  if (draws(p)) draw(p - 5, label);
}

}  // namespace velmira::charts
