// Storage of the parsed data rows.
#include "velmira/charts/parsed_rows.h"

#include <cstring>

namespace velmira::charts {

// Holds parsed rows in flat arrays laid out row by row, so that one index reaches both a field's
// number and its presence flag. reset must size them before keep copies a row in, and keep relies
// on r lying below that row count.
void ParsedRows::reset(int rows, int columns) {
  columns_ = columns;
  // A negative count would turn into a huge size in the cast.
  const std::size_t n = rows > 0 ? static_cast<std::size_t>(rows) : 0;
  values_.assign(n * columns, 0.0f);
  present_.assign(n * columns, 0);
  labels_.assign(n * kFieldCap, '\0');
}

void ParsedRows::keep(int r, const FieldSlots& fields, const float* values) {
  std::memcpy(&values_[index(r, 0)], values, sizeof(float) * columns_);
  for (int j = 0; j < columns_; ++j) present_[index(r, j)] = fields[j][0] != '\0' ? 1 : 0;
  // Labels lie kFieldCap bytes apart, so label finds row r by multiplication alone.
  std::memcpy(&labels_[static_cast<std::size_t>(r) * kFieldCap], fields[0], kFieldCap);
}

void ParsedRows::keep(int r, const FieldSlots& fields, const FieldReadings& read) {
  // Plain loops over the few columns: cheaper per row than calls to memcpy.
  float* values = &values_[index(r, 0)];
  unsigned char* present = &present_[index(r, 0)];
  for (int j = 0; j < columns_; ++j) {
    values[j] = read.numbers[j];
    present[j] = read.chars[j] != 0 ? 1 : 0;
  }
  std::memcpy(&labels_[static_cast<std::size_t>(r) * kFieldCap], fields[0], kFieldCap);
}

}  // namespace velmira::charts
