#include "chronovault/write_unit.h"

#include <exception>

#include "helper/database.h"
#include "helper/transaction.h"

namespace VexoChronovault {

WriteUnit::WriteUnit(Database& db, Mutex& write_mutex, WriteFailures& failures)
    : lock(write_mutex),
      db(db),
      failures(failures),
      failures_at_start(db.failure_count()),
      exceptions_at_start(std::uncaught_exceptions())
{
    joined = db.is_open() && db.in_transaction();
    if (db.is_open() && !joined) {
        own = std::make_unique<Transaction>(db);
        if (!own->begin().success()) {
            // The statements then commit one by one, as without a unit.
            own.reset();
        }
    }
}

WriteUnit::~WriteUnit()
{
    if (!own) {
        return;
    }
    // Left by an exception: the Transaction's destructor rolls back.
    if (std::uncaught_exceptions() > exceptions_at_start) {
        return;
    }
    if (commit_reporting(*own, db, failures, failures_at_start) == CommitOutcome::Pending) {
        // Nothing would commit it later: its rows go with the rollback.
        own->rollback();
        failures.lost(commit_failed_text, db.last_failure());
    }
}

} // namespace VexoChronovault
