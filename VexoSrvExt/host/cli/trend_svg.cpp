/*
 * Turns the answer of a trend request into one SVG text, first measuring, then drawing. trend_svg
 * reads the series with their value ranges, derives the time span and picks one shared value axis
 * or one per series. Only then is the plot area fixed, since it depends on how many axes need
 * room. The legend and the time ticks are laid out from that finished frame, and the legend gives
 * the picture's height. The draw functions append to one stream in painting order, so later shapes
 * cover earlier ones.
 */
#include "trend_svg.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>

#include "chart_scale.h"
#include "readable_text.h"

namespace VexoHost {
namespace {

using VexoSrv::Value;

constexpr int width = 960;
constexpr int axis_room = 64;   // horizontal room of one value axis with its labels
constexpr int plot_top = 60;
constexpr int plot_height = 300;
constexpr int plot_bottom = plot_top + plot_height;
const char* const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b"};
const char* const error_colour = "#e31a1c";

// One sample; y counts only when error is false, as a failed read takes no part in the ranges and
// is drawn on the time axis.
struct Point {
    int64_t ms;
    double y;
    bool error;
};

struct Series {
    std::string label;
    const char* colour;
    std::vector<Point> points;
    // The range starts inverted, so has_values stays false until read_series has met a point
    // without an error. Use low and high only after that check.
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    bool has_values() const { return low <= high; }
};

std::vector<Point> axis_points(const Value& axis) {
    std::vector<Point> points;
    for (auto it = axis.begin(); it != axis.end(); ++it) {
        const Value& point = *it;
        points.push_back({point["x"].get_timestamp().milliseconds(), point["y"].get_double(), point.contains("error")});
    }
    return points;
}

// Escapes the five XML special characters of a label.
std::string xml_text(const std::string& text) {
    std::string out;
    // Each character is looked at once, so the ampersand of an entity just written is not escaped
    // again.
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Where one value axis stands and how it scales.
struct ValueAxis {
    ValueTicks ticks;
    double x = 0;
    bool left = true;
    const char* colour = "#333";
    std::string caption;
    int caption_row = 0;
    // SVG's y grows downwards, hence the subtraction: with ticks from 0 to 10 the value 5 lands at
    // 360 - 300 * 5 / 10 = 210. ticks.high must lie above ticks.low, or this divides by zero.
    double y_of(double value) const {
        return plot_bottom - plot_height * (value - ticks.low) / (ticks.high - ticks.low);
    }
};

void draw_value_axis(std::ostringstream& svg, const ValueAxis& axis) {
    const int out = axis.left ? -1 : 1;
    svg << "<g stroke=\"" << axis.colour << "\" fill=\"" << axis.colour << "\">\n"
        << "<line x1=\"" << axis.x << "\" y1=\"" << plot_top << "\" x2=\"" << axis.x << "\" y2=\"" << plot_bottom
        << "\"/>\n";
    for (double at : axis.ticks.at) {
        const double y = axis.y_of(at);
        svg << "<line x1=\"" << axis.x << "\" y1=\"" << y << "\" x2=\"" << axis.x + 5 * out << "\" y2=\"" << y
            << "\"/>\n"
            << "<text stroke=\"none\" x=\"" << axis.x + 8 * out << "\" y=\"" << y + 4 << "\" text-anchor=\""
            << (axis.left ? "end" : "start") << "\">" << axis.ticks.label(at) << "</text>\n";
    }
    if (!axis.caption.empty()) {
        // Outward from the axis line, moved back inside the picture where a
        // long name would run over its edge (rows keep captions apart).
        const double caption_width = 7.5 * static_cast<double>(axis.caption.size());
        // A left caption ends at its axis line, a right one starts there. A 20-character name
        // counts as 150 wide; on a right axis at x = 872 it would pass the edge, so it starts at
        // 960 - 4 - 150 = 806. The lower bound of 4 is applied last, so a name too long for the
        // picture keeps its beginning.
        double start = axis.left ? axis.x - caption_width : axis.x;
        start = std::max(4.0, std::min(start, width - 4 - caption_width));
        svg << "<text stroke=\"none\" font-weight=\"bold\" x=\"" << start << "\" y=\""
            << plot_top - 10 - 14 * axis.caption_row << "\">" << xml_text(axis.caption) << "</text>\n";
    }
    svg << "</g>\n";
}

// Labels belong to axes by position, so an axis without points still gets its entry; dropping it
// would shift the labels and colours of those after it. An axis without a label is named by its
// number, such as "axis 2" for index 1.
std::vector<Series> read_series(const Value& answer, const std::vector<std::string>& labels) {
    std::vector<Series> series;
    const Value& data = answer["axesData"];
    for (auto it = data.begin(); it != data.end(); ++it) {
        const size_t index = series.size();
        Series s;
        s.label = index < labels.size() ? labels[index] : "axis " + std::to_string(index + 1);
        s.colour = colours[index % (sizeof colours / sizeof colours[0])];
        s.points = axis_points(*it);
        for (const Point& p : s.points)
            if (!p.error) {
                s.low = std::min(s.low, p.y);
                s.high = std::max(s.high, p.y);
            }
        series.push_back(std::move(s));
    }
    return series;
}

// The time span of the chart and where the plot area lies across the picture.
struct TimeFrame {
    // Inverted start values: first above last means that no point was seen.
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    bool any_error = false;
    double left = 0;
    double right = 0;
    double width() const { return right - left; }
    // Needs last above first, which time_frame ensures, and left and right, which stay 0 until
    // place_value_axes sets them. With a plot from 80 to 936, a time halfway through the span
    // lands at 508.
    double x_of(int64_t ms) const { return left + width() * static_cast<double>(ms - first) / (last - first); }
};

// The time axis spans every point of every series.
TimeFrame time_frame(const std::vector<Series>& series) {
    TimeFrame frame;
    for (const Series& s : series)
        for (const Point& p : s.points) {
            frame.first = std::min(frame.first, p.ms);
            frame.last = std::max(frame.last, p.ms);
            frame.any_error = frame.any_error || p.error;
        }
    if (frame.first > frame.last) frame.first = frame.last = 0;
    // A span of no length would make x_of divide by zero. One second on each side puts a single
    // moment in the middle of the plot; a chart without points gets -1000 to 1000 ms.
    if (frame.first == frame.last) {
        frame.first -= 1000;
        frame.last += 1000;
    }
    return frame;
}

// axes is never empty and each axis_of entry is a valid index into it, so trend_svg looks the axis
// up without a check.
struct ValueAxes {
    std::vector<ValueAxis> axes;
    std::vector<size_t> axis_of;  // the axis of each series
};

// One shared value axis when the ranges are alike, else one per series.
ValueAxes choose_value_axes(const std::vector<Series>& series) {
    std::vector<std::pair<double, double>> ranges;
    for (const Series& s : series)
        if (s.has_values()) ranges.emplace_back(s.low, s.high);
    ValueAxes chosen;
    chosen.axis_of.assign(series.size(), 0);
    if (ranges_share_an_axis(ranges)) {
        double low = 0, high = 1;
        if (!ranges.empty()) {
            low = ranges.front().first;
            high = ranges.front().second;
            for (const auto& r : ranges) {
                low = std::min(low, r.first);
                high = std::max(high, r.second);
            }
        }
        chosen.axes.push_back({value_ticks(low, high, 6), 0, true, "#333", "", 0});
        return chosen;
    }
    // A series without values gets an axis from 0 to 1 all the same, which keeps axis_of complete.
    // The series' colour and label tie the axis to its line.
    for (size_t i = 0; i < series.size(); ++i) {
        chosen.axis_of[i] = chosen.axes.size();
        const Series& s = series[i];
        const double low = s.has_values() ? s.low : 0;
        const double high = s.has_values() ? s.high : 1;
        const bool left = chosen.axes.size() % 2 == 0;
        chosen.axes.push_back({value_ticks(low, high, 6), 0, left, s.colour, s.label, 0});
    }
    return chosen;
}

// Axes alternate left and right of the plot, each further out than the one
// before on its side; the plot area takes what they leave.
void place_value_axes(std::vector<ValueAxis>& axes, TimeFrame& frame) {
    // The left side gets the odd axis. Three axes give left = 16 + 64 * 2 = 144 and right = 960 -
    // 24 - 64 = 872.
    const int left_axes = static_cast<int>((axes.size() + 1) / 2);
    const int right_axes = static_cast<int>(axes.size() / 2);
    frame.left = 16 + axis_room * left_axes;
    frame.right = width - 24 - axis_room * right_axes;
    // Slots count per side, which works because choose_value_axes puts even indexes left and odd
    // ones right; both must change together. Of three axes, the last has slot 1 and stands at 144
    // - 64 = 80, its caption one row up.
    for (size_t i = 0; i < axes.size(); ++i) {
        const int slot = static_cast<int>(i / 2);
        axes[i].x = axes[i].left ? frame.left - axis_room * slot : frame.right + axis_room * slot;
        axes[i].caption_row = slot;
    }
}

// x is the entry's left edge and y its text's baseline; lay_out_legend sets both in a second pass,
// once the texts are known.
struct LegendEntry {
    std::string text;
    const char* colour;
    bool dot;
    double x = 0;
    double y = 0;
};

struct Legend {
    std::vector<LegendEntry> entries;
    int height = 0;  // of the whole picture, which ends below the legend
};

// The legend's rows below the time axis; each entry as wide as its text.
Legend lay_out_legend(const std::vector<Series>& series, const TimeFrame& frame) {
    Legend legend;
    for (const Series& s : series) {
        std::string text = s.label + " (" + std::to_string(s.points.size()) + " points";
        if (s.has_values()) text += ", " + number_text(s.low, 3) + " to " + number_text(s.high, 3);
        legend.entries.push_back({text + ")", s.colour, false});
    }
    if (frame.any_error) legend.entries.push_back({"read error (stored result, no value)", error_colour, true});
    const double legend_top = plot_bottom + 58;
    double lx = frame.left, ly = legend_top;
    for (LegendEntry& entry : legend.entries) {
        // Estimated width: 34 for the colour sample and gaps plus 7 per byte of text. An entry
        // that would pass x = 950 starts a new row, unless it is already the first of its row,
        // where wrapping would only leave that row empty.
        const double entry_width = 34 + 7.0 * static_cast<double>(entry.text.size());
        if (lx > frame.left && lx + entry_width > width - 10) {
            lx = frame.left;
            ly += 20;
        }
        entry.x = lx;
        entry.y = ly;
        lx += entry_width + 16;
    }
    legend.height = static_cast<int>(ly) + 20;
    return legend;
}

// Opens the svg element that trend_svg closes, and paints the white background, so it must come
// before the other draw functions.
void draw_title(std::ostringstream& svg, const TimeFrame& frame, int height) {
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << width / 2 << "\" y=\"18\" text-anchor=\"middle\" font-size=\"14\">Trend line, "
        << date_time_text(frame.first) << " to " << clock_text(frame.last, 3) << " UTC ("
        << duration_text(frame.last - frame.first) << ")</text>\n";
}

// Grid lines of the time ticks and of the first value axis, and the plot's frame.
void draw_grid(std::ostringstream& svg, const TimeFrame& frame, const TimeTicks& time,
               const std::vector<ValueAxis>& axes) {
    svg << "<g stroke=\"#e4e4e4\">\n";
    for (int64_t at : time.at_ms)
        svg << "<line x1=\"" << frame.x_of(at) << "\" y1=\"" << plot_top << "\" x2=\"" << frame.x_of(at)
            << "\" y2=\"" << plot_bottom << "\"/>\n";
    // With several value axes, the ticks of the others need not fall on these lines.
    if (!axes.empty())
        for (double at : axes.front().ticks.at)
            svg << "<line x1=\"" << frame.left << "\" y1=\"" << axes.front().y_of(at) << "\" x2=\"" << frame.right
                << "\" y2=\"" << axes.front().y_of(at) << "\"/>\n";
    svg << "</g>\n"
        << "<rect x=\"" << frame.left << "\" y=\"" << plot_top << "\" width=\"" << frame.width() << "\" height=\""
        << plot_height << "\" fill=\"none\" stroke=\"#999\"/>\n";
}

// Time axis: ticks and clock times below the plot, the date under them.
void draw_time_axis(std::ostringstream& svg, const TimeFrame& frame, const TimeTicks& time) {
    svg << "<g stroke=\"#333\" fill=\"#333\">\n";
    for (int64_t at : time.at_ms)
        svg << "<line x1=\"" << frame.x_of(at) << "\" y1=\"" << plot_bottom << "\" x2=\"" << frame.x_of(at)
            << "\" y2=\"" << plot_bottom + 5 << "\"/>\n"
            << "<text stroke=\"none\" x=\"" << frame.x_of(at) << "\" y=\"" << plot_bottom + 18
            << "\" text-anchor=\"middle\">" << time.label(at) << "</text>\n";
    svg << "<text stroke=\"none\" x=\"" << (frame.left + frame.right) / 2 << "\" y=\"" << plot_bottom + 36
        << "\" text-anchor=\"middle\">time (UTC), " << date_text(frame.first)
        << (date_text(frame.first) != date_text(frame.last) ? " to " + date_text(frame.last) : "") << "</text>\n"
        << "</g>\n";
}

void draw_dot(std::ostringstream& svg, const Series& s, const Point& p, const ValueAxis& axis,
              const TimeFrame& frame) {
    svg << "<circle cx=\"" << frame.x_of(p.ms) << "\" cy=\"" << axis.y_of(p.y) << "\" r=\"2\" fill=\"" << s.colour
        << "\"/>\n";
}

void draw_series(std::ostringstream& svg, const Series& s, const ValueAxis& axis, const TimeFrame& frame) {
    // Dots show where the samples are when there are few of them.
    const bool dots = s.points.size() <= 120;
    // One line per run of values between failed reads: nothing was read
    // where a read failed, so no line may pass over it. A value alone
    // between two failures is a dot.
    for (auto run = s.points.begin(); run != s.points.end();) {
        if (run->error) {
            ++run;
            continue;
        }
        // The run ends at the first failed read or at the end of the points. It holds at least one
        // value, as *run is no failure here, so the outer loop always advances. Value, value,
        // failure, value gives one line of two points, then a lone value.
        const auto end = std::find_if(run, s.points.end(), [](const Point& p) { return p.error; });
        // A polyline of one point would show nothing. With dots on, the loop below draws this
        // point anyway.
        if (end - run == 1) {
            if (!dots) draw_dot(svg, s, *run, axis, frame);
        } else {
            svg << "<polyline fill=\"none\" stroke=\"" << s.colour << "\" stroke-width=\"1.5\" points=\"";
            for (auto p = run; p != end; ++p) svg << frame.x_of(p->ms) << ',' << axis.y_of(p->y) << ' ';
            svg << "\"/>\n";
        }
        run = end;
    }
    if (dots)
        for (const Point& p : s.points)
            if (!p.error) draw_dot(svg, s, p, axis, frame);
    for (const Point& p : s.points)
        if (p.error)
            svg << "<circle cx=\"" << frame.x_of(p.ms) << "\" cy=\"" << plot_bottom << "\" r=\"3.5\" fill=\""
                << error_colour << "\"/>\n";
}

void draw_legend(std::ostringstream& svg, const Legend& legend) {
    for (const LegendEntry& entry : legend.entries) {
        // The dot is centred at 12, the middle of the 24-wide line that series entries get.
        if (entry.dot)
            svg << "<circle cx=\"" << entry.x + 12 << "\" cy=\"" << entry.y - 4 << "\" r=\"3.5\" fill=\""
                << entry.colour << "\"/>\n";
        else
            svg << "<line x1=\"" << entry.x << "\" y1=\"" << entry.y - 4 << "\" x2=\"" << entry.x + 24 << "\" y2=\""
                << entry.y - 4 << "\" stroke=\"" << entry.colour << "\" stroke-width=\"3\"/>\n";
        svg << "<text x=\"" << entry.x + 30 << "\" y=\"" << entry.y << "\">" << xml_text(entry.text) << "</text>\n";
    }
}

}  // namespace

// Builds the common range, then compares each range with it. 0 to 10 and 5 to 12 share 0 to 12, as
// 10 * 4 and 7 * 4 both reach 12; 0 to 1 beside 0 to 100 fails, as 4 is below 100. A constant
// series beside a varying one fails too.
bool ranges_share_an_axis(const std::vector<std::pair<double, double>>& ranges) {
    if (ranges.empty()) return true;
    double low = ranges.front().first;
    double high = ranges.front().second;
    for (const auto& range : ranges) {
        low = std::min(low, range.first);
        high = std::max(high, range.second);
    }
    if (high <= low) return true;
    for (const auto& range : ranges)
        if ((range.second - range.first) * 4 < high - low) return false;
    return true;
}

// The order of the steps matters: place_value_axes needs the chosen axes and completes the frame,
// and the legend, the tick count and the plot's x positions are taken from the frame after that.
std::string trend_svg(const Value& answer, const std::vector<std::string>& labels) {
    const std::vector<Series> series = read_series(answer, labels);
    TimeFrame frame = time_frame(series);
    ValueAxes value_axes = choose_value_axes(series);
    place_value_axes(value_axes.axes, frame);
    const Legend legend = lay_out_legend(series, frame);

    // Allows about 90 units for each time label: a plot 856 wide asks for 9.
    const TimeTicks time = time_ticks(frame.first, frame.last, static_cast<int>(frame.width() / 90));

    std::ostringstream svg;
    draw_title(svg, frame, legend.height);
    draw_grid(svg, frame, time, value_axes.axes);
    draw_time_axis(svg, frame, time);
    for (const ValueAxis& axis : value_axes.axes) draw_value_axis(svg, axis);
    // Series come after grid and axes so that their lines lie on top.
    for (size_t i = 0; i < series.size(); ++i)
        draw_series(svg, series[i], value_axes.axes[value_axes.axis_of[i]], frame);
    draw_legend(svg, legend);
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace VexoHost
