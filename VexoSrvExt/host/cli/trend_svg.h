#pragma once
// Draws the answer of a "GetTrendLineData" request as a self-contained SVG
// chart: one line per axis of the request over a time axis ticked at clock
// times (UTC), value axes with ticks (one shared axis when the series'
// ranges are alike, else one per series in the series' colour, alternating
// left and right), read errors as red dots on the time axis with each line
// broken where they are, and the legend below the plot.

#include <string>
#include <vector>

#include "VexoSrvExtData.h"

namespace VexoHost {

// `answer` is the command's read value ({"axesData": [[{"x","y"|"error"}...]...]}),
// `labels` the axes' symbol names in the same order. Returns the SVG text.
std::string trend_svg(const VexoSrv::Value& answer, const std::vector<std::string>& labels);

// True when the value ranges [low, high] are alike enough for one shared
// value axis: on the common axis each series still spans at least a quarter
// of its height.
bool ranges_share_an_axis(const std::vector<std::pair<double, double>>& ranges);

}  // namespace VexoHost
