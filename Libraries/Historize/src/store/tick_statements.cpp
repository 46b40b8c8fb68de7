#include "tick_statements.h"

TickStatements::TickStatements(Database& db) : structures(db)
{
    update_symboldata_count_by_rowid.set(
        db, "UPDATE symboldata SET count = count + ? WHERE symboldata.rowid = ? AND archived = ?;");
    select_structure_id_type.set(
        db, "SELECT structure.id, structure.type FROM structure WHERE structure.symbol=? AND archived = ?");
    select_symboldata_count.set(db, "SELECT count FROM symboldata WHERE symbol = ? AND archived = ?");
    select_oldest_records.set(db,
                              "SELECT id, valueid FROM record WHERE symbolid = ? AND archived = ? ORDER BY updated "
                              "ASC, id ASC LIMIT ?");
    count_records.set(db, "SELECT COUNT(*) FROM record WHERE symbolid = ? AND archived = ?");
    // Only the symbol's own records of the archive can refer to a tree it
    // has just written.
    select_record_of_value.set(db,
                               "SELECT 1 FROM record WHERE symbolid = ? AND archived = ? AND valueid = ? LIMIT 1");
    delete_value_tree.set(db, "DELETE FROM value WHERE root_valueid = ?;");
    delete_value_row.set(db, "DELETE FROM value WHERE id = ?;");
    select_structure_id_by_path.set(db, "SELECT id FROM structure WHERE path = ? AND archived = ?");
    select_structure_root_type.set(
        db, "SELECT type FROM structure WHERE symbol = ? AND parentid IS NULL ORDER BY archived DESC LIMIT 1");
    update_record_by_id.set(
        db, "UPDATE record SET valueid = ?, symbolid = ?, updated = ?, filter = ?, archived = ? WHERE id = ?;");
    count_records_by_filter.set(
        db, "SELECT COUNT(*) FROM record WHERE record.symbolid = ? AND filter = ? AND record.archived = ? ;");
    insert_record.set(db, "INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES (?,?,?,?,?)");
    insert_value_row.set(db,
                         "INSERT INTO value(value, flag, result, extension_result, parentid, structureid, "
                         "root_valueid, result_text, extension_result_text) VALUES (?,?,?,?,?,?,?,?,?)");
    select_oldest_valueids.set(db,
                               "SELECT record.valueid FROM record WHERE record.symbolid = ? AND record.archived = ? "
                               "ORDER BY record.updated ASC, record.id ASC LIMIT ?;");
    // Deleted by record id: a value id may be shared by rows of other symbols
    // (or be 0), and only this symbol's oldest rows may go. Both statements
    // break ties of `updated` (a minimum keeps the time of its value) by id,
    // so that the records deleted are exactly those whose trees went.
    delete_oldest_records.set(db,
                              "DELETE FROM record WHERE id IN (SELECT record.id FROM record WHERE record.symbolid = "
                              "? AND record.archived = ? ORDER BY record.updated ASC, record.id ASC LIMIT ?);");
    insert_symboldata.set(db, VexoChronovault::INSERT_SYMBOLDATA_ROW);
    update_symboldata_count.set(db, "UPDATE symboldata SET count = ? WHERE symbol = ? AND archived = ?;");
    select_newest_raw_valueid.set(db,
                                  "SELECT record.valueid FROM record LEFT JOIN value WHERE value.id = record.valueid "
                                  "AND record.symbolid = ? AND record.filter = ? ORDER BY record.updated DESC LIMIT 1;");
    update_value_flag.set(db, "UPDATE value SET flag = ? WHERE id = ?;");
    select_symboldata_symbol.set(db, "SELECT symbol FROM symboldata WHERE symbol = ? AND archived = ?;");
    select_symboldata_archive.set(
        db, "SELECT archived FROM symboldata WHERE symbol = ? ORDER BY archived DESC LIMIT 1");
    select_structure_archive.set(
        db, "SELECT archived FROM structure WHERE symbol = ? AND parentid IS NULL ORDER BY archived DESC LIMIT 1");
    select_symboldata_id.set(db, VexoChronovault::SELECT_CURRENT_SERIES);
    structures.prepare_all();
}
