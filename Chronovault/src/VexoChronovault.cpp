// Construction, initialisation, error names and shutdown of the extension object.

#include "chronovault/VexoChronovault.h"

#include <array>
#include <utility>

#include "chronovault/host_config.h"
#include "helper/log.h"
#include "helper/transaction.h"
#include "historize/detached_rows.h"
#include "historize/historize_db.h"
#include "historize/historize_errors.h"
#include "historize/migrate_historize.h"
#include "historize/record_time_unit.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"

namespace VexoChronovault {

namespace {

// Names of the extension's error codes, indexed by code; 22 has none.
constexpr std::array<const char*, 25> error_names = {
    "SUCCESS",           "PARAMETER",        "EMPTY_SYMBOL",       "INSERT_FAILED",
    "MISSING_READVALUE", "MISSING_WRITEVALUE", "INVALID_WRITEVALUE", "UPDATE_FAILED",
    "NOCHART_LOGGED",    "NODATA_FOUND",     "INVALID_CMD",        "SYMBOL_NOT_FOUND",
    "DATABASE",          "INSUFFICIENT_ACCESS", "NO_CONFIGDATA",   "SYMBOL_NOT_MAPPED",
    "UNEXPECTED",        "AUTH_FAILED",      "INVALID_SYMBOL",     "SOURCE_ERROR",
    "INVALID_START_END", "UNABLE_TO_OPTIMIZE", "",                 "MISSING_HISTORIZE_SYMBOL",
    "INVALID_SUBSYMBOL",
};

// Listener settings: one {flags, paths} entry.
VexoSrv::Value listener_settings(int32_t flags, const char* path)
{
    VexoSrv::Value entry(VexoSrv::ValueType::Struct);
    entry.insert("flags", VexoSrv::Value(flags));
    VexoSrv::Value paths(VexoSrv::ValueType::Vector);
    paths.push_back(VexoSrv::Value(path));
    entry.insert("paths", paths);
    VexoSrv::Value settings(VexoSrv::ValueType::Vector);
    settings.push_back(entry);
    return settings;
}

// The writes of start-up and shutdown wait for other connections' locks like
// an ordinary writer, for a bounded time, for as long as the object lives.
// Only while no other thread uses the connection.
class LockWait {
public:
    // Each statement waits up to `milliseconds`.
    LockWait(Database& db, int milliseconds) : db(db) { db.set_lock_wait(milliseconds); }
    // Every statement waits until `deadline` at the latest.
    LockWait(Database& db, std::chrono::steady_clock::time_point deadline) : db(db)
    {
        db.set_lock_deadline(deadline);
    }
    ~LockWait() { db.set_lock_wait(0); }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

private:
    Database& db;
};

// How many names a log line lists before it only counts.
constexpr size_t names_listed = 5;

std::string first_names(const std::vector<std::string>& names)
{
    std::string listed;
    for (size_t i = 0; i < names.size() && i < names_listed; ++i) {
        listed += (i == 0 ? "" : ", ") + names[i];
    }
    if (names.size() > names_listed) {
        listed += ", ...";
    }
    return listed;
}

// Every handler of the own domain but before_delete, which is left to the
// accepting default (117); of the server domain only changes (16).
constexpr int32_t own_domain_listener_flags = VexoSrv::ConfigBeforeChange | VexoSrv::ConfigBeforeRename |
                                              VexoSrv::ConfigOnChange | VexoSrv::ConfigOnDelete |
                                              VexoSrv::ConfigOnRename;
constexpr int32_t server_domain_listener_flags = VexoSrv::ConfigOnChange;
static_assert(own_domain_listener_flags == 117 && server_domain_listener_flags == 16, "the listeners' flags");

} // namespace

VexoChronovault::VexoChronovault(VexoSrv::IVexoSrvExtHost* host, double /*version*/)
    : threading(worker_threads),
      host(host),
      server_listener(host, &database, &store_mutex, &recording_mutex, &write_failures, &units, &symboldata_generation,
                      &domain, [this](const std::string& symbol) { return readings_held_of(symbol, symbol); },
                      &held_writes_awaited)
{
    units.begin_interval = [this] { return begin_interval_for_unit(); };
    // A rename waiting for the readings held of its symbol has them written
    // at their loop's next tick, not after the gap: at thousands of symbols
    // a gap after every COMMIT would keep some of them held at every moment.
    units.write_gap = [this] { return held_writes_awaited.load() == 0 && in_write_gap(); };
}

VexoChronovault::~VexoChronovault()
{
    // The workers use every member below; they stop before any of them goes.
    try {
        stop_workers_and_commit();
    } catch (...) {
        // A destructor called by the host must not throw into it.
    }
}

std::string VexoChronovault::error_name(uint32_t code)
{
    return code < error_names.size() ? error_names[code] : "";
}

VexoSrv::String VexoChronovault::error_string(unsigned int code)
{
    return VexoSrv::String(error_name(code));
}

VexoSrv::ResultPair VexoChronovault::init(VexoSrv::Context init_context)
{
    try {
        context = init_context;
        domain = context.domain();

        backup_in_progress.store(false);
        records_since_backup.store(0);
        backup_threshold.store(0);
        pause_requested.store(false);
        pause_logged.store(false);
        delete_generation.store(0);
        backup_delete_failure_logged.store(false);
        config_generation.store(0);
        write_failures.set_conflict_bound(lock_conflict_wait);

        const VexoSrv::Value configuration = read_config(host, init_context, "");
        if (configuration.type() != VexoSrv::ValueType::Struct && !configuration.isset()) {
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
        }
        if (!open_and_prepare_database(init_context, configuration)) {
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE);
        }
        start_commit_tick();
        if (rows_set_aside_at_start) {
            // Before the loops start, which need not wait for them.
            delete_detached_rows_soon();
        }
        register_listeners(init_context);
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::SUCCESS);
    } catch (const std::exception& e) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DATABASE_OPEN", domain.c_str()) << e.what();
    } catch (...) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DATABASE_OPEN", domain.c_str()) << "unknown";
    }
    return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE);
}

