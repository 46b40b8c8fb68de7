#pragma once
// One row of the value table, built whole by the recording path (the datum
// and its result from the windows or the read, the links to its tree and
// structure, the result names) and bound in one place.
//
// Failures: a value that cannot be bound throws InvalidArgumentException
// (Query's binding); a failed insert is reported by the result.

#include <cstdint>
#include <optional>
#include <string>

#include "VexoSrvExtData.h"

class Query;

namespace VexoChronovault {

struct ValueRow {
    VexoSrv::Value value;                   // the datum as stored; null when there is none
    int32_t flag = 0;                       // RecordingFlags
    int32_t result = 0;                     // host result of the read (or the window's failure)
    int32_t extension_result = 0;
    std::optional<int64_t> parent_id;       // the parent row of a member or element
    std::optional<int64_t> structure_id;    // the structure row of a member or element
    std::optional<int64_t> root_valueid;    // the root row of the tree a member belongs to
    std::optional<std::string> result_text;            // NULL for success
    std::optional<std::string> extension_result_text;  // NULL for success or another domain
};

// Binds the row to `insert` (ExecuteQueriesEachTick::insert_value_row) and
// runs it; false when the insert failed. The statement is reset either way.
bool insert_value_row(Query& insert, const ValueRow& row);

} // namespace VexoChronovault
