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

// Per command, whether the plug-in handled it: it stops at a group's first
// failure and leaves the later commands untouched, their results 0.
std::vector<bool> handled_commands(const VexoSrv::CommandGroup& group);

// The plug-in leaves the result text of most failures empty; vexo-host puts
// the code's name there, and what the request named for the codes that stem
// from it: for an unknown request (10, INVALID_CMD) the requests the plug-in
// does answer, for an unknown symbol to delete (11, SYMBOL_NOT_FOUND) that
// symbol, for a refused sub-symbol (24, INVALID_SUBSYMBOL) the axes whose
// path reaches below their symbol. A failure that has a text, and every
// command that did not fail, keep theirs.
void fill_empty_result_texts(VexoSrv::CommandGroup& group, const ErrorNamer& name_of);

// One line per command, in the group's order. `labels` holds, per command,
// the symbol names of its request's axes (empty for other commands); a
// failure is told by its code, the code's name and the result text.
std::vector<std::string> summarize_group(const VexoSrv::CommandGroup& group,
                                         const std::vector<std::vector<std::string>>& labels,
                                         const ErrorNamer& name_of);

}  // namespace VexoHost
