// One chart request with small images: a header of binary fields picks the
// chart type, the sizes and the layout numbers; the rest is text lines,
// the label list first, then the rows of the table (style strings, field
// lists of values and labels). A line of a single 0x01 byte is a missing
// row.
//
// Header: type, width, height, columns, left, right, top, bottom margin,
// y labels, x labels, border, label divisor (one byte each). A type byte
// of 9 or more takes the type from the first text line instead.
#include <gd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_util.h"
#include "velmira/charts/chart_request.h"
#include "velmira/charts/string_rows.h"
#include "velmira/common/console_messages.h"

using namespace velmira;

namespace {

constexpr const char* kTypes[] = {"pie", "bar", "line", "line2", "manhat",
                                  "stackarea", "stackarea2", "thread", "legend"};
constexpr std::size_t kHeader = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  yolloglevel.store(0);
  if (size < kHeader) return 0;
  std::vector<std::string> lines;
  {
    std::string text = fuzz::as_text(data + kHeader, size - kHeader);
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = text.find('\n', start);
      lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  std::size_t next = 0;
  std::string type_text;
  charts::ChartArgs args;
  if (data[0] < 9) {
    args.type = kTypes[data[0]];
  } else {
    type_text = lines[next++ % lines.size()];
    args.type = type_text.c_str();
  }
  // Signed bytes reach the invalid sizes and counts as well.
  args.width = static_cast<std::int8_t>(data[1]) + 64;
  args.height = static_cast<std::int8_t>(data[2]) + 64;
  args.columns = static_cast<std::int8_t>(data[3]) % 24;
  args.left_margin = data[4];
  args.right_margin = data[5];
  args.top_margin = data[6];
  args.bottom_margin = data[7];
  args.y_labels = static_cast<std::int8_t>(data[8]);
  args.x_labels = static_cast<std::int8_t>(data[9]);
  args.border = data[10] & 0x0f;
  args.label_divisor = static_cast<std::int8_t>(data[11]);

  std::string labels;
  if (next < lines.size()) labels = lines[next++];
  args.labels = labels == "\x01" ? nullptr : labels.c_str();

  std::vector<std::optional<std::string>> rows;
  for (; next < lines.size(); ++next) {
    if (lines[next] == "\x01") {
      rows.push_back(std::nullopt);
    } else {
      rows.push_back(lines[next]);
    }
  }
  charts::StringRows table(rows);

  auto req = std::make_unique<charts::ChartRequest>();
  char result[charts::kChartResultCap];
  bool drawn = charts::draw_request(args, table, *req, result, sizeof result);
  if (req->im != nullptr) {
    if (drawn && (gdImageSX(req->im) <= 0 || gdImageSY(req->im) <= 0)) __builtin_trap();
    gdImageDestroy(req->im);
  }
  if (!drawn && strnlen(result, sizeof result) >= sizeof result) __builtin_trap();
  return 0;
}
