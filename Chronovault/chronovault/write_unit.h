#pragma once
// One unit of the extension's writes: the rows of one symbol's value at a
// tick, or the rows of one change the host asked for. Every unit holds the
// extension's write mutex, which the commit tick takes too, so a COMMIT never
// falls between the statements of a unit. A unit that finds no transaction
// open (no commit interval, a backup copying, a commit tick that has not
// begun its next transaction) runs in one of its own, committed when the unit
// ends, so a second connection never sees a unit half written either.
//
// Thread safety: the mutex serialises units and commits; units never nest
// (the mutex is not recursive).
// Failures: a unit of its own whose COMMIT keeps failing is rolled back and
// reported to the extension's WriteFailures as lost, a lock conflict too (it
// cannot wait for a later commit as the tick's transaction does); a unit
// left by an exception rolls its own transaction back.

#include <memory>

#include "chronovault/checked_mutex.h"
#include "chronovault/write_failures.h"

class Database;
class Transaction;

namespace VexoChronovault {

class SCOPED_CAPABILITY WriteUnit {
public:
    WriteUnit(Database& db, Mutex& write_mutex, WriteFailures& failures) ACQUIRE(write_mutex);
    ~WriteUnit() RELEASE();

    WriteUnit(const WriteUnit&) = delete;
    WriteUnit& operator=(const WriteUnit&) = delete;

    // Whether the unit's rows went into a transaction already open (the
    // commit tick's interval): they are durable only once it commits.
    bool in_open_transaction() const { return joined; }

private:
    // First member: held until the unit's own transaction has ended.
    MutexLock<Mutex> lock;
    Database& db;
    WriteFailures& failures;
    // db.failure_count() when the unit began.
    uint64_t failures_at_start;
    // Set when the unit found no transaction open; null inside the commit tick's.
    std::unique_ptr<Transaction> own;
    // Set when the unit found a transaction open and wrote into it.
    bool joined = false;
    int exceptions_at_start;
};

} // namespace VexoChronovault
