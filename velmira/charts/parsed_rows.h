// The data rows of a line-like chart ("line", "line2", "manhat") as the
// first pass parses them, so that the drawing pass reads numbers instead of
// reading, splitting and converting every row a second time.
//
// Owned by one ChartRequest, used by the thread that draws it.
#pragma once

#include <cstddef>
#include <vector>

#include "velmira/charts/field_list.h"

namespace velmira::charts {

class ParsedRows {
 public:
  // Room for rows elements (row 0, the style row, included) of `columns`
  // fields; everything empty.
  void reset(int rows, int columns);

  // Keeps data row r (1 <= r < rows): the number of every field from
  // column 1 on, whether each field is empty, and the text of column 0.
  void keep(int r, const FieldSlots& fields, const float* values);

  // The same from the readings of split_enough_fields, whose slots the
  // label is taken from: a field is present when it kept a character.
  void keep(int r, const FieldSlots& fields, const FieldReadings& read);

  // Numbers of row r, indexed by column (column 0 unused).
  const float* values(int r) const { return &values_[index(r, 0)]; }
  // True when field j of row r has text.
  bool present(int r, int j) const { return present_[index(r, j)] != 0; }
  // Column 0 of row r, the X label.
  const char* label(int r) const { return &labels_[static_cast<std::size_t>(r) * kFieldCap]; }

 private:
  std::size_t index(int r, int j) const { return static_cast<std::size_t>(r) * columns_ + j; }

  int columns_ = 0;
  std::vector<float> values_;
  std::vector<unsigned char> present_;
  std::vector<char> labels_;
};

}  // namespace velmira::charts