bool VexoChronovault::open_and_prepare_database(const VexoSrv::Context& init_context,
                                               const VexoSrv::Value& configuration)
{
    // Restored before the commit tick and the loops share the connection.
    const LockWait lock_wait(database, startup_lock_wait_ms);
    try {
        // Before anything is written: a second process on the same file
        // would remove what this one records, or reuse its symbols' ids.
        database_lock = lock_database_file(init_context, configuration, database_lock_wait);
        open_database(database, init_context, configuration);
        open_database(second_database, init_context, configuration);
        if (!database.is_open() || !second_database.is_open()) {
            throw HistorizeException(::VexoChronovault::DATABASE);
        }
        set_sqlite_mode(database, init_context, configuration);
        set_page_cache(database, init_context, main_page_cache_kib);
        check_writable(database, init_context);
        initialize_queries(database, init_context);
        MigrateHistorize(database).migrate_database(init_context);
        drop_and_create_indexes(database, init_context);
        cleanup_database(configuration);
        remove_backup_leftovers();
        // A refused maxBackups is logged and prunes nothing.
        accept_max_backups(configuration);
        return true;
    } catch (const std::exception&) {
        // Opening, schema and migration failures have logged their own message.
    }
    // The extension does nothing further after a failed init; the files are
    // released so that an operator can repair or move them.
    database.close();
    second_database.close();
    release_database_lock();
    return false;
}

void VexoChronovault::release_database_lock()
{
    // A connection SQLite refused to close may still write: the lock then
    // stays until the object goes.
    if (!database.is_open() && !second_database.is_open()) {
        database_lock.release();
    }
}

void VexoChronovault::cleanup_database(const VexoSrv::Value& configuration)
{
    // A vacuum reopens the connection: an in-memory database would come back
    // empty, without the tables just created.
    const bool in_memory = configuration["inMemory"].get_bool();
    if (configuration["vacuumOnStartup"].get_bool() && !in_memory) {
        VexoSrv::Log(VexoSrv::Severity::Info, "MSG_VACUUM_START", domain.c_str());
        if (database.vacuum()) {
            VexoSrv::Log(VexoSrv::Severity::Info, "MSG_VACUUM_DONE", domain.c_str());
        } else {
            VexoSrv::Log(VexoSrv::Severity::Warning, "MSG_VACUUM_ERROR", domain.c_str());
        }
        if (!database.is_open()) {
            throw HistorizeException(::VexoChronovault::DATABASE);
        }
        // The reopened connection starts with SQLite's defaults.
        set_sqlite_mode(database, context, configuration);
        set_page_cache(database, context, main_page_cache_kib);
    }

    Transaction transaction(database);
    transaction.begin();
    delete_invalid_structure_entries(database);
    const VexoSrv::Value& symbols = configuration["historizedSymbolList"];
    // Rows set aside (a stop left them between two slices) are the slices'
    // own, whatever their number: they go while the loops record, each value
    // tree whole, which a removal by their name could not do once their type
    // tree went.
    std::vector<std::string> unconfigured;
    for (const std::string& symbol : query_symboldata_symbols(database)) {
        if (symbols.find(symbol) == nullptr && !is_detached_name(symbol)) {
            unconfigured.push_back(symbol);
        }
    }
    rows_set_aside_at_start = detached_rows_left(database);
    for (const std::string& symbol : unconfigured) {
        if (remove_symbol_from_db(database, symbol) != 0) {
            throw HistorizeException(::VexoChronovault::DATABASE);
        }
    }
    if (!transaction.commit().success()) {
        throw HistorizeException(::VexoChronovault::DATABASE);
    }
}

