// The data table of a chart request as the drawing routines see it: the
// caller's array of row texts, read one element at a time and, for the
// maxima handed back, written. The JNI layer implements it over a Java
// String[]; tests and tools over plain strings.
#pragma once

#include <cstddef>

namespace velmira::charts {

class ChartRows {
 public:
  virtual ~ChartRows() = default;

  // Number of elements (0 for a missing array).
  virtual int count() = 0;

  // Copies element i into buf (cap bytes, always terminated, cut at cap-1).
  // Returns false when the element is missing: i out of range, or null.
  virtual bool read(int i, char* buf, std::size_t cap) = 0;

  // Replaces element i with a copy of text; out-of-range i is ignored.
  virtual void write(int i, const char* text) = 0;
};

}  // namespace velmira::charts
