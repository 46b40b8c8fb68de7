#include "trend_svg.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>

namespace VexoHost {
namespace {

using VexoSrv::Value;

constexpr int width = 900;
constexpr int height = 420;
constexpr int margin = 50;
const char* const colours[] = {"#1f77b4", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b"};

struct Point {
    int64_t ms;
    double y;
    bool error;
};

std::vector<Point> axis_points(const Value& axis) {
    std::vector<Point> points;
    for (auto it = axis.begin(); it != axis.end(); ++it) {
        const Value& point = *it;
        bool error = point.contains("error");
        points.push_back({point["x"].get_timestamp().milliseconds(), point["y"].get_double(), error});
    }
    return points;
}

// Escapes the five XML special characters of a label.
std::string xml_text(const std::string& text) {
    std::string out;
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

}  // namespace

std::string trend_svg(const Value& answer, const std::vector<std::string>& labels) {
    std::vector<std::vector<Point>> axes;
    const Value& data = answer["axesData"];
    for (auto it = data.begin(); it != data.end(); ++it) axes.push_back(axis_points(*it));

    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    for (const auto& axis : axes)
        for (const auto& p : axis) {
            first = std::min(first, p.ms);
            last = std::max(last, p.ms);
        }
    double span = last > first ? static_cast<double>(last - first) : 1.0;
    double plot_w = width - 2 * margin;
    double plot_h = height - 2 * margin;

    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<rect x=\"" << margin << "\" y=\"" << margin << "\" width=\"" << plot_w << "\" height=\"" << plot_h
        << "\" fill=\"none\" stroke=\"#999\"/>\n";
    if (first <= last)
        svg << "<text x=\"" << margin << "\" y=\"" << height - 15 << "\">0 s</text>\n"
            << "<text x=\"" << width - margin << "\" y=\"" << height - 15 << "\" text-anchor=\"end\">"
            << (last - first) / 1000.0 << " s</text>\n";

    for (size_t a = 0; a < axes.size(); ++a) {
        const auto& axis = axes[a];
        const char* colour = colours[a % (sizeof colours / sizeof colours[0])];
        double low = std::numeric_limits<double>::max();
        double high = std::numeric_limits<double>::lowest();
        for (const auto& p : axis)
            if (!p.error) {
                low = std::min(low, p.y);
                high = std::max(high, p.y);
            }
        double range = high > low ? high - low : 1.0;
        auto x_of = [&](const Point& p) { return margin + plot_w * static_cast<double>(p.ms - first) / span; };
        auto y_of = [&](const Point& p) { return margin + plot_h * (1.0 - (p.y - low) / range); };

        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\"";
        for (const auto& p : axis)
            if (!p.error) svg << x_of(p) << ',' << y_of(p) << ' ';
        svg << "\"/>\n";
        for (const auto& p : axis)
            if (p.error) svg << "<circle cx=\"" << x_of(p) << "\" cy=\"" << margin + plot_h << "\" r=\"3\" fill=\"red\"/>\n";

        std::string label = a < labels.size() ? labels[a] : "axis " + std::to_string(a);
        svg << "<text x=\"" << margin + 10 << "\" y=\"" << margin + 16 + 14 * static_cast<int>(a) << "\" fill=\""
            << colour << "\">" << xml_text(label);
        if (low <= high) svg << " [" << low << " .. " << high << "]";
        svg << "</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace VexoHost
