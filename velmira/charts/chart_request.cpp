// crChart: argument checks, labels and values, image set-up, dispatch to
// the drawing routine of the chart type, and the PNG output.
#include "velmira/charts/chart_request.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "velmira/charts/chart_output.h"
#include "velmira/charts/draw_routines.h"
#include "velmira/charts/image_store.h"
#include "velmira/charts/pixel_lines.h"
#include "base/bounded_text.h"
#include "velmira/common/console_messages.h"

namespace velmira::charts {

namespace {

// Result for any failure in store mode. The failure text itself then goes only to the console
// message channel.
constexpr const char kStoreFailure[] = "ERROR";
constexpr const char kFileSuccess[] = "Success : Image created";

// One accepted type name. Two names may share a kind: "stackarea" and "stackarea2" both map to
// kArea, and only sloped tells drawstackedarea which one was asked for.
struct ChartType {
  const char* name;
  ChartKind kind;
  bool sloped;
};

// Compared exactly, in this order; the first match decides.
constexpr ChartType kChartTypes[] = {
    {"pie", ChartKind::kPie, false},          {"bar", ChartKind::kBar, false},
    {"line", ChartKind::kLine, false},        {"line2", ChartKind::kLine2, false},
    {"manhat", ChartKind::kManhattan, false}, {"stackarea", ChartKind::kArea, false},
    {"stackarea2", ChartKind::kArea, true},   {"thread", ChartKind::kThread, false},
    {"legend", ChartKind::kLegend, false},
};

// Colours as 0xRRGGBB. Entry i here pairs with entry i of kShadePalette, so both tables must keep
// the same order.
constexpr int kFillPalette[kPaletteEntries] = {0x9797F9, 0x91ECFD, 0xF997F1, 0xF5F997, 0xBF7AE3,
                                               0xFFE6C1, 0xCFCFFF, 0x6FB9D8, 0xBA97F9};
constexpr int kShadePalette[kPaletteEntries] = {0x3939F3, 0x31D9FB, 0xF339E6, 0xEAF339, 0x9D31D3,
                                                0xFFAF39, 0x6161FF, 0x3535C1, 0x7B39F3};

// Splits 0xRRGGBB into its three bytes: 0x9797F9 becomes red 151, green 151, blue 249. The answer
// is gd's colour value for this image, a palette index on a palette image, so it must not be
// carried over to another image.
int allocate_rgb(gdImagePtr im, int rgb) {
  return gdImageColorAllocate(im, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Ends a request: closes the file and releases the image on every path.
class RequestCleanup {
 public:
  // Holds a reference, not copies, so the destructor acts on whatever im and out are at the end of
  // the request. Code that closes or replaces either one earlier must update the field.
  explicit RequestCleanup(ChartRequest& req) : req_(req) {}
  ~RequestCleanup() {
    if (req_.im != nullptr) gdImageDestroy(req_.im);
    if (req_.out != nullptr) std::fclose(req_.out);
  }
  // A copy would destroy the image and close the file a second time.
  RequestCleanup(const RequestCleanup&) = delete;
  RequestCleanup& operator=(const RequestCleanup&) = delete;

 private:
  ChartRequest& req_;
};

// A failure of the request itself: the message is reported; the result is
// the message in file mode and "ERROR" in store mode. Answers false.
bool fail_request(const ChartRequest& req, char* result, std::size_t cap) {
  // The message goes through "%s" because it can contain caller text, such as the chart type,
  // whose percent signs must not be read as conversions.
  cons_msg("%s", req.msg);
  copy_text(result, cap, req.out != nullptr ? req.msg : kStoreFailure);
  return false;
}

// Uses req.work as scratch space, so it must run before row 0 is loaded there. With 4 columns,
// "a|b" counts 2 and slots 2 and 3 both become "Val2". A single label without a bar, such as
// "Sales", counts 0 and is replaced by "Val0".
void set_labels(ChartRequest& req, const char* labels) {
  copy_text(req.work, sizeof req.work, labels);
  int count = count_fields(req.work);
  split_fields(req.work, req.columns, req.labels);
  if (count < req.columns) {
    cons_msg("[%s] Only %d labels passed. Should be %d \n", req.work, count, req.columns);
    // Every missing label is numbered by how many labels came, not by
    // its own position.
    for (int i = count; i < req.columns; ++i) {
      format_text(req.labels[i], kFieldCap, "Val%d", count);
    }
  }
}

// A palette image where the chart's colours fit one (see
// thin_plain_series), else a true-colour image.
bool create_chart_image(ChartRequest& req, int border, bool palette) {
  if (!image_size_allowed(req, req.width, req.height)) return false;
  req.im = palette ? gdImageCreate(req.width, req.height) : gdImageCreateTrueColor(req.width, req.height);
  if (req.im == nullptr) {
    chart_failure(req, "Unable to create an image of %d x %d pixels\n", req.width, req.height);
    return false;
  }
  // White has to be the first colour allocated: on a palette image gd takes the first one as the
  // background.
  req.background = allocate_rgb(req.im, 0xFFFFFF);
  // A new true-colour image starts out black, so the background must be painted before anything
  // else.
  fill_image(req.im, req.background);
  req.grid = allocate_rgb(req.im, 0xE0E0E0);
  req.axis = allocate_rgb(req.im, 0x7F7F7F);
  req.text = allocate_rgb(req.im, 0x606060);
  if (req.kind == ChartKind::kPie || req.kind == ChartKind::kBar) {
    for (int i = 0; i < kPaletteEntries; ++i) {
      req.palette_fill[i] = allocate_rgb(req.im, kFillPalette[i]);
      req.palette_shade[i] = allocate_rgb(req.im, kShadePalette[i]);
    }
  }
  // gd's corners are inclusive, hence the -1: a 400 x 300 image has its last pixel at (399, 299).
  if (border != 0) gdImageRectangle(req.im, 0, 0, req.width - 1, req.height - 1, req.axis);
  return true;
}

// Runs the drawing routine; on failure reports it with the message of the
// kind, the routine's text left in req.msg.
ChartStatus draw_chart(ChartRequest& req, ChartRows& rows) {
  ChartStatus status = ChartStatus::kSuccess;
  // Stays null for pie, bar and legend. Their status remains kSuccess, so the message at the end
  // never prints a null text.
  const char* what = nullptr;
  switch (req.kind) {
    case ChartKind::kPie:
      drawpiechart(req);
      break;
    case ChartKind::kBar:
      drawbarchart(req);
      break;
    case ChartKind::kLegend:
      break;  // drawn with its image in cr_chart
    case ChartKind::kLine:
      status = drawlinechart(req, rows);
      if (status != ChartStatus::kSuccess) {
        cons_msg("Error %s drawing line image %u\n", req.msg,
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(req.im)));
        return status;
      }
      break;
    case ChartKind::kLine2:
      status = draw2linechart(req, rows);
      what = "line";
      break;
    case ChartKind::kManhattan:
      status = drawmanhattan(req, rows);
      what = "line";
      break;
    case ChartKind::kArea:
      status = drawstackedarea(req, rows, req.sloped);
      what = "area";
      break;
    case ChartKind::kThread:
      status = drawthread(req, rows);
      what = "thread";
      break;
  }
  if (status != ChartStatus::kSuccess) cons_msg("Error %s drawing %s image\n", req.msg, what);
  return status;
}

}  // namespace

// Overwrites req.work, so whatever is still needed from the previous row must have been split out
// of it first.
bool load_row(ChartRequest& req, ChartRows& rows, int r) {
  return rows.read(r, req.work, sizeof req.work);
}

// Splitting leaves req.work intact, which lets the failure text quote the whole row and count it
// again. For 3 columns, the row "4|7" fails with "Only 2 of 3 values passed".
bool scan_row(ChartRequest& req, ChartRows& rows, int r, FieldReadings* readings) {
  if (!load_row(req, rows, r)) {
    chart_failure(req, "%d value is null\n", r);
    return false;
  }
  if (!split_enough_fields(req.work, req.columns, req.fields, readings)) {
    chart_failure(req, "Series[%d]: [%s] Only %d of %d values passed\n", r, req.work, count_fields(req.work),
                  req.columns);
    return false;
  }
  return true;
}

// Only stores the text; reporting it is left to the caller. The constant kFailed answer lets a
// drawing routine set the message and return in one statement.
ChartStatus chart_failure(ChartRequest& req, const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  vformat_text(req.msg, sizeof req.msg, fmt, ap);
  va_end(ap);
  return ChartStatus::kFailed;
}

// The product is formed in long long because two int sizes can overflow int: 65536 x 65536 is
// already 2^32. The limit is inclusive and applies to the area, not to each side, so 8192 x 2048
// passes and 8192 x 2049 does not.
bool image_size_allowed(ChartRequest& req, long long width, long long height) {
  if (width > 0 && height > 0 && width * height <= kMaxImagePixels) return true;
  chart_failure(req, "Image of %lld x %lld pixels is too large (at most %lld pixels)\n", width,
                height, kMaxImagePixels);
  return false;
}

bool draw_request(const ChartArgs& args, ChartRows& rows, ChartRequest& req, char* result,
                  std::size_t cap) {
  // 2. Chart type.
  const ChartType* type = nullptr;
  // A null type matches no entry and ends in the same failure as an unknown name.
  for (const ChartType& t : kChartTypes) {
    if (args.type != nullptr && std::strcmp(args.type, t.name) == 0) {
      type = &t;
      break;
    }
  }
  if (type == nullptr) {
    chart_failure(req, "Invalid chart type %s\n", args.type != nullptr ? args.type : "");
    return fail_request(req, result, cap);
  }
  req.kind = type->kind;
  req.sloped = type->sloped;

  // 3. Sizes.
  if (args.width <= 0) {
    chart_failure(req, "Invalid image width %d\n", args.width);
    return fail_request(req, result, cap);
  }
  if (args.height <= 0) {
    chart_failure(req, "Invalid image height %d\n", args.height);
    return fail_request(req, result, cap);
  }
  if (args.columns <= 0) {
    chart_failure(req, "Invalid number of series %d\n", args.columns);
    return fail_request(req, result, cap);
  }
  // The slots, values, styles and colours of a request are arrays of kMaxSeries entries, and later
  // loops run up to req.columns without checking again.
  if (args.columns > kMaxSeries) {
    chart_failure(req, "Invalid number of series %d: at most %d are drawn\n", args.columns,
                  kMaxSeries);
    return fail_request(req, result, cap);
  }
  req.width = args.width;
  req.height = args.height;
  req.columns = args.columns;
  // Keeps the low 16 bits of each layout value: 65546 becomes 10 and -1 becomes 65535.
  req.left_margin = static_cast<std::uint16_t>(args.left_margin);
  req.right_margin = static_cast<std::uint16_t>(args.right_margin);
  req.top_margin = static_cast<std::uint16_t>(args.top_margin);
  req.bottom_margin = static_cast<std::uint16_t>(args.bottom_margin);
  req.y_labels = static_cast<std::uint16_t>(args.y_labels);
  req.x_labels = static_cast<std::uint16_t>(args.x_labels);
  req.label_divisor = args.label_divisor;

  // 4. Labels.
  set_labels(req, args.labels);

  // 5. Rows; "pie" and "bar" take their values from row 0.
  req.row_count = rows.count();
  // Row 0 is required for every chart type, "legend" included, so an empty table fails here. Its
  // text stays in req.work for the steps below.
  if (!load_row(req, rows, 0)) {
    chart_failure(req, "%d value is null\n", 0);
    return fail_request(req, result, cap);
  }
  if (req.kind == ChartKind::kPie || req.kind == ChartKind::kBar) {
    // Checked before splitting, because split_fields fills absent fields with empty texts, which
    // would read as 0 and be drawn as real values.
    int count = count_fields(req.work);
    if (count < req.columns) {
      chart_failure(req, "Only %d of %d values passed.\n", count, req.columns);
      return fail_request(req, result, cap);
    }
    split_fields(req.work, req.columns, req.fields);
    for (int i = 0; i < req.columns; ++i) req.values[i] = field_number(req.fields[i]);
  }

  // 6. Image. "legend" and "thread" create their own palette image.
  req.char_unit = kCharUnit;
  if (req.kind == ChartKind::kLegend) {
    if (!drawlegend(req)) return fail_request(req, result, cap);
  } else if (req.kind != ChartKind::kThread) {
    // thin_plain_series reads the style row from req.work, so nothing may load another row between
    // step 5 and this test. It is evaluated last and so runs only for "line" charts when
    // gd_lines() is false.
    const bool palette = req.kind == ChartKind::kLine && !gd_lines() && thin_plain_series(req);
    if (!create_chart_image(req, args.border, palette)) return fail_request(req, result, cap);
  }

  // 7. Drawing.
  if (draw_chart(req, rows) != ChartStatus::kSuccess) {
    // Does not go through fail_request: draw_chart has already reported the message, which would
    // otherwise appear twice.
    copy_text(result, cap, req.out != nullptr ? req.msg : kStoreFailure);
    return false;
  }
  return true;
}


void cr_chart(const ChartArgs& args, ChartRows& rows, char* result, std::size_t cap) {
  ChartRequest req;
  // Declared after req, so it is destroyed first, while the fields it releases still exist.
  RequestCleanup cleanup(req);

  // 1. Output file, opened as given: writing that file is the request.
  if (args.file != nullptr && args.file[0] != '\0') {
    req.out = std::fopen(args.file, "wb");
    if (req.out == nullptr) {
      chart_failure(req, "Unable to open file %s for writing\n", args.file);
      cons_msg("%s", req.msg);
      // fail_request would answer "ERROR" here, since req.out is null although the caller asked
      // for a file.
      copy_text(result, cap, req.msg);
      return;
    }
  }

  // On false, the result text is already set and the message reported; only the cleanup remains.
  if (!draw_request(args, rows, req, result, cap)) return;

  // 8. Output.
  if (req.out != nullptr) {
    bool written = write_png_file(req.im, req.out);
    // Buffered bytes may reach the file only on closing, so a failed fclose counts as a failed
    // write. It is called even when writing failed.
    bool closed = std::fclose(req.out) == 0;
    // Keeps RequestCleanup from closing the same file again.
    req.out = nullptr;
    if (!written || !closed) {
      chart_failure(req, "Unable to write file %s\n", args.file);
      cons_msg("%s", req.msg);
      copy_text(result, cap, req.msg);
      return;
    }
    copy_text(result, cap, kFileSuccess);
    return;
  }
  // Store mode from here on, as the file branch above returns in every case.
  int size = 0;
  void* png = encode_png(req.im, &size);
  if (png == nullptr) {
    cons_msg("YOL Console : Error allocating space for image\n");
    copy_text(result, cap, kStoreFailure);
    return;
  }
  format_text(result, cap, "%d", store_image(png, size));
}

}  // namespace velmira::charts
