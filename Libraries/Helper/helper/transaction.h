#pragma once

// One explicit transaction on a Database. Rolls back in its destructor while
// still active, so rows written since begin() are not kept unless committed.
//
// Thread safety: no lock of its own; the transaction spans every statement of
// the connection, whichever thread runs it. Owners that share one hold it by
// a shared pointer.
//
// Failures: results with 267 (DATABASE) and a fixed text; nothing throws.

#include "VexoSrvExtTypes.h"
#include "helper/query.h"

class Database;

class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Runs BEGIN; 0 and active, or 267 "Unable to begin transaction.". Does
    // not look at the flag: BEGIN inside a transaction is refused by SQLite.
    VexoSrv::ResultPair begin();
    // 0 at once when inactive; otherwise runs COMMIT: 0 and inactive, or 267
    // "Unable to commit transaction." and still active (a retry runs it again).
    // A transaction that SQLite already rolled back by itself (on a full disk
    // or an I/O error) gives 267 and becomes inactive without a COMMIT.
    VexoSrv::ResultPair commit();
    // As commit, with ROLLBACK and "Unable to rollback transaction."; one that
    // SQLite already rolled back gives 0.
    VexoSrv::ResultPair rollback();
    // Between a successful begin() and the end of the transaction.
    bool is_active() const { return active; }
    // commit() when the given result is 0, else rollback().
    VexoSrv::ResultPair commit_or_rollback(const VexoSrv::ResultPair& outcome);

private:
    VexoSrv::ResultPair finish(Query& statement, const char* failure, bool ended_counts_as_done);

    Database& db;
    Query begin_statement;
    Query commit_statement;
    Query rollback_statement;
    bool active = false;
};
