// PNG encoding and writing.
#include "velmira/charts/chart_output.h"

namespace velmira {

void* encode_png(gdImagePtr im, int* size) {
  *size = 0;
  void* png = gdImagePngPtrEx(im, size, kChartPngLevel);
  if (png == nullptr || *size <= 0) {
    if (png != nullptr) gdFree(png);
    *size = 0;
    return nullptr;
  }
  return png;
}

bool write_png_file(gdImagePtr im, std::FILE* out) {
  int size = 0;
  void* png = encode_png(im, &size);
  if (png == nullptr) return false;
  bool ok = std::fwrite(png, 1, static_cast<std::size_t>(size), out) == static_cast<std::size_t>(size);
  gdFree(png);
  return ok;
}

}  // namespace velmira
