#pragma once
// What vexo-host prints of an answered request group: one short line per
// command that a person reads at a glance (the window, the points per axis,
// the Diagnostics figures with their units, or why the command failed). The
// full answer goes to the answers file beside the database.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"

namespace VexoHost {

// The requests the plug-in answers, by mapping name.
extern const char* const plugin_requests[4];

// The plug-in's name of one of its error codes (its error_string).
using ErrorNamer = std::function<std::string(uint32_t)>;

// The plug-in leaves the result text of most failures empty; vexo-host puts
// the code's name there, and for an unknown request (10, INVALID_CMD) also
// the requests the plug-in does answer. A failure that has a text, and every
// command that did not fail, keep theirs.
void fill_empty_result_texts(VexoSrv::CommandGroup& group, const ErrorNamer& name_of);

// One line per command, in the group's order. `labels` holds, per command,
// the symbol names of its request's axes (empty for other commands); a
// failure is told by its code, the code's name and the result text.
std::vector<std::string> summarize_group(const VexoSrv::CommandGroup& group,
                                         const std::vector<std::vector<std::string>>& labels,
                                         const ErrorNamer& name_of);

}  // namespace VexoHost