void VexoChronovault::register_listeners(VexoSrv::Context listener_context)
{
    host->register_listener(listener_context, static_cast<VexoSrv::IVexoSrvRequestListener*>(this));
    host->register_listener(listener_context, static_cast<VexoSrv::IVexoSrvShutdownListener*>(this));
    host->register_config_listener(listener_context, static_cast<VexoSrv::IVexoSrvConfigListener*>(this),
                                   listener_settings(own_domain_listener_flags, "*"));
    host->register_domain_config_listener(listener_context, server_domain, &server_listener,
                                   listener_settings(server_domain_listener_flags, "SYMBOLS::*"));
}

void VexoChronovault::stop_workers_and_commit()
{
    if (stopped_and_committed) {
        return;  // the destructor after on_shutdown: all done, all told
    }
    if (!threading.stopped()) {
        threading.stop(stop_timeout_ms, VexoSrv::InterruptMode::Join);
    }
    // Requests and notifications already inside finish before the
    // connections go; later ones are turned away.
    host_calls.close();
    stopped_and_committed = true;
    // The rows of the interval that was running are kept, waiting for a
    // lock another connection holds; the statements of the transaction go so
    // that the connection can close. A deletion answered before goes first:
    // the readings held from before its request go with its rows.
    const LockWait lock_wait(database, shutdown_lock_deadline());
    carry_out_deletions_at_shutdown();
    record_parked_loops();
    count_unadopted_readings();
    // A copy the stop cut short, or one that ended just before it, leaves
    // rings that grew while it ran: no loop overwrites them any more.
    recording_left_readings.store(true);
    trim_rings_grown_during_copy();
    recording_left_readings.store(false);
    // Rows set aside that the slices had not come to yet stay for the next
    // start (detached_rows.h): the stop commits the readings, not them.
    commit_last_interval();
}

void VexoChronovault::carry_out_deletions_at_shutdown()
{
    if (!database.is_open()) {
        return;
    }
    MutexLock store_lock(store_mutex);
    MutexLock lock(pending_delete_mutex);
    if (pending_deletes.empty()) {
        return;
    }
    // Removals wait as long as the shutdown does.
    for (auto& removal : pending_deletes.removals) {
        removal.second = std::chrono::steady_clock::time_point::max();
    }
    if (carry_out_deletions()) {
        return;
    }
    std::vector<std::string> names;
    if (pending_deletes.all) {
        names.emplace_back("*");
    }
    for (const auto& symbol : pending_deletes.symbols) {
        names.push_back(symbol.first);
    }
    for (const auto& removal : pending_deletes.removals) {
        names.push_back(removal.first);
    }
    // Removed entries' rows go at the next start; a DeleteDatabaseEntries
    // must be asked again.
    VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DELETE_FAILED", domain.c_str()) << first_names(names);
    pending_deletes = PendingDelete();
}

void VexoChronovault::record_parked_loops()
{
    std::vector<std::function<int64_t()>> parked;
    {
        MutexLock lock(parked_mutex);
        parked.swap(parked_loops);
    }
    if (parked.empty() || !database.is_open()) {
        return;
    }
    {
        // One transaction for them all, as the interval's: a commit each
        // would outlast the shutdown's wait.
        MutexLock lock_units(recording_mutex);
        MutexLock lock(commit_mutex);
        if (!database.in_transaction()) {
            if (!commit_transaction) {
                commit_transaction = std::make_unique<Transaction>(database, Transaction::Begin::Immediate);
            }
            interval_faults_at_begin = database.fault_count();
            if (!commit_transaction->begin().success()) {
                write_failures.failed("Unable to begin transaction.", database.last_failure());
            }
        }
    }
    recording_left_readings.store(true);
    for (const std::function<int64_t()>& record : parked) {
        shutdown_held_readings += record();
    }
    recording_left_readings.store(false);
}

