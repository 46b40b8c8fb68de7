#pragma once
// The extension object the host obtains from ext_interface: the extension it
// initialises, the listener for requests, shutdown and changes of its own
// configuration domain, and the owner of everything the store loops, the
// commit tick and the backups share.
//
// Threads: init, error_string, on_shutdown, the listener handlers and the
// requests run on host threads; the commit tick, the store loops and the
// backup job run on the 6 workers of `threading`. Both connections are opened
// in serialized mode and shared by all of them.
//
// Failures: inside, the store and the core throw HistorizeException,
// CancelRunException and the wrapper's exceptions; at every entry from the
// host and at every timer callback or posted job exactly one try turns them
// into a host result or a log message. Nothing crosses into the host.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/system/error_code.hpp>

#include "VexoSrvExtApi.h"
#include "VexoSrvExtData.h"
#include "chronovault/checked_mutex.h"
#include "chronovault/loop_data.h"
#include "chronovault/server_listener.h"
#include "chronovault/slice_turns.h"
#include "chronovault/write_failures.h"
#include "chronovault/write_unit.h"
#include "helper/database.h"
#include "helper/file_lock.h"
#include "helper/threading.h"
#include "historize/accepted_counts.h"
#include "historize/detached_rows.h"
#include "historize/entry_settings.h"

class ExecuteQueriesEachTick;
class Transaction;

