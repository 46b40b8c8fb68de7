#pragma once
// One unit of the extension's writes: the rows of one symbol's value at a
// tick, or the rows of one change the host asked for. Every unit holds the
// extension's write mutex, which the commit tick takes too, so a COMMIT never
// falls between the statements of a unit. A unit that finds no transaction
// open (no commit interval, a backup copying, a commit tick that has not
// begun its next transaction) runs in one of its own, committed when the unit
// ends, so a second connection never sees a unit half written either.
//
// Another connection's lock (a reader, a writer, an exclusive lock, a
// VACUUM) is a wait, never a loss:
//  - a unit that finds no transaction open begins one, the commit
//    interval's when one is due or else its own, and takes the write lock
//    at that BEGIN (BEGIN IMMEDIATE); when a lock refuses it, the unit is
//    conflicted(): it writes nothing, and its caller keeps what it was to
//    write and tries again later. A unit that joins an open transaction
//    finds the write lock already held;
//  - a unit's own COMMIT that a reader refuses keeps its transaction open
//    with its rows (UnitState::held): later units write into it, and the
//    first unit to end after the retry pause commits it.
//
// After each COMMIT of the commit interval the write lock is left free for
// a while (the write gap): a store loop's reading that finds no transaction
// open meanwhile writes nothing and is held by its loop, so that another
// connection's writer and a backup's steps get their turn. A change the host
// waits for, or a caller with no later tick, writes at once.
//
// Thread safety: the mutex serialises units and commits; units never nest
// (the mutex is not recursive). UnitState is guarded by the same mutex.
// Failures: a unit left by an exception rolls its own transaction back; a
// held transaction that SQLite rolled back counts its readings as lost.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "chronovault/checked_mutex.h"
#include "chronovault/write_failures.h"

class Database;
class Transaction;

namespace VexoChronovault {

// What a unit that finds the write gap lasting does: write at once (and
// begin the next interval), or hold its work for after the gap.
enum class InWriteGap { Write, Hold };

// What the units share beside their mutex; guarded by it (the commit tick
// holds it too).
struct UnitState {
    // A unit's own transaction whose COMMIT a lock refused, kept open.
    std::unique_ptr<Transaction> held;
    uint64_t held_faults_at_begin = 0;
    std::chrono::steady_clock::time_point held_tried;
    // Readings (one symbol's rows of a tick) written into the transaction
    // now open, the commit interval's or a held one, and not committed yet.
    int64_t uncommitted_readings = 0;
    // Begins the commit interval's transaction for a unit that finds none
    // open, when one is due; true when it is open. Unset: every unit runs
    // in a transaction of its own.
    std::function<bool()> begin_interval;
    // Whether the write gap after the interval's last COMMIT lasts. Unset:
    // there is none.
    std::function<bool()> write_gap;

    // Whether a held transaction is open.
    bool holding() const;
    // Commits the held transaction, if any, trying `attempts` times; true
    // when none is left open. Its readings are reported lost when SQLite
    // rolled it back.
    bool commit_held(Database& db, WriteFailures& failures, int attempts = 3);
};

class SCOPED_CAPABILITY WriteUnit {
public:
    WriteUnit(Database& db, Mutex& write_mutex, WriteFailures& failures, UnitState& state,
              InWriteGap in_gap = InWriteGap::Write) ACQUIRE(write_mutex);
    ~WriteUnit() RELEASE();

    WriteUnit(const WriteUnit&) = delete;
    WriteUnit& operator=(const WriteUnit&) = delete;

    // Another connection's lock refused the unit's BEGIN: nothing may be
    // written, the caller keeps its work for later.
    bool conflicted() const { return conflict; }
    // A unit told to hold its work found the write gap lasting: nothing may
    // be written, the caller keeps its work for after the gap.
    bool held_for_gap() const { return gap; }
    // Whether the unit's rows went into a transaction already open (the
    // commit tick's interval, a held one): durable only once it commits.
    bool in_open_transaction() const { return joined; }
    // Counts one reading into the transaction the unit writes in.
    void count_reading();
    // A reading's rows could not all be written: when a fault of the file
    // (not a lock) refused a statement of the unit, the reading is lost and
    // the failure named now, not only at the COMMIT, so that the outage
    // holds from its first failure on.
    void reading_failed();

private:
    // First member: held until the unit's own transaction has ended.
    MutexLock<Mutex> lock;
    Database& db;
    WriteFailures& failures;
    UnitState& state;
    // db.fault_count() when the unit began.
    uint64_t faults_at_start;
    // Set when the unit found no transaction open; null inside the commit tick's.
    std::unique_ptr<Transaction> own;
    // Set when the unit found a transaction open and wrote into it.
    bool joined = false;
    // The open transaction is a held one: this unit's end tries its COMMIT.
    bool commits_held = false;
    bool conflict = false;
    bool gap = false;
    int exceptions_at_start;
};

// Another connection's lock outlasted the wait of a write the host asked for;
// nothing of that write was made.
class LockConflictException : public std::runtime_error {
public:
    LockConflictException() : std::runtime_error("database is locked") {}
};

// Runs `write` in a unit of writes once no lock refuses the unit, waiting up
// to `bound_ms`; false, with nothing written, past it. For the writes the
// host waits for (a change of the configuration), which have no later tick
// to try again.
bool write_waiting(Database& db, Mutex& write_mutex, WriteFailures& failures, UnitState& state,
                   const std::function<void()>& write, int64_t bound_ms = lock_conflict_bound_ms);

// Whether the extension's own backup copy holds the file through its own
// reader (Database::BackupPhase::HoldsFile): every COMMIT on the file is
// refused meanwhile, and a writer that waits for the copy holds the write
// lock that refuses a BEGIN. Such a refusal is no other connection's
// conflict: nothing is tried or reported until the copy lets go, within a
// step of its end or its stop.
bool own_copy_holds_file(const Database& db);

// Whether a statement of the calling thread met another connection's lock
// since `conflicts_before` (Database::thread_lock_conflicts()). Reads outside
// a unit of writes hold no lock of their own: an exclusive lock refuses them,
// some by an answer of "no row", some by an exception.
bool refused_since(uint64_t conflicts_before);

// Throws LockConflictException when refused_since(conflicts_before), so that
// a read is tried again instead of taken for an answer.
void throw_if_refused_since(uint64_t conflicts_before);

// Pause between two attempts of a write that another connection's lock refused.
inline constexpr uint64_t lock_retry_pause_ms = 20;

// How far apart the attempts of queued work that another connection's lock
// refused come while the lock lasts (a deletion or removal): each attempt
// costs the shared connection a busy retry that every other user of it
// waits out, so the loops, which try at their own ticks, keep the
// connection.
inline constexpr std::chrono::milliseconds refused_work_pause{100};

// When queued work another connection's lock refused is tried again: not
// before refused_work_pause has passed since the refusal. Lock-free; any
// thread may ask and note.
class RefusedRetry {
public:
    // Whether the work may be tried now.
    bool due() const;
    // A lock refused the attempt: the next waits refused_work_pause.
    void refused();

private:
    // steady_clock nanoseconds since its epoch; 0: at once.
    std::atomic<int64_t> next_attempt{0};
};

// Calls `attempt` until it says it is done (false: a lock refused its unit)
// or `bound_ms` have passed; false when the lock outlasted the bound. For the
// writes the host waits for (a change of the configuration), which have no
// later tick to try again.
bool retry_on_lock_conflict(const std::function<bool()>& attempt, int64_t bound_ms = lock_conflict_bound_ms);

} // namespace VexoChronovault
