// Degree tables of the pie chart: cosine and sine of each whole degree
// (0 to 359) times 1024, truncated toward zero, equal to libgd's tables.
#pragma once

namespace velmira::charts {

extern const int kCosDegree[360];
extern const int kSinDegree[360];

}  // namespace velmira::charts
