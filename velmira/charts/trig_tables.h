// Degree tables of the pie chart: cosine and sine of each whole degree
// (0 to 359) times 1024, truncated toward zero, equal to libgd's tables.
#pragma once

namespace velmira {

extern const int gdCosT2[360];
extern const int gdSinT2[360];

}  // namespace velmira
