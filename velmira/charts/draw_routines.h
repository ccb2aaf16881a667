// The drawing routines of the chart types, called by cr_chart with a
// request whose arguments, labels and (for "pie" and "bar") values are set.
// Except for "legend" and "thread", req.im is the white true-colour image
// with the fixed colours allocated; a "line" chart of thin plain series
// gets a palette image whose first colour is the white background. A routine that answers a ChartStatus
// leaves the failure text in req.msg when it answers kFailed.
#pragma once

#include "base/printf_format.h"
#include "velmira/charts/chart_request.h"

namespace velmira::charts {

enum class ChartStatus { kSuccess, kFailed };

// Shared by the routines that read the data table: loads row r into
// req.work. False when the element is missing.
bool load_row(ChartRequest& req, ChartRows& rows, int r);
// Loads row r, checks that it holds `columns` fields and splits it into
// req.fields (with readings, also reads them: see split_enough_fields).
// False with the failure text in req.msg.
bool scan_row(ChartRequest& req, ChartRows& rows, int r, FieldReadings* readings = nullptr);
// Sets req.msg and answers kFailed.
ChartStatus chart_failure(ChartRequest& req, const char* fmt, ...)
    __attribute__((format(VELMIRA_PRINTF, 2, 3)));
// Checks a size before an image is created; false with req.msg set.
bool image_size_allowed(ChartRequest& req, long long width, long long height);

// True when the "line" request's style row (row 0, in req.work) asks for
// plain 1-pixel series only: such a chart is drawn on a palette image.
// Sets req.fields and req.styles as the drawing later sets them again.
bool thin_plain_series(ChartRequest& req);

// A chart begun on a palette image goes on on a true-colour image (req.im
// replaced) once its soft edges need more colours than a palette holds.
ChartStatus drawlinechart(ChartRequest& req, ChartRows& rows);
ChartStatus draw2linechart(ChartRequest& req, ChartRows& rows);
ChartStatus drawstackedarea(ChartRequest& req, ChartRows& rows, bool sloped);
ChartStatus drawthread(ChartRequest& req, ChartRows& rows);
ChartStatus drawmanhattan(ChartRequest& req, ChartRows& rows);
void drawbarchart(ChartRequest& req);
void drawpiechart(ChartRequest& req);
// Creates its own image; false (req.msg set, no image) only when the image
// is too large or cannot be created.
bool drawlegend(ChartRequest& req);

}  // namespace velmira::charts
