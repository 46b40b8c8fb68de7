#include "historize/value_row.h"

#include "helper/query.h"

namespace VexoChronovault {

namespace {

// Every use of the statement ends with a Reset, which clears its bindings:
// an absent field is left NULL rather than bound.
template <typename T>
void bind_optional(Query& insert, const std::optional<T>& field)
{
    if (field) {
        insert << *field;
    } else {
        insert.skip_null();
    }
}

} // namespace

bool insert_value_row(Query& insert, const ValueRow& row)
{
    try {
        if (row.value.isset()) {
            insert << row.value;
        } else {
            insert.skip_null();
        }
        insert << row.flag << row.result << row.extension_result;
        bind_optional(insert, row.parent_id);
        bind_optional(insert, row.structure_id);
        bind_optional(insert, row.root_valueid);
        bind_optional(insert, row.result_text);
        bind_optional(insert, row.extension_result_text);
    } catch (...) {
        insert.Reset();  // the next row starts from cleared bindings too
        throw;
    }
    return insert.Exec(ExecMode::Reset);
}

} // namespace VexoChronovault
