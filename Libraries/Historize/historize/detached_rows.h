#pragma once
// The rows a deletion takes, deleted in slices of bounded size. A deletion
// first detaches them, in one short step whose cost follows the symbol's
// series and type tree, never its records: the newest type tree goes (as a
// removal takes it) and the symboldata rows are renamed to a name no entry
// can have, so that the name starts a new series at its next value while
// the old records wait under their old series ids. Slices then delete the
// detached records with their value trees, a bounded number at a time, so
// that the other writers of the file get it between two slices.
//
// These functions own the rows set aside over their whole life, in the
// file itself: a deletion of everything also notes there the ids up to
// which every record and value row is its own (rows no series held, such
// as member rows a former version left without their root, go with it).
// Whatever stops the slices (a shutdown, which leaves them to the next
// start rather than make the host wait for rows no one can read, or a
// crash after any commit) leaves detached series whose records and value
// trees still belong together, each with its count true, and the noted
// ids; the next start finds them with detached_rows_left and hands them to
// the same slices. A value tree goes by its root row, so a structured
// symbol's members go with it although its type tree went at detachment.
//
// Failures: detach_symbol_rows reports 12 after a logged MSG_DELETE_FAILED,
// as remove_symbol_from_db does; the others throw HistorizeException
// (DATABASE) or InvalidArgumentException. Each function runs under a
// savepoint of its own: one that fails has changed nothing.
// Thread safety: no locks; the caller serialises its writes on the connection.

#include <cstdint>
#include <string>

class Database;

namespace VexoChronovault {

// The name the detached rows of `symbol` bear: it starts with the path
// separator, which no entry's name does, so no configured symbol has it.
std::string detached_name(const std::string& symbol);
bool is_detached_name(const std::string& name);

// Detaches every series of the symbol and deletes its newest type tree.
// 0, or 12 after a logged failure (nothing detached then).
int32_t detach_symbol_rows(Database& db, const std::string& symbol);

// Detaches every series, deletes every type tree and notes the ids up to
// which every record and value row belongs to the deletion. Rows written
// since have larger ids (AUTOINCREMENT never gives one back, across
// restarts too).
void detach_all_rows(Database& db);

// Whether rows set aside wait for the slices: a detached series, or ids a
// deletion of everything noted.
bool detached_rows_left(Database& db);

// What one slice did.
struct SliceOutcome {
    // Records and rows without a record deleted, and series rows dropped.
    int64_t work = 0;
    // Something is left for another slice.
    bool more = false;
};

// One slice: deletes at most `budget` records of detached series, oldest
// first, with their value trees, and the row of each series it empties;
// once no detached series is left, records and value rows up to the noted
// ids (those a deletion of everything found without a series), and the
// note once none is left. A series row dropped counts as one record
// against the budget.
SliceOutcome delete_detached_slice(Database& db, int64_t budget);

} // namespace VexoChronovault
