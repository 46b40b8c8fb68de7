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
// What a crash leaves between two slices: detached series whose records and
// value trees still belong together, each with its count true; they bear a
// name that no configured symbol has, so the next start removes them with
// the other symbols no longer configured. A deletion of everything also
// leaves, below the ids it noted, rows no series held; those go with the
// slices too, and stay unreachable if a crash comes first.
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

// The rows a deletion of everything found: those with ids up to these.
// Rows written since have larger ids (AUTOINCREMENT never gives one back).
struct DeletedUpTo {
    int64_t record_id = 0;
    int64_t value_id = 0;
    bool operator==(const DeletedUpTo& other) const
    {
        return record_id == other.record_id && value_id == other.value_id;
    }
    bool empty() const { return record_id == 0 && value_id == 0; }
};

// Detaches every series of the symbol and deletes its newest type tree.
// 0, or 12 after a logged failure (nothing detached then).
int32_t detach_symbol_rows(Database& db, const std::string& symbol);

// Detaches every series, deletes every type tree and answers the ids up to
// which every record and value row belongs to the deletion.
DeletedUpTo detach_all_rows(Database& db);

// What one slice did.
struct SliceOutcome {
    // Records and rows without a record deleted, and series rows dropped.
    int64_t work = 0;
    // Something is left for another slice.
    bool more = false;
};

// One slice: deletes at most `budget` records of detached series, oldest
// first, with their value trees, and the row of each series it empties;
// once no detached series is left, records and value rows up to `up_to`
// (those a deletion of everything found without a series). A series row
// dropped counts as one record against the budget.
SliceOutcome delete_detached_slice(Database& db, int64_t budget, const DeletedUpTo& up_to);

} // namespace VexoChronovault