namespace VexoChronovault {

struct HistorizeSymbolData;
struct RecordData;
class TickWindows;
enum Filter : uint32_t;

// The extension's default domain name; some log messages carry it literally.
inline constexpr const char* default_domain = "VexoChronovault";
// Worker threads of the extension's threading service.
inline constexpr uint64_t worker_threads = 6;
// How long on_shutdown and the destructor give the workers to finish.
inline constexpr uint64_t stop_timeout_ms = 5000;
// How long each write of init (schema, migration, indexes, vacuum, clean-up)
// waits for another connection's lock, an operator's reader for instance,
// before init fails; once running, a conflict costs one short retry again.
inline constexpr int startup_lock_wait_ms = 5000;
// How long a shutdown waits, in all, for another connection's lock (an
// operator's reader or writer, an exclusive lock) to record the readings the
// loops hold, commit the open interval and set the Stop flags; what is still
// refused then is rolled back and logged. A shutdown with nothing in the way
// does not wait.
inline constexpr int64_t shutdown_lock_wait_ms = stop_timeout_ms;
// How long init waits for another process to give up the database file
// before it fails. A server restarted while its former process still shuts
// down meets that process: its shutdown gives the workers up to
// stop_timeout_ms and a reader up to shutdown_lock_wait_ms, then flags every
// symbol and closes the file, which takes seconds more for thousands of
// symbols on a loaded machine. Three times the workers' share covers that
// and still ends a start that can never succeed (a second server on the same
// folder) within seconds.
inline constexpr int64_t database_file_wait_ms = 3 * stop_timeout_ms;
// How many readings (one symbol's answer at one tick) the loops may hold in
// memory, in all, while another connection's lock keeps them from the
// database: 15 s of 1000 symbols read every 100 ms, some 100 MB of numeric
// answers (about 650 bytes each). Readings beyond it are counted as lost.
inline constexpr int64_t held_readings_bound = 150000;
// What recording() answers for a reading it did not write at all (a lock
// refused its unit, the write gap lasts, or the extension stops): the loop
// keeps it for later.
inline constexpr int32_t reading_not_written = -1;
// How long after each COMMIT of the commit interval the store loops begin no
// transaction, at most a quarter of the interval: the write lock is free for
// that long, so that another connection's writer, whose busy handler tries
// again every 100 ms at the latest, gets it within its timeout, and a
// backup copies its steps (SQLite copies none while our connection holds a
// write transaction). Readings taken meanwhile are held and written once it
// has passed, as readings a lock refused are.
inline constexpr int64_t write_gap_ms = 200;
// While recording is paused for a copy that fell behind (pause_requested),
// the write gap after each COMMIT lasts half the commitInterval, at most
// paused_gap_ms, and the commit tick commits at least every
// paused_commit_ms: the copy has the connection to itself for half the
// time whatever the commitInterval, while the loops go on reading and
// write what they held in the interval's transaction, without a COMMIT of
// their own (each with its syncs, a loop of many symbols would fall behind
// by seconds).
inline constexpr int64_t paused_gap_ms = 500;
inline constexpr int64_t paused_commit_ms = 1000;
// How soon a loop whose next read is further off tries again to write the
// readings it holds: just after the write gap, or while a lock lasts.
inline constexpr int64_t held_after_gap_ms = 10;
inline constexpr int64_t held_retry_ms = 250;
// How often a loop whose next read is further off looks for readings
// handed to it by another loop.
inline constexpr int64_t adoption_poll_ms = 1000;
// The most records one slice of a deletion or a trim deletes (with their
// value trees, some 10 ms of SQLite's work unloaded, 30 to 110 ms beside
// 2000 counters read every 100 ms on a busy machine): a loop's tick waits
// for one slice at most (SliceTurns), never for the rows of a whole series.
inline constexpr int32_t deletion_slice_bound = 2000;
// How long a trim on a host's thread, or at a copy's end, waits for its
// turn at most before each slice.
inline constexpr int64_t slice_turn_wait_ms = 1000;
// At the stop, for how long the pruning after a copy that finished then
// begins removals, from its first one on, which always begins: a finished
// copy pushes one backup out, and removing an old copy of a 1 GB file took
// 0.9 to 1.6 s, so the stop waits for that one, not for a pile of them. The
// next start prunes what is left.
inline constexpr int64_t stop_pruning_ms = 500;
class VexoChronovault : public VexoSrv::IVexoSrvExt,
                        private VexoSrv::IVexoSrvRequestListener,
                        private VexoSrv::IVexoSrvShutdownListener,
                        private VexoSrv::VexoSrvConfigListener {
public:
    VexoChronovault(VexoSrv::IVexoSrvExtHost* host, double version);
    // Stops the workers before any member they use goes and commits what the
    // tick holds open; the connections are closed by on_shutdown.
    ~VexoChronovault() override;

    VexoChronovault(const VexoChronovault&) = delete;
    VexoChronovault& operator=(const VexoChronovault&) = delete;

    // Opens and prepares the database of the context's domain, starts the
    // commit tick and registers the four listeners. 269 when the domain
    // configuration is not a struct and not set; 267 when the database
    // cannot be opened, set up, migrated or cleaned up (both connections are
    // then closed again and nothing is registered). A missing or non-positive
    // commitInterval is logged and leaves the statements committing one by one.
    // 267 also, with nothing written, when another process still holds the
    // database file after database_lock_wait.
    VexoSrv::ResultPair init(VexoSrv::Context context) override;
    // The name of an extension error code (ErrorValue); empty when unknown.
    VexoSrv::String error_string(unsigned int code) override;

    // The name error_string gives, as a plain string (log parameters, value rows).
    static std::string error_name(uint32_t code);

protected:
    // Request, configuration and shutdown handlers, called by the host only.
    void on_request(VexoSrv::Context context, VexoSrv::CommandGroup* group) override;
    VexoSrv::ResultPair on_change(VexoSrv::Context context, const char* path, const char* text) override;
    VexoSrv::ResultPair before_change(VexoSrv::Context context, const char* path, VexoSrv::Value& value,
                                      const char* text) override;
    VexoSrv::ResultPair before_rename(VexoSrv::Context context, const char* old_path, const char* new_path,
                                      const char* text) override;
    VexoSrv::ResultPair on_delete(VexoSrv::Context context, const char* path, const VexoSrv::Value& value,
                                  const char* text) override;
    VexoSrv::ResultPair on_rename(VexoSrv::Context context, const char* old_path, const char* new_path,
                                  const char* text) override;
    // Stops the workers, commits the open interval, flags the newest raw
    // value of every recording symbol with Stop and closes both connections.
    VexoSrv::ErrorValue on_shutdown(VexoSrv::Context context) override;

    // Steps of init. cleanup_database removes the rows of symbols no longer
    // listed, in one transaction before any loop starts, and leaves the rows
    // set aside to the slices (rows_set_aside_at_start).
    void cleanup_database(const VexoSrv::Value& configuration);
    void register_listeners(VexoSrv::Context context);
    // Opens both connections and brings the schema up to date; false (both
    // connections closed again) when any step failed.
    bool open_and_prepare_database(const VexoSrv::Context& init_context, const VexoSrv::Value& configuration);
    // Gives the database file up to another process once both connections
    // are closed.
    void release_database_lock();
    // Shared by on_shutdown and the destructor: no worker and no host call
    // runs afterwards, the readings the loops held are recorded and the
    // open interval is committed.
    void stop_workers_and_commit() EXCLUDES(store_mutex, pending_delete_mutex, recording_mutex, commit_mutex, parked_mutex);
    // At shutdown, once no worker runs: records what the ended loops held,
    // in one transaction; the readings still refused are counted into
    // shutdown_held_readings.
    void record_parked_loops() EXCLUDES(recording_mutex, commit_mutex, parked_mutex);
    // At shutdown: readings handed over to a loop that never recorded them
    // are counted into shutdown_held_readings.
    void count_unadopted_readings() EXCLUDES(moved_mutex);
    // Marks the newest raw value of every recording symbol with Stop; false
    // when a symbol could not be flagged (logged, the others still are), or
    // when the flags were lost with their transaction (logged once,
    // MSG_STOP_FLAGS_LOST).
    bool flag_end_of_recording(const VexoSrv::Context& shutdown_context);
    void log_stop_flags_lost(const std::vector<std::string>& symbols);
    // When the shutdown's wait for a reader ends, for all its statements
    // together; the wait starts at the first call, once the workers have
    // stopped.
    std::chrono::steady_clock::time_point shutdown_lock_deadline();

    // Commit tick: one transaction on `database`, committed every
    // commitInterval. A failed COMMIT is reported (write_failures) and
    // retried on the same transaction within a second; no BEGIN runs while
    // one is open. While our own copy's reader holds the file the COMMIT
    // is not tried, and neither it nor a refused BEGIN is reported. The
    // next interval begins with the next unit of writes
    // (BEGIN IMMEDIATE) once the write gap after the COMMIT has passed, so
    // that another connection's writer gets its turn between the two, and a
    // backup copies meanwhile; COMMIT holds recording_mutex, so no unit of
    // writes is split by a commit. While recording is paused for a copy
    // that fell behind, the gap is longer and the COMMITs more frequent
    // (paused_gap_ms), and the first tick of each pause logs
    // MSG_RECORDING_PAUSED.
    void start_commit_tick() EXCLUDES(recording_mutex, commit_mutex);
    void on_commit_tick(const boost::system::error_code& error);
    void arm_commit_timer(int64_t delay_ms);
    // Reads commitInterval (a host call: no lock may be held) and keeps it
    // when valid; the interval in force, 0 when there is none.
    int64_t refresh_commit_interval() EXCLUDES(commit_mutex);
    // Keeps `setting` as the commitInterval in force when it is a valid
    // interval; logs a refused one once while it lasts. False when refused.
    bool accept_commit_interval(const VexoSrv::Value& setting) EXCLUDES(commit_mutex);
    // Commits the open interval, retrying a busy database a few times; true
    // when nothing is left uncommitted. Takes recording_mutex, then commit_mutex.
    bool commit_open_interval() EXCLUDES(recording_mutex, commit_mutex);
    bool commit_locked() REQUIRES(recording_mutex, commit_mutex);
    CommitOutcome commit_interval_locked() REQUIRES(recording_mutex, commit_mutex);
    // At shutdown: commits the open interval and ends it; when it could not
    // be committed, logs how many readings it held (MSG_READINGS_LOST), with
    // those the outage lost before (past the held bound, rolled back) that
    // no MSG_COMMIT_RECOVERED will name.
    void commit_last_interval() EXCLUDES(recording_mutex, commit_mutex);
    // Begins the next interval unless a transaction is open; an interval
    // that SQLite rolled back by itself is reported first, with its readings.
    void begin_interval_locked() REQUIRES(recording_mutex, commit_mutex);
    // How long the write gap after a COMMIT lasts: longer while recording is
    // paused for a copy.
    int64_t write_gap_after_commit() const REQUIRES(commit_mutex);
    // Whether the running copy fell behind: more than twice `threshold`
    // rows of the backup symbol recorded since it began.
    bool copy_fell_behind(int32_t threshold) const
    {
        return backup_in_progress.load() &&
               records_since_backup.load() - static_cast<int64_t>(records_at_copy_start.load()) >
                   2 * static_cast<int64_t>(threshold);
    }
    // Whether recording is paused for the running copy: it fell behind and
    // still takes its steps in the turns the pause lengthens.
    bool recording_paused() const
    {
        return pause_requested.load() && backup_in_progress.load() && copy_takes_turns();
    }
    // Whether the running copy (if any) may step through `database`, in its
    // turns between our write transactions: through its own reader it holds
    // the file and takes none, so no pause helps it.
    bool copy_takes_turns() const
    {
        const Database::BackupPhase phase = database.backup_phase();
        return phase != Database::BackupPhase::ReadsAlone && phase != Database::BackupPhase::HoldsFile;
    }
    // Begins the interval's transaction for a unit of writes that found none
    // open, when a commit interval is in force, during a pause for a copy
    // too; true when it is open. Called by the unit, which holds
    // recording_mutex (the analysis cannot follow the call through
    // UnitState).
    bool begin_interval_for_unit() NO_THREAD_SAFETY_ANALYSIS EXCLUDES(commit_mutex);
    // Whether the write path should leave its work for the shutdown: the
    // workers stop, and the shutdown is not recording what they left.
    bool stopping() const { return threading.stopped() && !recording_left_readings.load(); }
    // Whether the write gap after the last COMMIT lasts: the store loops
    // hold their readings. Never once the workers stop.
    bool in_write_gap() const;
    // Backups: one copy of the database at a time into the working
    // directory, then pruning of our own oldest backups beyond the
    // maxBackups accepted at that moment (accepted_max_backups).
    void backup();
    // Copies the database into `name` through its temporary name; on success
    // prunes to accepted_max_backups (at the stop for stop_pruning_time at
    // most), on failure logs the SQLite code and removes what was written;
    // gives way to a stop without a log. Resets records_since_backup either
    // way.
    bool copy_backup(const std::string& name);
    // Between two steps of a copy: waits until our connection holds no write
    // transaction (the write gap after a COMMIT, or a quiet interval), or
    // the workers stop. Without a commit interval the units commit one by
    // one and the copy steps between them after the wrapper's fixed pause.
    void wait_for_copy_turn() EXCLUDES(commit_mutex);
    // While a copy runs the ticks append: a ring that grows past its
    // maxEntries is noted, to be trimmed once the copy ends. Called by the
    // tick's unit.
    void note_ring_grown(const HistorizeSymbolData& data) EXCLUDES(grown_rings_mutex);
    // Trims the rings noted while copies ran to the maxEntries in force, in
    // slices of one unit each, so that no switch-off, removal, rename or
    // shutdown after a copy leaves a ring past its bound for good; those a
    // lock refuses, or that a new copy holds open again, stay noted for its
    // end or the shutdown.
    void trim_rings_grown_during_copy() EXCLUDES(store_mutex, recording_mutex, grown_rings_mutex);
    // One noted ring; false when a lock refused a slice (the slices before
    // it stay, the rest waits with the ring noted).
    bool trim_grown_ring(int32_t symbol_id, int32_t noted_max_entries,
                         std::shared_ptr<ExecuteQueriesEachTick>& queries) EXCLUDES(store_mutex, recording_mutex);
    // Removes the temporaries of copies cut off by a kill, never one whose
    // lock another extension holds while it writes it; start-up only.
    void remove_backup_leftovers();
    // Prunes to max_backups the backups of this domain and those copied
    // before backups were marked; another domain's are never touched. Each
    // removal begins only when `may_remove` (if given) says so; the first it
    // refuses ends the pruning.
    VexoSrv::ResultPair delete_backups(int max_backups, const std::function<bool()>& may_remove = {});

    // Loop and symbol records.
    // False, with nothing written, when another connection's lock refused it.
    bool symboldata_add_update_entry(const std::string& symbol) EXCLUDES(recording_mutex);
    std::string get_domain(const std::string& symbol);
    static std::string unique_timer_name(const std::string& domain, int64_t interval);
    void log_start_and_finish_recording(const char* message, const std::string& symbol, int64_t interval,
                                        int32_t max_entries);

    // Recording one value with its aggregates and its ring of entries; the
    // result is an ErrorValue (0 success). A value tree or record row that
    // cannot be written ends the call with DATABASE before the count moves,
    // and the trees no record refers to are removed again (TickTrees). On
    // the ring path a record is moved to its new tree before its old tree is
    // deleted. The symbol's windows go through the whole tick here (one
    // TickWindows): the due codes, the fold, the aggregate rows and, last,
    // the count of the tick, whatever became of the rows. With
    // InWriteGap::Hold (a store loop's reading) nothing is written while the
    // write gap lasts: reading_not_written.
    int32_t recording(const std::shared_ptr<ExecuteQueriesEachTick>& queries, HistorizeSymbolData& data,
                      VexoSrv::Command& command, RecordData& record_data, VexoSrv::Timestamp timestamp,
                      InWriteGap in_gap = InWriteGap::Write) REQUIRES_SHARED(store_mutex) EXCLUDES(recording_mutex);
    // The rows of one tick of a symbol, in the unit recording() opened.
    int32_t write_tick(WriteUnit& unit, ExecuteQueriesEachTick& statements, HistorizeSymbolData& data,
                       VexoSrv::Command& command, TickWindows& windows, int64_t tick_ms) REQUIRES_SHARED(store_mutex)
        REQUIRES(recording_mutex);
    class TickTrees;
    // Reads the symbol id and the stored count into the symbol's record when
    // symboldata changed since it last did (symboldata_generation). False
    // when another connection's lock refused those reads: the record is left
    // as it was and the reading waits.
    [[nodiscard]] bool refresh_symbol_record(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements);
    // Every write of symboldata other than a tick's own count moves calls it.
    void note_symboldata_change();
    // The count that decides between appending and overwriting.
    int32_t stored_count(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements);
    // After an append while a copy runs: notes the ring for the copy's end
    // when the stored count is past maxEntries or unknown.
    void note_if_past_bound(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements);
    // Adds one to the symbol's stored count; false (logged once) when that failed.
    bool count_added_record(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements, const char* log_domain)
        REQUIRES(recording_mutex);
    int32_t add_record(ExecuteQueriesEachTick& statements, int64_t value_id, HistorizeSymbolData& data,
                       int64_t time_ms, uint32_t filter) REQUIRES(recording_mutex);
    int32_t add_min_max_avg(TickWindows& windows, HistorizeSymbolData& data, ExecuteQueriesEachTick& statements,
                            Filter code, int64_t tick_ms) REQUIRES(recording_mutex);
    // Deletes the `count` oldest records of the archive with their value
    // trees; how many it found. The count in symboldata is the caller's.
    int32_t delete_oldest_entries(int32_t count, HistorizeSymbolData& data,
                                  ExecuteQueriesEachTick& queries, uint64_t archive) REQUIRES(recording_mutex);
    // Writes the records the archive holds, aggregates included, as its count.
    void write_series_count(HistorizeSymbolData& data, ExecuteQueriesEachTick& queries, uint64_t archive)
        REQUIRES(recording_mutex);
    // Trims the symbol's ring to its maxEntries in slices (trim_slice), the
    // loops writing between two; prepares `queries` when there is something
    // to trim and they are not prepared yet. Waits for another connection's
    // lock up to lock_conflict_bound_ms, then throws LockConflictException
    // with nothing trimmed; a lock that outlasts the wait after some slices
    // leaves the rest to the ring's own trim (trim_to_max_entries). Holds
    // store_mutex shared for each slice only.
    int32_t max_entries_changed_cleanup_database(std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                                 HistorizeSymbolData data) EXCLUDES(store_mutex, recording_mutex);
    // Where a trim in slices stands: the records beyond max_entries left to
    // delete (-1 until its first slice counted them), and what the trim
    // answers (the records the ring held less than max_entries, 0 or less,
    // or 0 after a trim).
    struct TrimProgress {
        int32_t beyond = -1;
        int32_t result = 0;
        int32_t last_taken = 0;  // records the last slice deleted
    };
    // One slice of the trim of the series of `data` (its symbol id and
    // archive) to its max_entries, aggregates included, in the caller's
    // unit: at most deletion_slice_rows of the oldest records, the count in
    // symboldata kept true. True once the series holds max_entries or fewer,
    // or its row is gone or detached; a series renamed meanwhile is trimmed
    // under its new name.
    bool trim_slice(HistorizeSymbolData& data, std::shared_ptr<ExecuteQueriesEachTick>& queries,
                    TrimProgress& progress) REQUIRES(recording_mutex);
    // A trim left before its last slice: the loops read the counts its
    // slices moved. False, for the caller to answer.
    bool trim_given_up(const TrimProgress& progress);
    // After each slice of a deletion or a trim that deleted rows, no lock
    // held: the test hook (after_deletion_slice).
    void after_slice() const;
    void recording_log_error(HistorizeSymbolData& data, uint32_t extension_result, bool value_set);
    // The growth path: the raw record, then the due aggregates.
    int32_t append_records(const std::vector<Filter>& codes, HistorizeSymbolData& data,
                           ExecuteQueriesEachTick& statements, TickWindows& windows, int64_t tick_ms)
        REQUIRES(recording_mutex);
    // The ring path: each due code overwrites the symbol's oldest record.
    int32_t overwrite_oldest_records(const std::vector<Filter>& codes, HistorizeSymbolData& data,
                                     ExecuteQueriesEachTick& statements, TickWindows& windows, int64_t tick_ms)
        REQUIRES(recording_mutex);
    // Deletes the records of the symbol's archive beyond maxEntries, one
    // slice per tick: a ring far past its bound is trimmed over the ticks.
    void trim_to_max_entries(HistorizeSymbolData& data, ExecuteQueriesEachTick& statements)
        REQUIRES(recording_mutex);
    // Deletes those of the given value trees that no record of the symbol's
    // archive refers to: what a recording that failed half way wrote.
    void discard_unreferenced_trees(const std::vector<int64_t>& roots, const HistorizeSymbolData& data,
                                    ExecuteQueriesEachTick& statements) REQUIRES(recording_mutex);

    // Value trees and structures.
    // Row ids are carried in 64 bits throughout.
    int32_t insert_value(VexoSrv::Command& command, const std::string& name, int64_t& root_id,
                         ExecuteQueriesEachTick& queries, TickWindows& windows, uint32_t filter,
                         int32_t archive, uint8_t flag, int64_t parent_id, const std::string& path);
    int32_t insert_children(const VexoSrv::Value& value, const std::string& key, int64_t& root_id,
                            ExecuteQueriesEachTick& queries, TickWindows& windows, uint32_t filter,
                            int32_t archive, uint8_t flag, int64_t parent_id);
    // The symbol's root structure row for the archive it records into, by
    // the loop's prepared look-ups; false, with nothing written, when another
    // connection's lock refused it.
    bool structure_add_update_entry(VexoSrv::Command& command, HistorizeSymbolData& data,
                                    ExecuteQueriesEachTick& statements) EXCLUDES(recording_mutex);

    // Store loops, listeners and requests
    void set_backup_variables(const VexoSrv::Value& configuration);
    // Takes the configuration's maxBackups when it is one (see
    // max_backups_setting) and prunes the backups to it; logs it and
    // changes nothing otherwise.
    bool accept_max_backups(const VexoSrv::Value& configuration);
    // Arms the loop's next tick; `symbols` and `record_data` are moved into
    // the timer's callback (the caller must not use them afterwards).
    void start_interval_cmdgroup_loop(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                                      RecordData& record_data,
                                      const std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                      VexoSrv::Context context) EXCLUDES(parked_mutex);
    void on_store_tick(const boost::system::error_code& error, std::vector<HistorizeSymbolData>& symbols,
                       LoopData& loop, std::shared_ptr<ExecuteQueriesEachTick> queries, RecordData record_data,
                       VexoSrv::Context context);
    // Tells the slices of set-aside rows when a tick began past its due
    // time by more than its interval: the loops are at capacity.
    void note_if_behind(const LoopData& loop);
    // A tick that failed: the configuration is read again at the next tick,
    // and a failure other than another connection's lock since
    // `conflicts_before` is logged once per loop.
    void tick_failed(LoopData& loop, uint64_t conflicts_before);
    // The loop gives its name back; readings it holds go to the shutdown.
    void end_loop(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                  const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data)
        EXCLUDES(running_loops_mutex, parked_mutex);
    void update_historize_symbols(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                                  ExecuteQueriesEachTick& statements) REQUIRES_SHARED(store_mutex)
        EXCLUDES(pending_delete_mutex, recording_mutex, size_estimates_mutex);
    void add_update_historize_symbols_to_loop(std::vector<HistorizeSymbolData>& symbols,
                                              const VexoSrv::Value& historized_symbol_list, LoopData& loop,
                                              const VexoSrv::Value& server_symbols,
                                              ExecuteQueriesEachTick& statements);
    // A known symbol of the loop takes up the settings in force: its start
    // or end is named, and a ring whose bound was lowered is noted for a
    // trim (note_ring_grown).
    void take_up_settings(HistorizeSymbolData& known, const AcceptedEntry& in_force, const LoopData& loop)
        EXCLUDES(grown_rings_mutex);
    // Whether a new entry's addition has yet to be answered: no loop takes
    // it up before it is accepted.
    bool awaits_its_answer(const std::string& symbol) EXCLUDES(changes_mutex);
    void remove_deleted_historize_symbols_from_loop(std::vector<HistorizeSymbolData>& symbols,
                                                    const VexoSrv::Value& historized_symbol_list,
                                                    LoopData& loop, const VexoSrv::Value& server_symbols)
        EXCLUDES(size_estimates_mutex);
    LoopData adjust_loop_data_new_domain(const LoopData& loop, const std::string& new_domain);
    HistorizeSymbolData adjust_symbol_data_new_domain(const HistorizeSymbolData& data);
    void stop_recording_symbol(const LoopData& loop, const HistorizeSymbolData& data)
        EXCLUDES(recording_mutex, pending_delete_mutex, moved_mutex);
    // Queues the removal of an entry's rows (it left historizedSymbolList):
    // carried out once no lock is in the way; past lock_conflict_wait the
    // rows stay, MSG_DELETE_FAILED names the symbol, and an entry of that
    // name added again takes them up or the next start removes them. A name
    // renamed away has none: nothing is queued for it.
    void queue_removal(const std::string& symbol) EXCLUDES(pending_delete_mutex, running_loops_mutex, moved_mutex);
    // Carries the queued deletions and removals out at the next tick of a
    // loop, or on a worker of its own when no loop runs.
    void carry_out_deletions_soon() EXCLUDES(pending_delete_mutex, running_loops_mutex);
    // A loop's tick: one attempt at the queued deletions, no sooner than
    // deletion_retry allows after a lock refused the last one, and only
    // once lock_refuses_writes() says no lock is in the way.
    void delete_entries() EXCLUDES(store_mutex, pending_delete_mutex, recording_mutex);
    // A lock refused the queued removals: those whose wait is over give up,
    // named by MSG_DELETE_FAILED; their rows stay until the next start.
    void give_up_removals_past_their_wait() REQUIRES(pending_delete_mutex);
    // Whether another connection's lock refuses a unit of writes now;
    // asked with the store shared.
    bool lock_refuses_writes() EXCLUDES(store_mutex, recording_mutex);
    // One attempt at the queued deletions; false when a lock refused it
    // (removals past their wait are then given up and named). It detaches
    // the rows each takes (detached_rows.h), which costs no more than a
    // symbol's series and type tree, and leaves their deletion to the
    // slices of delete_detached_rows_soon.
    bool carry_out_deletions() REQUIRES(store_mutex, pending_delete_mutex) EXCLUDES(recording_mutex);
    // Deletes the detached rows on a worker, one slice at a time
    // (deletion_slice_rows records), each in its turn (slice_turns); a slice
    // a lock refuses, or the write gap holds, is tried again later. One walk
    // at a time, asked by a deletion and by the start that finds rows set
    // aside. The shutdown deletes none: they wait for the next start, which
    // deletes them while the loops record.
    void delete_detached_rows_soon();
    void delete_detached_rows_step() EXCLUDES(recording_mutex);
    void delete_detached_rows_after(int64_t delay_ms);
    // One slice; nothing when a lock refused it or the write gap holds it.
    struct DetachedSlice {
        SliceOutcome outcome;
        bool refused = false;
        bool held_for_gap = false;
    };
    DetachedSlice delete_one_detached_slice() EXCLUDES(recording_mutex);
    // At shutdown, once no worker runs: the queued deletions, within the
    // shutdown's wait; those a lock still refuses are named (MSG_DELETE_FAILED).
    void carry_out_deletions_at_shutdown() EXCLUDES(store_mutex, pending_delete_mutex, recording_mutex);
    // Whether a deletion carried out took the symbol's rows from before
    // `read_ms`: a reading held since then goes with them.
    bool deleted_by_request(const char* symbol, int64_t read_ms) EXCLUDES(pending_delete_mutex);
    void note_deletion_cutoff(int64_t cutoff_ms) REQUIRES(pending_delete_mutex);
    // Whether a deletion or removal waits to be carried out.
    bool deletions_pending() EXCLUDES(pending_delete_mutex);
    void delete_timer_from_list(const LoopData& loop) EXCLUDES(running_loops_mutex, pending_delete_mutex);
    void get_diagnostics(Database& db, VexoSrv::Context context, VexoSrv::Command* command)
        EXCLUDES(size_estimates_mutex);
    // The estimate follows the rows a rename moved, so that Diagnostics
    // names the new name from the rename's answer on.
    void rename_size_estimate(const std::string& old_name, const std::string& new_name)
        EXCLUDES(size_estimates_mutex);
    void delete_database_entries(VexoSrv::Context context, VexoSrv::Command* command,
                                 VexoSrv::IVexoSrvExtHost* host);

    // Deletions that DeleteDatabaseEntries accepted and no tick has carried
    // out yet (every named symbol, or everything, each with the time it was
    // asked for in milliseconds), and entries removed from the list whose
    // rows are still there (each with when the wait for a lock ends).
    struct PendingDelete {
        std::map<std::string, int64_t> symbols;
        bool all = false;
        int64_t all_requested_ms = 0;
        std::map<std::string, std::chrono::steady_clock::time_point> removals;
        bool empty() const { return !all && symbols.empty() && removals.empty(); }
    };

    // Admits the host's calls (requests, configuration notifications) until
    // shutdown closes it; close() waits for the calls already inside, so none
    // of them can meet a closed connection. Re-entrant: a handler that calls
    // the host, which notifies us again on the same thread, never blocks.
    class HostCallGate {
    public:
        explicit HostCallGate(const VexoChronovault& owner) : owner(owner) {}
        class Pass {
        public:
            explicit Pass(HostCallGate& gate) : gate(gate), admitted(gate.enter()) {}
            ~Pass() { if (admitted) --gate.in_flight; }
            Pass(const Pass&) = delete;
            Pass& operator=(const Pass&) = delete;
            explicit operator bool() const { return admitted; }
        private:
            HostCallGate& gate;
            bool admitted;
        };
        // Turns later calls back and returns once no call is inside any more.
        void close()
        {
            closed = true;
            while (in_flight.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        bool is_closed() const { return closed.load(); }
    private:
        // Sequentially consistent pair: either close() sees the call counted,
        // or the call sees the gate closed.
        bool enter()
        {
            ++in_flight;
            if (!closed.load() && !owner.threading.stopped()) return true;
            --in_flight;
            return false;
        }
        // Shutdown stops the workers first: from then on no call is admitted.
        const VexoChronovault& owner;
        std::atomic<int32_t> in_flight{0};
        std::atomic<bool> closed{false};
    };

    // Steps of the configuration listeners and the store loops.
    // Trims the symbol's ring to its maxEntries when `trim` (the caller then
    // holds store_mutex exclusively, which the analysis cannot tell from a
    // flag) and starts its loop unless it runs.
    // Starts the symbol's loop unless it runs (which then takes the symbol
    // up at its next refresh).
    VexoSrv::ResultPair start_symbol(HistorizeSymbolData data, LoopData loop) REQUIRES_SHARED(store_mutex)
        EXCLUDES(recording_mutex, running_loops_mutex);
    VexoSrv::ResultPair rename_symbol(const VexoSrv::Context& call_context, const std::string& old_name,
                                      const std::string& new_name) EXCLUDES(store_mutex, recording_mutex);
    // Steps of on_change for an entry of historizedSymbolList: reads and
    // checks the entry, registers it and starts its loop (or leaves it to
    // the running one); registering writes its symboldata row, reads its
    // record and trims its ring to maxEntries, each within the lock's wait.
    VexoSrv::ResultPair change_entry(const VexoSrv::Context& call_context, const std::string& symbol)
        EXCLUDES(store_mutex, recording_mutex);
    HistorizeSymbolData register_entry(const std::string& symbol, const VexoSrv::Value& list)
        EXCLUDES(store_mutex, recording_mutex);
    // The rows' move of rename_symbol; `data` is the new name's record once
    // moved. It waits for the readings held of the two names (the loops
    // write them at their next tick meanwhile, held_writes_awaited) and for a
    // change of the old entry under way, and for another connection's lock
    // up to lock_conflict_wait: Locked when that lock is why nothing moved.
    // Unmoved when the extension stops meanwhile, or its own work on the
    // two names outlasts twice that wait.
    enum class RowsMove { Moved, NameTaken, Locked, Unmoved };
    RowsMove move_rows_to_new_name(const std::string& old_name, const std::string& new_name,
                                   const VexoSrv::Value& list, HistorizeSymbolData& data)
        EXCLUDES(store_mutex, recording_mutex);
    // One attempt at the move; Waiting while the extension's own work on
    // the two names goes on, Locked when another connection's lock refused it.
    enum class MoveAttempt { Done, NameTaken, Waiting, Locked };
    MoveAttempt try_move_rows(const std::string& old_name, const std::string& new_name, const VexoSrv::Value& list,
                              HistorizeSymbolData& data) EXCLUDES(store_mutex, recording_mutex);
    void start_loop_of_domain(const HistorizeSymbolData& data, const LoopData& loop, const std::string& loop_domain)
        EXCLUDES(running_loops_mutex);
    void record_tick(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                     const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data,
                     VexoSrv::Context& loop_context) REQUIRES_SHARED(store_mutex);
    // Writes what the loop holds, readings handed to it included, in read
    // order; alone, it is a tick between two reads. False when some stay
    // held (a lock, the write gap, a deletion waiting): nothing newer may be
    // written then.
    bool record_held_tick(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                          const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data)
        REQUIRES_SHARED(store_mutex);
    enum class AnswerOutcome {
        Recorded,  // written, or nothing to write (a read error already recorded)
        Held,      // not written at all: a lock refused it, the write gap lasts, or the extension stops
    };
    AnswerOutcome process_answer(HistorizeSymbolData& data, VexoSrv::Command& answer,
                                 const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data,
                                 VexoSrv::Timestamp read_time, bool read_while_recording = false)
        REQUIRES_SHARED(store_mutex) EXCLUDES(recording_mutex);
    // Before an answer is recorded: its symbol's row again after a
    // deletion, its current series, and the tree of that series when the
    // symbol is new to the loop, its type changed or its rows went. False
    // when a lock refused it (the answer is held).
    bool take_up_series(HistorizeSymbolData& data, VexoSrv::Command& answer, ExecuteQueriesEachTick& statements)
        REQUIRES_SHARED(store_mutex) EXCLUDES(recording_mutex);
    // Keeps a tick's answers not yet recorded for a later tick, within
    // held_readings_bound; beyond it they are counted as lost.
    void hold_tick(LoopData& loop, HeldTick tick) EXCLUDES(held_by_symbol_mutex);
    // Counts the answers of `tick` not recorded yet into held_by_symbol,
    // as held (+1) or no longer held (-1).
    void count_held(const HeldTick& tick, int64_t step) EXCLUDES(held_by_symbol_mutex);
    void count_held_locked(const std::string& symbol, int64_t step) REQUIRES(held_by_symbol_mutex);
    // A loop that ends gives up the readings it holds, uncounted; how many.
    int64_t forget_held(HeldReadings& held) EXCLUDES(held_by_symbol_mutex);
    // Whether a loop holds readings of either symbol, or readings wait to
    // be handed to one.
    bool readings_held_of(const std::string& one, const std::string& other) EXCLUDES(held_by_symbol_mutex);
    // A symbol leaves the loop for another (a new interval or domain): the
    // readings the loop holds of it wait for the new loop, which records
    // them first (adopt_moved_readings).
    // A renamed symbol's readings go on under the name it has now. Those
    // read while the symbol was off are dropped here: the new loop's record
    // of it knows nothing of the state they were read in.
    void hand_over_held(LoopData& loop, const HistorizeSymbolData& data, const std::string& to)
        EXCLUDES(moved_mutex);
    void hand_over(const std::string& to, std::deque<HeldTick> ticks) EXCLUDES(moved_mutex);
    // A rename moves the old name's rows before the host renames the entry:
    // until the old name's loop drops it, what that loop reads of it belongs
    // to the new name's series and goes to the new name's loop.
    void note_renamed_away(const std::string& old_name, const std::string& new_name) EXCLUDES(moved_mutex);
    std::optional<std::string> renamed_to(const std::string& symbol) EXCLUDES(moved_mutex);
    // Whether a rename onto the symbol waits for the host to rename the entry.
    bool renamed_onto(const std::string& symbol) EXCLUDES(moved_mutex);
    // The host has renamed the entry: the new name waits no longer.
    void note_host_renamed(const std::string& old_name, const std::string& new_name) EXCLUDES(moved_mutex);
    void forget_renamed_away(const std::string& symbol) EXCLUDES(moved_mutex);
    // The name renamed onto was removed: what its old names' loops read
    // from now on is theirs, not the removed entry's.
    void forget_renamed_onto(const std::string& symbol) EXCLUDES(moved_mutex);
    void adopt_moved_readings(const std::vector<HistorizeSymbolData>& symbols, LoopData& loop) EXCLUDES(moved_mutex);
    // The readings handed over for a removed symbol go with its rows.
    void drop_moved_readings(const std::string& symbol) EXCLUDES(moved_mutex);
    // Records the loop's held readings in order; false when a lock still
    // refuses them (the rest stays held).
    bool record_held(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                     const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data)
        REQUIRES_SHARED(store_mutex) EXCLUDES(recording_mutex, commit_mutex);
    // Reads the symbol's structure type through the loop's statements.
    void update_size_estimate(const std::string& symbol, int32_t max_entries, ExecuteQueriesEachTick& statements)
        EXCLUDES(size_estimates_mutex);
    bool has_size_estimate(const std::string& symbol) EXCLUDES(size_estimates_mutex);
    void queue_delete(const std::string& symbol) EXCLUDES(pending_delete_mutex, running_loops_mutex);
    // A change of the symbol's entry is under way (on_change): counted up
    // as it begins and down as it has its answer.
    bool change_under_way(const std::string& symbol) EXCLUDES(changes_mutex);
    void note_change_under_way(const std::string& symbol, int step) EXCLUDES(changes_mutex);
    // After a deletion took the backup symbol's row: its id is looked up
    // again once the symbol has re-registered its series, from one read of
    // the configuration per deletion.
    void choose_backup_symbol_again();
    bool is_backup_symbol(const std::string& symbol) EXCLUDES(backup_symbol_mutex);
    // The deletion about to be carried out takes the backup symbol's row:
    // its id goes, so that no series that takes the id up later counts
    // towards a copy.
    void forget_backup_symbol_id_if_deleted(const PendingDelete& deletion) EXCLUDES(backup_symbol_mutex);

    // ---- Members, grouped by what guards them.
    //
    // Lock order: store_mutex, pending_delete_mutex, recording_mutex,
    // commit_mutex (a tick carrying a deletion out holds the first three);
    // running_loops_mutex, size_estimates_mutex, moved_mutex,
    // grown_rings_mutex, changes_mutex, backup_symbol_mutex and slice_turns' are taken alone, for one access each, so they come last;
    // held_by_symbol_mutex is taken alone or inside moved_mutex, last of all. The guards, the order and what each
    // function holds or takes are declared (lock_annotations.h) and checked
    // by Clang when the core is compiled.
    // Host calls: a tick reads the configuration and executes its command
    // group holding store_mutex shared; a listener that renames a symbol
    // holds it exclusively for one attempt at a time (never across its wait
    // for another connection's lock), which is why a rename waits for
    // running reads; the server listener holds it exclusively from its read
    // of a symbol whose schema changed to the archive that follows, one
    // attempt at a time too, so that no tick's reading crosses the close;
    // one that only adds or updates a
    // symbol, or trims the ring of one whose maxEntries shrank (one slice at
    // a time), holds it shared. A deletion holds it exclusively only to
    // detach the rows it takes; their slices take recording_mutex alone.
    // Under recording_mutex and commit_mutex the host is called for log
    // messages only.

    // Constant from construction.
    VexoSrv::Threading threading;       // internally synchronised
    VexoSrv::IVexoSrvExtHost* host;     // not owned
    HostCallGate host_calls{*this};     // internally synchronised

    // One process at a time writes the database file: held from init, before
    // the file is opened, until on_shutdown has closed both connections (or
    // a failed init has); declared before them so that it outlives them.
    // Touched by init and on_shutdown only, on host threads.
    VexoSrv::File::FileLock database_lock;
    // How long init waits for database_lock; constant after construction,
    // shortened by tests only.
    std::chrono::milliseconds database_lock_wait{database_file_wait_ms};
    // How long a lock conflict may refuse writes before it is named, and how
    // long a change the host asked for, or a request's read, waits for one;
    // constant after construction, shortened by tests only (before init).
    std::chrono::milliseconds lock_conflict_wait{lock_conflict_bound_ms};
    // How many readings the loops may hold in all; constant after
    // construction, lowered by tests only (before init).
    int64_t held_readings_limit = held_readings_bound;
    // How long the pruning after a copy begins removals at the stop;
    // constant after construction, shortened by tests only.
    std::chrono::milliseconds stop_pruning_time{stop_pruning_ms};
    // How many records one slice of a deletion or a trim deletes, and what
    // runs after each slice that deleted rows, with no lock held (empty:
    // nothing); constant after construction, set by tests only (before init).
    int32_t deletion_slice_rows = deletion_slice_bound;
    std::function<void()> after_deletion_slice;
    // The clock a loop's read is dated by (empty: the wall clock); set by
    // tests only (before init).
    std::function<VexoSrv::Timestamp()> read_clock;
    // When the shutdown's wait for a reader ends; set once the workers have
    // stopped. Touched by on_shutdown and the destructor only.
    std::optional<std::chrono::steady_clock::time_point> shutdown_wait_end;
    // Readings the ended loops held that the shutdown could not record;
    // touched by on_shutdown and the destructor only, once no worker runs.
    int64_t shutdown_held_readings = 0;
    // Set once the workers stopped and what they left was recorded or
    // counted: the destructor after on_shutdown does none of it again.
    bool stopped_and_committed = false;
    // Rows set aside that the start found: handed to the slices once the
    // connection is shared. Touched by init only, before the workers use it.
    bool rows_set_aside_at_start = false;

    // Open from init to on_shutdown; serialized mode, shared by every thread.
    // Their statements are serialised by SQLite; which statements may run
    // together is decided by the mutexes below.
    Database database;
    Database second_database;
    ServerListener server_listener;     // holds recording_mutex for its writes

    // Constant after init().
    VexoSrv::Context context;
    std::string domain;

    // Lock-free state shared with the workers: backups (see backup() and
    // recording()), the generations loops compare with their own copies.
    std::atomic<bool> backup_in_progress{false};
    std::atomic<bool> backup_delete_failure_logged{false};
    std::atomic<int32_t> records_since_backup{0};
    // records_since_backup as the running copy began: what was recorded
    // before it (while the copy before it pruned, say) is no lag of its own.
    std::atomic<int32_t> records_at_copy_start{0};
    std::atomic<int32_t> backup_threshold{0};
    std::atomic<int32_t> backup_symbol_id{0};
    std::atomic<bool> pause_requested{false};
    // Set by the commit tick once it has logged the pause of the running
    // copy, cleared at its first tick without one: one MSG_RECORDING_PAUSED
    // per pause, however many ticks it lasts.
    std::atomic<bool> pause_logged{false};
    std::atomic<int32_t> delete_generation{0};
    std::atomic<int32_t> config_generation{0};
    // A notification changed an entry of historizedSymbolList: the next loop
    // refresh chooses the backup symbol again from the whole list it reads.
    // Set again when a lock refuses that choice; the loop whose refresh it
    // refused then refreshes again at its next tick.
    std::atomic<bool> backup_choice_stale{false};
    // Spacing of the attempts at the queued deletions (pending_deletes)
    // while another connection's lock refuses them.
    RefusedRetry deletion_retry;
    // The maxBackups last accepted, which every pruning reads when it prunes;
    // -1 (every backup kept) until one is: a refused value prunes nothing.
    std::atomic<int32_t> accepted_max_backups{-1};
    // Moves whenever symboldata is written other than by a tick's own count
    // moves (a symbol added, renamed, deleted or re-archived, the tables
    // emptied, a ring trimmed from outside): each loop then reads its
    // symbols' ids and counts again instead of looking them up per value.
    std::atomic<int32_t> symboldata_generation{0};
    // Renames and new types' archives waiting for the readings held of their
    // symbols: while not 0 the loops write what they hold at their next
    // tick, in the write gap after a COMMIT too.
    std::atomic<int32_t> held_writes_awaited{0};
    // Readings the loops hold in memory, in all (held_readings_bound),
    // handed-over ones included; by symbol in held_by_symbol.
    std::atomic<int64_t> held_readings{0};
    // Numbers each change of an entry as it reads the entry (AcceptedCounts).
    std::atomic<uint64_t> change_sequence{0};
    // Readings handed over and not adopted yet (each loop looks at
    // moved_mutex only when not 0), and the newest cut-off of the deletions
    // carried out (a held reading read before it is looked up under
    // pending_delete_mutex).
    std::atomic<int64_t> moved_readings_count{0};
    std::atomic<int64_t> newest_deletion_cutoff_ms{0};
    // When the write gap after the last COMMIT (write_gap_after_commit())
    // ends, in steady_now_ms(); written by the commit tick, read by the
    // loops' units that find no transaction open.
    std::atomic<int64_t> write_gap_end_ms{0};
    // Set while the shutdown records what the ended loops held.
    std::atomic<bool> recording_left_readings{false};

    // Ticks hold it shared while they refresh their symbols and record; the
    // host-side writes that remove, rename or re-archive a symbol's rows hold
    // it exclusively, so that no tick records under a symbol id that is going
    // away. Writers are preferred, so a busy set of loops cannot starve them.
    SharedMutex store_mutex ACQUIRED_BEFORE(pending_delete_mutex);

    // Held by every unit of writes (WriteUnit: one symbol's rows of a tick,
    // one change the host asked for) and by the commit tick around COMMIT and
    // BEGIN, so a commit never falls inside a unit.
    Mutex recording_mutex ACQUIRED_BEFORE(commit_mutex);

    // Guarded by commit_mutex: the transaction the commit tick keeps open
    // between two commits, and the last accepted commitInterval.
    Mutex commit_mutex;
    std::unique_ptr<Transaction> commit_transaction GUARDED_BY(commit_mutex) PT_GUARDED_BY(commit_mutex);
    int64_t commit_interval_ms GUARDED_BY(commit_mutex) = 0;
    bool commit_interval_refused GUARDED_BY(commit_mutex) = false;
    // database.fault_count() when the open interval began, or after its last
    // refused COMMIT.
    uint64_t interval_faults_at_begin GUARDED_BY(commit_mutex) = 0;
    // Shared by the units: a unit's transaction held open by a reader, and
    // the readings not committed yet. Guarded by recording_mutex, which each
    // WriteUnit takes before it touches them (the analysis cannot follow a
    // reference handed to the unit, so the guard is not declared).
    UnitState units;
    // Failed writes and their end, logged once per outage; internally
    // synchronised, taken after every mutex above.
    WriteFailures write_failures{domain};

    // Guarded by pending_delete_mutex: deletions no tick has carried out yet.
    Mutex pending_delete_mutex ACQUIRED_BEFORE(recording_mutex);
    PendingDelete pending_deletes GUARDED_BY(pending_delete_mutex);
    // The deletions carried out: by symbol (and for everything) the time
    // they were asked for, in milliseconds.
    std::map<std::string, int64_t> deletion_cutoffs GUARDED_BY(pending_delete_mutex);
    int64_t all_deleted_before_ms GUARDED_BY(pending_delete_mutex) = 0;
    // The walk of delete_detached_rows_soon: set while one runs (or is
    // posted), and when rows were detached since its last slice began.
    std::atomic<bool> detached_rows_running{false};
    std::atomic<bool> detached_rows_added{false};
    // A failure of a slice, other than a lock, is logged once until a slice
    // succeeds again.
    std::atomic<bool> detached_failure_logged{false};
    // The turns of the slices (deletions' and trims') and of the loops'
    // ticks; internally synchronised, taken alone.
    SliceTurns slice_turns;

    // Guarded by moved_mutex: readings handed over by a loop a symbol left,
    // by symbol, oldest first.
    Mutex moved_mutex ACQUIRED_AFTER(commit_mutex);
    std::map<std::string, std::deque<HeldTick>> moved_readings GUARDED_BY(moved_mutex);
    // Names renamed away whose loop has not dropped them yet, with the name
    // each has now (note_renamed_away); renamed_away_count lets the loops
    // skip the look-up while there is none.
    struct RenamedAway {
        std::string to;
        // The host has renamed the entry (on_rename): the new name is an
        // entry of the list, no longer a loop's symbol waiting for it.
        bool host_renamed = false;
    };
    std::map<std::string, RenamedAway> renamed_away GUARDED_BY(moved_mutex);
    std::atomic<int64_t> renamed_away_count{0};

    // Guarded by held_by_symbol_mutex: how many readings of each symbol
    // the loops hold (a loop's held ticks, readings handed over and not
    // recorded yet), symbols with none left out; a rename waits for those
    // of its two names only. Counted up only with store_mutex held, shared
    // by a tick (hold_tick, hand_over) or exclusively by a rename (its
    // note_renamed_away), so a rename that holds store_mutex exclusively
    // and finds none of its names here finds none appear; counted down
    // wherever a reading is recorded, dropped or given up.
    Mutex held_by_symbol_mutex ACQUIRED_AFTER(moved_mutex);
    std::map<std::string, int64_t> held_by_symbol GUARDED_BY(held_by_symbol_mutex);

    // Guarded by grown_rings_mutex: the series whose rings grew past their
    // maxEntries while a copy ran (symboldata row id, the maxEntries the
    // loop recorded with), until trim_rings_grown_during_copy trims them.
    Mutex grown_rings_mutex ACQUIRED_AFTER(commit_mutex);
    std::map<int32_t, int32_t> grown_rings GUARDED_BY(grown_rings_mutex);

    // Guarded by parked_mutex: loops that ended with readings held, each a
    // call that records them and answers how many it could not.
    Mutex parked_mutex ACQUIRED_AFTER(commit_mutex);
    std::vector<std::function<int64_t()>> parked_loops GUARDED_BY(parked_mutex);

    // Guarded by changes_mutex: entries a change (on_change) is under way
    // for, with how many; a rename of one waits until they have their answer.
    Mutex changes_mutex ACQUIRED_AFTER(commit_mutex);
    std::map<std::string, int> changes_under_way GUARDED_BY(changes_mutex);

    // Guarded by running_loops_mutex: names of the running store loops.
    Mutex running_loops_mutex ACQUIRED_AFTER(commit_mutex);
    std::set<std::string> running_loops GUARDED_BY(running_loops_mutex);

    // The counts of each symbol as last accepted, which the requests read in
    // place of refused ones; internally synchronised, taken alone.
    AcceptedCounts accepted_counts;

    // Guarded by size_estimates_mutex: estimated database bytes per symbol.
    Mutex size_estimates_mutex ACQUIRED_AFTER(commit_mutex);
    std::map<std::string, double> size_estimates GUARDED_BY(size_estimates_mutex);

    // Guarded by backup_symbol_mutex: the name of the symbol whose ring
    // decides when a copy is made (backup_symbol_id is its series).
    Mutex backup_symbol_mutex ACQUIRED_AFTER(commit_mutex);
    std::string backup_symbol_name GUARDED_BY(backup_symbol_mutex);
};

} // namespace VexoChronovault
