/*
 * Ties a SQLite transaction to the life of an object. A successful begin() sets active, commit()
 * and rollback() clear it through finish(), and the destructor rolls back what is still active.
 * Without an active transaction, commit() and rollback() do nothing and report success.
 */
#include "helper/transaction.h"

#include "helper/database.h"

Transaction::Transaction(Database& db, Begin mode)
    : db(db),
      begin_statement(db, mode == Begin::Immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION"),
      commit_statement(db, "COMMIT TRANSACTION"),
      rollback_statement(db, "ROLLBACK TRANSACTION")
{
}

Transaction::~Transaction()
{
    // The result of this rollback is dropped, so a caller who needs it must call rollback() before
    // the object goes away.
    if (active)
        rollback();
}

VexoSrv::ResultPair Transaction::begin()
{
    if (!begin_statement.Exec(ExecMode::Reset))
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, "Unable to begin transaction.");
    active = true;
    changes_at_begin = db.total_changes();
    return VexoSrv::ResultPair();
}

bool Transaction::changed_rows() const
{
    return db.total_changes() != changes_at_begin;
}

VexoSrv::ResultPair Transaction::commit()
{
    return finish(commit_statement, "Unable to commit transaction.", false);
}

VexoSrv::ResultPair Transaction::rollback()
{
    return finish(rollback_statement, "Unable to rollback transaction.", true);
}

// Returns the result of the COMMIT or ROLLBACK, not outcome: the caller must keep outcome to
// report the original failure.
VexoSrv::ResultPair Transaction::commit_or_rollback(const VexoSrv::ResultPair& outcome)
{
    return outcome == VexoSrv::ErrorValue::SUCCESS ? commit() : rollback();
}

VexoSrv::ResultPair Transaction::finish(Query& statement, const char* failure, bool ended_counts_as_done)
{
    if (!active)
        return VexoSrv::ResultPair();
    // SQLite ends a transaction by itself on some failures (a full disk, an
    // I/O error): a COMMIT or ROLLBACK then would only fail once more and hide
    // the failure that ended it.
    if (!db.in_transaction()) {
        active = false;
        return ended_counts_as_done ? VexoSrv::ResultPair() : VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, failure);
    }
    // On failure active stays set, so a later rollback() or the destructor can still end the
    // transaction.
    if (!statement.Exec(ExecMode::Reset))
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, failure);
    active = false;
    return VexoSrv::ResultPair();
}