void VexoChronovault::count_unadopted_readings()
{
    // Handed over by a loop a symbol left, to a loop that never ticked again.
    MutexLock lock(moved_mutex);
    const int64_t count = moved_readings_count.exchange(0);
    held_readings.fetch_sub(count);
    {
        MutexLock held_lock(held_by_symbol_mutex);
        for (const auto& [symbol, ticks] : moved_readings) {
            count_held_locked(symbol, -static_cast<int64_t>(ticks.size()));
        }
    }
    moved_readings.clear();
    shutdown_held_readings += count;
}

std::chrono::steady_clock::time_point VexoChronovault::shutdown_lock_deadline()
{
    if (!shutdown_wait_end) {
        shutdown_wait_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(shutdown_lock_wait_ms);
    }
    return *shutdown_wait_end;
}

VexoSrv::ErrorValue VexoChronovault::on_shutdown(VexoSrv::Context shutdown_context)
{
    bool flagged = false;
    try {
        if (host != nullptr) {
            host->unregister_listener(shutdown_context, &server_listener);
        }
        stop_workers_and_commit();
        flagged = flag_end_of_recording(shutdown_context);
        write_failures.closing();
    } catch (const std::exception& e) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_HISTORIZE_FAILED", domain.c_str())
            << e.what() << error_name(::VexoChronovault::DATABASE);
    } catch (...) {
    }
    // Never while a worker could still use them.
    if (threading.stopped()) {
        database.close();
        second_database.close();
        release_database_lock();
    }
    return flagged ? VexoSrv::ErrorValue::SUCCESS : VexoSrv::ErrorValue::DATABASE;
}

bool VexoChronovault::flag_end_of_recording(const VexoSrv::Context& shutdown_context)
{
    // After a failed init there is nothing to flag.
    if (!database.is_open()) {
        return true;
    }
    const VexoSrv::Value symbols = read_config(host, shutdown_context, "historizedSymbolList");
    if (!symbols.isset() || symbols.empty()) {
        return true;
    }
    std::vector<std::string> recording;
    for (auto entry = symbols.begin(); entry != symbols.end(); ++entry) {
        if ((*entry)["recordingEnabled"].get_bool()) {
            recording.push_back(entry.name());
        }
    }
    if (recording.empty()) {
        return true;
    }
    // One transaction for all flags, one sync at its COMMIT: a commit per
    // symbol would keep a host that bounds its extensions' shutdown waiting
    // for seconds. Each symbol runs under a savepoint of its own.
    const LockWait lock_wait(database, shutdown_lock_deadline());
    // The write lock is taken at BEGIN, where the wait applies: a deferred
    // transaction that had read first would be refused at once by a writer.
    Transaction transaction(database, Transaction::Begin::Immediate);
    const bool open_before = database.in_transaction();
    const uint64_t conflicts = Database::thread_lock_conflicts();
    const bool own = !open_before && transaction.begin().success();
    if (!open_before && !own && refused_since(conflicts)) {
        // Another connection's lock outlasted the wait: no flag can be set.
        log_stop_flags_lost(recording);
        return false;
    }
    FlagOutcome outcome = flag_newest_raw_values(database, recording, static_cast<int32_t>(STOP));
    for (const std::string& symbol : outcome.refused) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_HISTORIZE_FAILED", domain.c_str())
            << symbol << error_name(::VexoChronovault::DATABASE);
    }
    // The symbols' own failures are logged above; only the COMMIT is reported.
    if (outcome.lost.empty() && own &&
        commit_reporting(transaction, database, write_failures, database.fault_count()) !=
            CommitOutcome::Committed) {
        outcome.lost = std::move(outcome.flagged);
    }
    if (!outcome.lost.empty()) {
        log_stop_flags_lost(outcome.lost);
    }
    return outcome.lost.empty() && outcome.refused.empty();
}

void VexoChronovault::log_stop_flags_lost(const std::vector<std::string>& symbols)
{
    const SqliteFailure cause = database.last_failure();
    VexoSrv::Log(VexoSrv::Severity::Error, "MSG_STOP_FLAGS_LOST", domain.c_str())
        << static_cast<int64_t>(symbols.size()) << first_names(symbols) << cause.message << cause.code;
}

} // namespace VexoChronovault
