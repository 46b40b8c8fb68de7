#pragma once
// Tells the host about a failure of the database to take the extension's
// writes (a full disk, a read-only file, an I/O error, a lock held outside)
// once, not at every commit while it lasts:
//  - the first failure logs Error "MSG_COMMIT_FAILED" with what failed,
//    SQLite's message and its result code;
//  - a lock conflict (SQLITE_BUSY or SQLITE_LOCKED: an operator's reader or
//    writer, an exclusive lock, an outside VACUUM) is a wait, no failure,
//    while it lasts less than `conflict_bound_ms`: the writes it refuses are
//    kept (a COMMIT tried again, readings held in memory) and nothing is
//    logged when it clears within that time. A conflict is counted from the
//    first BEGIN or COMMIT it refused to the first that succeeds; the next
//    one starts its own count. One still refusing past the bound starts an
//    outage as any other failure, dated from its first refusal. Writes that
//    are gone whatever comes next (lost()) are named at once;
//  - further failures with a result code already logged during the same
//    outage log nothing; another code logs once more;
//  - readings that could not be kept (readings_lost(): their own rows
//    refused, rolled back, or beyond the memory that holds them during a
//    conflict) are counted into the outage, and start one when none is
//    logged yet;
//  - once a COMMIT writes rows again, and no failure has come for
//    `quiet_ms`, Warning "MSG_COMMIT_RECOVERED" names the last failure, how
//    long the outage lasted (ISO 8601 duration, from the first failure to
//    the first COMMIT of rows after the last one) and how many readings it
//    cost, and the next failure starts a new outage.
// The quiet time keeps a disk that takes some transactions (rows that reuse
// free pages) and refuses others from logging both kinds at every tick.
//
// Thread safety: every member may be called from any thread; the host is
// called for log messages while `mutex` is held, which is taken after every
// other mutex of the extension.

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "chronovault/checked_mutex.h"
#include "helper/database.h"

class Transaction;

namespace VexoChronovault {

// How long a lock conflict may refuse the extension's writes before it is
// named: an operator's query in the database shell or a reporting tool's
// read or short write ends well within it, and so does init's own wait.
inline constexpr int64_t lock_conflict_bound_ms = 5000;
// What a refused COMMIT reports as having failed.
inline constexpr const char* commit_failed_text = "Unable to commit transaction.";

class WriteFailures {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `domain` is the extension's domain, read at each message; `now` is
    // replaced by tests that step the time themselves.
    explicit WriteFailures(const std::string& domain, int64_t quiet_ms = 1000,
                           int64_t conflict_bound_ms = lock_conflict_bound_ms, Now now = Clock::now);

    WriteFailures(const WriteFailures&) = delete;
    WriteFailures& operator=(const WriteFailures&) = delete;

    // Writes were refused; a lock conflict within the bound is only noted.
    void failed(const char* what, const SqliteFailure& cause) EXCLUDES(mutex);
    // Writes were refused and are gone, whatever the cause: named at once.
    void lost(const char* what, const SqliteFailure& cause) EXCLUDES(mutex);
    // Rows were made durable; ends a lock conflict. A COMMIT that changed
    // no rows is lock_obtained() instead: it shows nothing about the file.
    void committed() EXCLUDES(mutex);
    // A unit took the write lock: ends a lock conflict.
    void lock_obtained() EXCLUDES(mutex);
    // Readings (one symbol's rows of one tick) are gone: counted into the
    // outage, which this starts when none is logged.
    void readings_lost(int64_t count) EXCLUDES(mutex);
    // At shutdown: an outage whose writes commit again is told ended at once,
    // without the quiet time that no later commit would complete.
    void closing() EXCLUDES(mutex);
    // At shutdown: the readings lost in an outage whose writes never commit
    // again, which no MSG_COMMIT_RECOVERED will name now; the closing count
    // names them instead, and they are no longer counted here.
    int64_t take_unreported_losses() EXCLUDES(mutex);
    bool in_outage() EXCLUDES(mutex);
    // Replaces the bound given at construction (tests shorten it).
    void set_conflict_bound(std::chrono::milliseconds bound) EXCLUDES(mutex);

private:
    void refused(const char* what, const SqliteFailure& cause, bool bounded) EXCLUDES(mutex);
    void start_outage(Clock::time_point began, Clock::time_point at, const SqliteFailure& cause) REQUIRES(mutex);
    void report_end() REQUIRES(mutex);

    const std::string& domain;
    const Clock::duration quiet;
    const Now now;

    Mutex mutex;
    Clock::duration conflict_bound GUARDED_BY(mutex);
    // A lock conflict refuses COMMITs since conflict_since; ended by a commit.
    bool conflict GUARDED_BY(mutex) = false;
    Clock::time_point conflict_since GUARDED_BY(mutex);
    bool outage GUARDED_BY(mutex) = false;
    Clock::time_point first_failure GUARDED_BY(mutex);
    Clock::time_point last_failure GUARDED_BY(mutex);
    // The first COMMIT of rows after the last failure: where the outage
    // ended, once the quiet time confirms it.
    bool resumed GUARDED_BY(mutex) = false;
    Clock::time_point resumed_at GUARDED_BY(mutex);
    SqliteFailure last GUARDED_BY(mutex);
    // Primary result codes logged since the outage began.
    std::set<int> logged_codes GUARDED_BY(mutex);
    // Readings lost since the outage began.
    int64_t lost_readings GUARDED_BY(mutex) = 0;
};

enum class CommitOutcome {
    Committed,
    // SQLite rolled the transaction back by itself: its rows are lost.
    RolledBack,
    // The COMMIT failed and the transaction is still open (a busy database).
    Pending,
};

// Commits `transaction` on `db`, retrying a database that an outside reader
// keeps busy a few times, and tells `failures` what became of the writes
// since `faults_at_begin` (db.fault_count() when the transaction began, or
// after its last refused COMMIT): a failed COMMIT, a transaction SQLite
// rolled back by itself, or a statement that failed inside it for another
// reason than a lock count as failures, with the failure that caused them.
// A COMMIT that a reader refused and a retry then made is no failure.
// `attempts` bounds the tries within the call (a unit's end tries once: the
// next unit tries again).
CommitOutcome commit_reporting(Transaction& transaction, Database& db, WriteFailures& failures,
                               uint64_t faults_at_begin, int attempts = 3);

} // namespace VexoChronovault
