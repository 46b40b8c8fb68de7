/*
 * Turns an answered command group into one line of text per command and completes failure texts
 * that are empty. summarize_group asks handled_commands which commands ran, then chooses each line
 * by that flag, by failure and by request name. Failure lines show the command's result text, so
 * fill_empty_result_texts has to run first if its added detail is to appear there. It is also the
 * one function here that changes the group.
 */
#include "answer_summary.h"

#include <algorithm>

#include "helper/symbol_path.h"
#include "readable_text.h"

namespace VexoHost {

// The header repeats the size 4, and summarize_group compares with the same names as literals. A
// request added only here would be listed in the detail for unknown requests but summarized as a
// bare "ok".
const char* const plugin_requests[4] = {"GetTrendLineData", "GetTrendLineWindow", "Diagnostics",
                                        "DeleteDatabaseEntries"};

namespace {

using VexoSrv::Value;

// The plug-in's codes whose empty result text vexo-host completes: a
// request name it does not know, a symbol to delete that is not configured,
// an axis path below a symbol that the symbol or its records lack.
constexpr uint32_t invalid_command = 10;
constexpr uint32_t symbol_not_found = 11;
constexpr uint32_t invalid_subsymbol = 24;

// Building a std::string from a null pointer is undefined, so the C strings of a command pass
// through here first and null becomes an empty text.
const char* text(const char* value) { return value != nullptr ? value : ""; }

// Either code alone makes a failure, so a host error counts even when the extension result is 0.
bool failed(const VexoSrv::Command& command) {
    return command.extension_result() != 0 || command.result() != VexoSrv::ErrorValue::SUCCESS;
}

// Both ends are needed, since one alone gives no duration. The end is printed as a clock time
// without its date, so it is the duration in brackets that shows when a window runs over a day or
// more.
std::string window_summary(const Value& answer) {
    if (!answer.contains("xAxisStart") || !answer.contains("xAxisEnd"))
        return "no window (no axis with records, or both ends \"Null\")";
    const int64_t start = answer["xAxisStart"].get_timestamp().milliseconds();
    const int64_t end = answer["xAxisEnd"].get_timestamp().milliseconds();
    return "window " + date_time_text(start) + " to " + clock_text(end, 3) + " UTC (" + duration_text(end - start) +
           ")";
}

// Labels belong to axes by position: with one label and two axes, the second reads "axis 2".
// Points with an "error" member are included in the point count, so "10 points (2 read errors)"
// leaves 8 without an error.
std::string data_summary(const Value& answer, const std::vector<std::string>& labels) {
    if (!answer.contains("axesData")) return "no data asked for (both ends \"Null\")";
    const Value& axes = answer["axesData"];
    std::string summary;
    size_t index = 0;
    for (auto axis = axes.begin(); axis != axes.end(); ++axis, ++index) {
        size_t errors = 0;
        for (auto point = axis->begin(); point != axis->end(); ++point) errors += point->contains("error") ? 1 : 0;
        summary += summary.empty() ? "" : ", ";
        summary += (index < labels.size() ? labels[index] : "axis " + std::to_string(index + 1)) + " " +
                   std::to_string(axis->size()) + " points";
        if (errors != 0) summary += " (" + std::to_string(errors) + " read errors)";
    }
    return summary.empty() ? "no axes" : summary;
}

// The sizes per symbol are gathered first so that they can follow the total in brackets, and the
// brackets disappear when there are none.
std::string diagnostics_summary(const Value& answer) {
    std::string per_symbol;
    const Value& estimates = answer["estimatedDatabaseSizePerSymbol"];
    for (auto it = estimates.begin(); it != estimates.end(); ++it)
        per_symbol += (per_symbol.empty() ? "" : ", ") + it.name() + " " + bytes_text(it->get_double());
    return "database file " + bytes_text(answer["databaseSize"].get_double()) + ", " +
           std::to_string(answer["numEntries"].get_int64()) + " entries, " +
           number_text(answer["numEntriesLifetime"].get_double(), 0) + " value rows written in its life, " +
           "recording time " + duration_text(answer["recordingTime"].get_timespan().milliseconds()) +
           ", estimated full size " + bytes_text(answer["estimatedDatabaseSize"].get_double()) +
           (per_symbol.empty() ? "" : " (" + per_symbol + ")");
}

// Reads the request instead of the answer, because success means only that the deletion is queued.
// An empty symbolName stands for every entry.
std::string deletion_summary(const Value& request) {
    const std::string symbol = request["symbolName"].get_string();
    std::string summary = symbol.empty() ? "deletion of every entry queued" : "deletion of " + symbol + " queued";
    // The type is checked before the value, so a member that is not a Bool adds nothing to the
    // line.
    if (request["disableRecording"].type() == VexoSrv::ValueType::Bool && request["disableRecording"].get_bool())
        summary += ", recording switched off";
    return summary + "; the next store tick deletes";
}

// The plug-in does not say which axis it refused; the axes whose path
// reaches below their symbol are the ones it can have refused.
std::string refused_axes(const Value& request) {
    // A path is a candidate when name_from_path returns something other than the whole path. A
    // single candidate is named outright, several are listed as "one of the axes", and with none
    // the empty result means that no detail is added.
    std::vector<std::string> paths;
    const Value& axes = request["yAxes"];
    for (auto axis = axes.begin(); axis != axes.end(); ++axis) {
        const std::string path = (*axis)["symbol"].get_string();
        if (VexoSrv::name_from_path(path.c_str()) != path) paths.push_back("\"" + path + "\"");
    }
    if (paths.empty()) return "";
    std::string named = paths.size() == 1 ? "the axis " : "one of the axes ";
    for (size_t i = 0; i < paths.size(); ++i) named += (i == 0 ? "" : ", ") + paths[i];
    return named + (paths.size() == 1 ? " names" : " name") +
           " a member that its symbol does not have or whose values were never recorded";
}

// What vexo-host adds to the code's name for the codes it can say more about.
std::string failure_detail(const VexoSrv::Command& command) {
    // The details come from the mapping and the write value, which hold what was asked. An empty
    // return makes fill_empty_result_texts write the code's name alone.
    switch (command.extension_result()) {
    case invalid_command: {
        std::string detail = "no request named \"" + std::string(text(command.mapping())) + "\"; the plug-in answers";
        for (const char* name : plugin_requests) detail += std::string(" ") + name;
        return detail;
    }
    case symbol_not_found:
        return "no entry \"" + command.write_value()["symbolName"].get_string() + "\" in historizedSymbolList";
    case invalid_subsymbol:
        return refused_axes(command.write_value());
    default:
        return "";
    }
}

}  // namespace

std::vector<bool> handled_commands(const VexoSrv::CommandGroup& group) {
    std::vector<bool> handled;
    bool earlier_failure = false;
    for (const VexoSrv::Command& command : group) {
        // The flag is stored before the command's own failure is taken into account, so the
        // failing command itself counts as handled. Extension results of 0, 11 and 0 give true,
        // true, false.
        handled.push_back(!earlier_failure);
        earlier_failure = earlier_failure || failed(command);
    }
    return handled;
}

void fill_empty_result_texts(VexoSrv::CommandGroup& group, const ErrorNamer& name_of) {
    for (VexoSrv::Command& command : group) {
        // Only a plug-in code without a text is completed. A failure of the host alone has
        // extension result 0 and is passed over, since there is no code to name.
        if (command.extension_result() == 0 || *text(command.result_string()) != '\0') continue;
        const std::string detail = failure_detail(command);
        const std::string filled = name_of(command.extension_result()) + (detail.empty() ? "" : ": " + detail);
        command.set_result_string(filled.c_str());
    }
}

std::vector<std::string> summarize_group(const VexoSrv::CommandGroup& group,
                                         const std::vector<std::vector<std::string>>& labels,
                                         const ErrorNamer& name_of) {
    std::vector<std::string> lines;
    const std::vector<bool> handled = handled_commands(group);
    for (size_t i = 0; i < group.size(); ++i) {
        const VexoSrv::Command& command = group[i];
        const std::string name = text(command.mapping());
        std::string line = name + ": ";
        // This has to be asked before failure and name: an untouched command has results of 0 and
        // would otherwise be summarized as a success from an answer it never got.
        if (!handled[i]) {
            line += "not handled (an earlier command of the group failed)";
        } else if (failed(command)) {
            line += "failed with " + std::to_string(command.extension_result());
            if (command.result() != VexoSrv::ErrorValue::SUCCESS)
                line += " (host result " + std::to_string(static_cast<int>(command.result())) + ")";
            // Inside this branch name means the error code's name and hides the request name
            // above. It is empty when only the host reported a failure.
            const std::string name = command.extension_result() != 0 ? name_of(command.extension_result()) : "";
            const std::string result_text = text(command.result_string());
            // Texts written by fill_empty_result_texts already begin with the code's name, and
            // searching at position 0 only finds such a start and avoids printing the name twice.
            // An empty name is found in any text, so the text is then used as it is.
            const std::string detail = result_text.rfind(name, 0) == 0
                                           ? result_text
                                           : name + (result_text.empty() ? "" : ": " + result_text);
            // A failure of the host alone has neither name nor text.
            if (!detail.empty()) line += " " + detail;
        } else if (name == "GetTrendLineWindow") {
            line += window_summary(command.read_value());
        } else if (name == "GetTrendLineData") {
            // The list of labels may be shorter than the group; a command beyond its end gets no
            // labels and its axes are numbered instead.
            line += data_summary(command.read_value(), i < labels.size() ? labels[i] : std::vector<std::string>{});
        } else if (name == "Diagnostics") {
            line += diagnostics_summary(command.read_value());
        } else if (name == "DeleteDatabaseEntries") {
            line += deletion_summary(command.write_value());
        } else {
            line += "ok";
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace VexoHost
