// The points of a trend-line axis and the reduction of one bucket of rows
// to the points a chart needs: its extremes, or its failed read, and any
// row that starts or stops a recording.

#include "historize/historize_request.h"

#include "trend_internal.h"

namespace VexoChronovault {

namespace {

// The same reading: time and value, or time and failed result.
bool same_reading(const VexoSrv::Value& a, const VexoSrv::Value& b)
{
    return a["x"] == b["x"] && a["y"] == b["y"] && a["error"] == b["error"];
}

void append_row(VexoSrv::Value& axis, VexoSrv::Value& point, const NodeDatabaseData& row)
{
    set_node_data(point, row);
    append_point(axis, point);
}

} // namespace

void append_point(VexoSrv::Value& axis, VexoSrv::Value& point)
{
    // A window whose minimum and maximum come from one read has two rows of
    // the same reading (the first one flagged when the window starts a
    // recording); a chart shows it once, with its flag.
    if (axis.size() > 0) {
        VexoSrv::Value& last = axis[axis.size() - 1];
        const VexoSrv::Value* flag = point.find("flags");
        const VexoSrv::Value* last_flag = last.find("flags");
        if (same_reading(last, point) && (flag == nullptr || last_flag == nullptr || *flag == *last_flag)) {
            if (flag != nullptr && last_flag == nullptr)
                last.insert("flags", *flag);
            point.clear();
            return;
        }
    }
    axis.push_back(point);
    point.clear();
}

void add_flag(VexoSrv::Value& point, int32_t flag)
{
    if (flag == 1)
        point.insert_or_update("flags", VexoSrv::Value("Start"));
    else if (flag == 2)
        point.insert_or_update("flags", VexoSrv::Value("Stop"));
}

void set_node_data(VexoSrv::Value& point, const NodeDatabaseData& row)
{
    point.insert_or_update("x", VexoSrv::Value(detail::timestamp_from_ms(row.updated)));
    if (row.result != 0)
        point.insert_or_update("error", VexoSrv::Value(row.result));
    else
        point.insert_or_update("y", VexoSrv::Value(row.value));
    add_flag(point, row.flag);
}

void sort(SortDataMinMax& bucket, const NodeDatabaseData& row)
{
    // A flagged row marks where a recording starts or stops, so it is kept
    // as it is instead of competing for the extremes.
    if (row.flag != 0) {
        bucket.flag = row.flag;
        bucket.flagged = row;
        return;
    }
    if (row.result != 0) {
        bucket.error_time = row.updated;
        bucket.error_result = row.result;
        return;
    }
    // Ties go to the later row.
    if (!bucket.minimum_value || row.value <= *bucket.minimum_value) {
        bucket.minimum_value = row.value;
        bucket.minimum_time = row.updated;
    }
    if (!bucket.maximum_value || row.value >= *bucket.maximum_value) {
        bucket.maximum_value = row.value;
        bucket.maximum_time = row.updated;
    }
}

void add_minimum_node(VexoSrv::Value& axis, VexoSrv::Value& point, const SortDataMinMax& bucket)
{
    append_row(axis, point, NodeDatabaseData{*bucket.minimum_time, *bucket.minimum_value, 0, 0});
}

void add_maximum_node(VexoSrv::Value& axis, VexoSrv::Value& point, const SortDataMinMax& bucket)
{
    append_row(axis, point, NodeDatabaseData{*bucket.maximum_time, *bucket.maximum_value, 0, 0});
}

void add_error_node(VexoSrv::Value& axis, VexoSrv::Value& point, const SortDataMinMax& bucket)
{
    append_row(axis, point, NodeDatabaseData{*bucket.error_time, 0.0, bucket.error_result, 0});
}

void add_sorted_node(VexoSrv::Value& axis, VexoSrv::Value& point, SortDataMinMax& bucket)
{
    // A failed read in the bucket stands for the bucket's data: the chart
    // shows the gap rather than values around it.
    if (bucket.error_time) {
        add_error_node(axis, point, bucket);
    } else if (bucket.minimum_time) {
        // A bucket of one reading gives one point: append_point drops the repeat.
        if (*bucket.minimum_time < *bucket.maximum_time) {
            add_minimum_node(axis, point, bucket);
            add_maximum_node(axis, point, bucket);
        } else {
            add_maximum_node(axis, point, bucket);
            add_minimum_node(axis, point, bucket);
        }
    }
    // The flagged row ended the bucket, so it is also its latest point.
    if (bucket.flagged)
        append_row(axis, point, *bucket.flagged);
}

bool node_based_on_start(VexoSrv::ValueType start_type)
{
    return start_type != VexoSrv::ValueType::String;
}

NodePosition node_based_on_end(VexoSrv::ValueType end_type, NodePosition position)
{
    if (end_type == VexoSrv::ValueType::String)
        return position;
    return position == NODE_BEFORE_START ? NODE_BOTH : NODE_AFTER_END;
}

NodePosition additional_node_location(const InputStartEnd& input)
{
    const NodePosition position = node_based_on_start(input.start.type()) ? NODE_BEFORE_START : NODE_NONE;
    return node_based_on_end(input.end.type(), position);
}

} // namespace VexoChronovault
