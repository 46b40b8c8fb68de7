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
    // How BEGIN takes the database: Deferred takes the write lock at the
    // first write; Immediate takes it at BEGIN, so that a transaction never
    // meets another connection's write lock half way through its statements
    // (a reader that wants to write while another writer waits is refused at
    // once, without waiting, to break the deadlock).
    enum class Begin { Deferred, Immediate };

    explicit Transaction(Database& db, Begin mode = Begin::Deferred);
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Runs BEGIN (BEGIN IMMEDIATE); 0 and active, or 267 "Unable to begin transaction.". Does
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
    // Whether statements changed rows since the last successful begin(): a
    // COMMIT of a transaction that changed none writes nothing to the file.
    bool changed_rows() const;
    // commit() when the given result is 0, else rollback().
    VexoSrv::ResultPair commit_or_rollback(const VexoSrv::ResultPair& outcome);

private:
    VexoSrv::ResultPair finish(Query& statement, const char* failure, bool ended_counts_as_done);

    Database& db;
    Query begin_statement;
    Query commit_statement;
    Query rollback_statement;
    bool active = false;
    int64_t changes_at_begin = 0;
};
