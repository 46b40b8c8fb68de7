#pragma once
// The statements behind ExecuteQueriesEachTick's operations, prepared once
// on the main connection when a loop is built. Each use binds in the order
// its text names the parameters, steps and resets; only the store sees them,
// so a column change stays within this library.
//
// Thread safety: as ExecuteQueriesEachTick, which owns them.
// Failures: a text that does not prepare leaves its statement blocked (Exec
// returns false, Next throws); nothing is reported here.

#include "helper/query.h"
#include "statement.h"
#include "structure_statements.h"

class Database;

struct TickStatements {
    explicit TickStatements(Database& db);

    Query update_symboldata_count_by_rowid;  // increment, symbol id, archive
    Query select_structure_id_type;          // symbol, archive -> id, type
    Query select_symboldata_count;           // symbol, archive -> count
    Query select_oldest_records;             // symbol id, archive, rows -> id, valueid, oldest first
    Query count_records;                     // symbol id, archive -> count of every code
    Query select_record_of_value;            // symbol id, archive, valueid -> 1 when a record refers to it
    Query delete_value_tree;                 // root_valueid: the members of a structured value
    Query delete_value_row;                  // id
    Query select_structure_id_by_path;       // path, archive -> id of a member's structure row
    Query select_structure_root_type;        // symbol -> type of its newest root structure row
    Query update_record_by_id;               // valueid, symbol id, updated, filter, archive, id
    Query count_records_by_filter;           // symbol id, filter, archive -> count
    Query insert_record;                     // valueid, symbol id, updated, filter, archive
    Query insert_value_row;                  // value, flag, result, ext. result, parentid, structureid,
                                             // root_valueid, result_text, extension_result_text
    Query select_oldest_valueids;            // symbol id, archive, rows -> valueid
    Query delete_oldest_records;             // symbol id, archive, rows
    Query insert_symboldata;                 // symbol, count, archive
    Query update_symboldata_count;           // count, symbol, archive
    Query select_newest_raw_valueid;         // symbol id, filter -> valueid
    Query update_value_flag;                 // flag, value id
    Query select_symboldata_symbol;          // symbol, archive -> symbol
    Query select_symboldata_archive;         // symbol -> newest archive of its symboldata rows
    Query select_structure_archive;          // symbol -> newest archive of its root structure rows

    // Beyond those, what a symbol's first tick needs, so that it prepares
    // no statement of its own: its symboldata id and its type tree.
    Query select_symboldata_id;                      // symbol -> rowid and archive of its newest archive
    VexoChronovault::StructureStatements structures;
};
