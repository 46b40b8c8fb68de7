#pragma once
// Draws the answer of a "GetTrendLineData" request as an SVG chart: one
// polyline per axis over a shared time axis, each axis scaled to its own
// value range, error points marked in red.

#include <string>
#include <vector>

#include "VexoSrvExtData.h"

namespace VexoHost {

// `answer` is the command's read value ({"axesData": [[{"x","y"|"error"}...]...]}),
// `labels` the axes' symbol names in the same order. Returns the SVG text.
std::string trend_svg(const VexoSrv::Value& answer, const std::vector<std::string>& labels);

}  // namespace VexoHost
