// The configuration listeners: the extension object on its own domain (the
// entries of historizedSymbolList start, move, rename and stop store loops)
// and ServerListener on the server domain (a changed symbol schema closes the
// symbol's archive).

#include "chronovault/VexoChronovault.h"

#include <functional>
#include <optional>
#include <utility>

#include "chronovault/host_config.h"
#include "chronovault/write_unit.h"
#include "helper/algorithm/string.h"
#include "helper/log.h"
#include "helper/statement_errors.h"
#include "helper/symbol_path.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"

namespace VexoChronovault {

namespace {

const std::string symbol_list_prefix = "historizedSymbolList::";

// The entry of historizedSymbolList that a configuration path lies in.
struct EntryPath {
    std::string symbol;
    bool deeper = false;  // the path names a key inside the entry
};

// The host notifies the path it changed, which may be a key inside an entry
// ("historizedSymbolList::S::recordingEnabled", which the extension writes
// itself): that is a change of entry S, never of a symbol "S::recordingEnabled".
// The entry's name may be empty: see names_empty_entry.
std::optional<EntryPath> path_in_list(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    if (!VexoSrv::Algorithm::starts_with(text, symbol_list_prefix)) {
        return std::nullopt;
    }
    const std::string rest = text.substr(symbol_list_prefix.size());
    const size_t separator = rest.find("::");
    return EntryPath{rest.substr(0, separator), separator != std::string::npos};
}

std::optional<EntryPath> entry_of(const char* path)
{
    std::optional<EntryPath> entry = path_in_list(path);
    if (entry && entry->symbol.empty()) {
        return std::nullopt;
    }
    return entry;
}

// A name that begins with the separator ("historizedSymbolList::::A", or
// "::deleted::R", the name the store gives rows it has set aside) is filed
// by the host under an entry named "": no symbol is read or recorded under
// that name, so such an entry is refused like one without a usable interval.
bool names_empty_entry(const char* path)
{
    const std::optional<EntryPath> entry = path_in_list(path);
    return entry && entry->symbol.empty();
}

void log_empty_symbol(const std::string& domain)
{
    VexoSrv::Log(VexoSrv::Severity::Error, "MSG_EMPTY_SYMBOL", domain.c_str());
}

bool starts_with(const char* path, const char* prefix)
{
    return path != nullptr && VexoSrv::Algorithm::starts_with(std::string(path), std::string(prefix));
}

void log_source_error(VexoSrv::Context& context, const std::string& symbol, VexoSrv::ErrorValue read)
{
    const char* reason = "UNEXPECTED";
    if (read == VexoSrv::ErrorValue::ENTRY_NOT_FOUND || read == VexoSrv::ErrorValue::INVALID_SYMBOL ||
        read == VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED) {
        reason = "SYMBOL_NOT_MAPPED";
    } else if (read == VexoSrv::ErrorValue::INSUFFICIENT_ACCESS) {
        reason = "INSUFFICIENT_ACCESS";
    }
    VexoSrv::Log(VexoSrv::Severity::Info, "MSG_SOURCE_ERROR", &context) << symbol << reason;
}

// Marks the entry's change as refused on every way out but the one that
// accepts it.
class RefusedChange {
public:
    RefusedChange(AcceptedCounts& accepted, const std::string& symbol) : accepted(accepted), symbol(symbol) {}
    ~RefusedChange()
    {
        if (!cancelled) {
            accepted.refuse(symbol);
        }
    }
    RefusedChange(const RefusedChange&) = delete;
    RefusedChange& operator=(const RefusedChange&) = delete;
    void cancel() { cancelled = true; }

private:
    AcceptedCounts& accepted;
    const std::string& symbol;
    bool cancelled = false;
};

// Calls `done` on every way out of the scope.
class AtScopeEnd {
public:
    explicit AtScopeEnd(std::function<void()> done) : done(std::move(done)) {}
    ~AtScopeEnd() { done(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    std::function<void()> done;
};

LoopData loop_settings(const VexoSrv::Value& enable_backup, int64_t interval, int32_t generation)
{
    LoopData loop;
    loop.interval = interval;
    loop.enable_backup = enable_backup.get_bool();
    loop.config_generation = generation;
    return loop;
}

} // namespace

VexoSrv::ResultPair VexoChronovault::before_change(VexoSrv::Context, const char* path, VexoSrv::Value&, const char*)
{
    const std::vector<std::string> names = VexoSrv::split_symbol_name_and_indices(path != nullptr ? path : "", false);
    if (!names.empty() && VexoSrv::get_blacklisted_symbols().count(names.back()) != 0) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::BLACKLISTED);
    }
    return {};
}

VexoSrv::ResultPair VexoChronovault::on_change(VexoSrv::Context call_context, const char* path, const char*)
{
    HostCallGate::Pass pass(host_calls);
    if (!pass) {
        return {};
    }
    try {
        if (starts_with(path, "enableBackup")) {
            ++config_generation;
        }
        if (starts_with(path, "maxBackups") && !accept_max_backups(read_config(host, call_context, ""))) {
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
        }
        // Answered as the other settings are; the commit tick reads the
        // value in force at its next commit.
        if (starts_with(path, "commitInterval") &&
            !accept_commit_interval(read_config(host, call_context, "commitInterval"))) {
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
        }
        if (names_empty_entry(path)) {
            log_empty_symbol(domain);
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
        }
        const std::optional<EntryPath> entry = entry_of(path);
        if (!entry) {
            return {};
        }
        return change_entry(call_context, entry->symbol);
    } catch (const LockConflictException& e) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, e.what());
    } catch (const HistorizeException&) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    } catch (const std::exception&) {
        // The wrapper's exceptions, and nothing else may reach the host either.
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE);
    }
}

VexoSrv::ResultPair VexoChronovault::change_entry(const VexoSrv::Context& call_context, const std::string& symbol)
{
    // Only the changed entry and the two loop settings are read: a
    // notification per listed symbol must not read the whole list.
    // Numbered before it is read: of two changes that wait for one lock,
    // the one that read the entry last stays in force.
    const uint64_t sequence = ++change_sequence;
    note_change_under_way(symbol, +1);
    const AtScopeEnd change_ends([&] {
        note_change_under_way(symbol, -1);
        // A loop that kept a removed entry while its addition waited for
        // the answer takes the answer up now, a refusal too: it would
        // otherwise go on reading the removed entry until some other change.
        ++config_generation;
    });
    VexoSrv::Value list(VexoSrv::ValueType::Map);
    const VexoSrv::Value settings = read_config(host, call_context, symbol_list_prefix + symbol);
    if (!settings.isset()) {
        return {};  // gone again before we looked
    }
    // Whatever is refused here is never carried out by a later refresh:
    // the entry records with what it had until its next accepted change.
    RefusedChange refused(accepted_counts, symbol);
    list.get_map().insert_or_update(symbol, settings);
    const std::optional<int64_t> interval = interval_ms(settings["interval"]);
    if (!interval) {
        log_invalid_interval(domain, "interval", symbol);
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    }
    const std::optional<EntryCounts> counts = checked_counts(domain, symbol, settings);
    if (!counts) {
        // Nothing is trimmed or started: a running loop keeps the counts it has.
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    }
    const LoopData loop =
        loop_settings(read_config(host, call_context, "enableBackup"), *interval, config_generation.load());
    {
        // An entry added again before the rows of its removal went keeps
        // them: removed now, they would take the new entry's rows along.
        MutexLock lock(pending_delete_mutex);
        pending_deletes.removals.erase(symbol);
    }
    // Nor is a name renamed away and added again the new name's any more.
    forget_renamed_away(symbol);
    // The backup symbol is chosen again over the whole list at the next
    // refresh of a loop, once for any number of notifications.
    backup_choice_stale.store(true);
    const HistorizeSymbolData data = register_entry(symbol, list);
    refused.cancel();
    accepted_counts.accept(symbol, {*counts, *interval, data.recording_enabled}, sequence);
    SharedLock store_lock(store_mutex);
    return start_symbol(data, loop);
}

HistorizeSymbolData VexoChronovault::register_entry(const std::string& symbol, const VexoSrv::Value& list)
{
    HistorizeSymbolData data;
    bool trim = false;
    // Adding or updating a symbol's row takes no symbol id away, so the
    // ticks go on meanwhile: a notification per listed symbol must not
    // wait for a whole tick of a large loop. The store is held for one
    // attempt at a time: held across the wait for another connection's
    // lock, it would keep a tick that carries a deletion out (which
    // needs the store to itself) and, behind it, every loop waiting.
    const auto add_row = [&] {
        SharedLock store_lock(store_mutex);
        return symboldata_add_update_entry(symbol);
    };
    if (!retry_on_lock_conflict(add_row, lock_conflict_wait.count())) {
        throw LockConflictException();
    }
    {
        SharedLock store_lock(store_mutex);
        const uint64_t conflicts = Database::thread_lock_conflicts();
        data.set_data(database, list, symbol);
        throw_if_refused_since(conflicts);
        trim = query_series_record_count(database, data.symbol_id, static_cast<uint64_t>(data.archive)) >
               data.max_entries;
    }
    if (trim) {
        // Waits for a lock without holding the store: the loops go on.
        std::shared_ptr<ExecuteQueriesEachTick> unused;
        try {
            max_entries_changed_cleanup_database(unused, data);
        } catch (const InvalidArgumentException&) {
            // Trimming is tried again at the next change; the symbol starts anyway.
        }
    }
    return data;
}

VexoSrv::ResultPair VexoChronovault::start_symbol(HistorizeSymbolData data, LoopData loop)
{
    ++config_generation;
    loop.domain = get_domain(data.symbol);
    const std::string name = unique_timer_name(loop.domain, loop.interval);
    {
        MutexLock lock(running_loops_mutex);
        if (!running_loops.insert(name).second) {
            return {};  // the running loop takes the symbol up at its next refresh
        }
    }
    if (data.recording_enabled) {
        log_start_and_finish_recording("MSG_HISTORIZE_START", data.symbol, loop.interval, data.max_entries);
    }
    auto queries = std::make_shared<ExecuteQueriesEachTick>(database);
    RecordData record_data;
    record_data.ticks.set_ticks(loop.interval);
    std::vector<HistorizeSymbolData> symbols{data};
    start_interval_cmdgroup_loop(symbols, loop, record_data, queries, context);
    return {};
}

VexoSrv::ResultPair VexoChronovault::before_rename(VexoSrv::Context call_context, const char* old_path,
                                                   const char* new_path, const char*)
{
    HostCallGate::Pass pass(host_calls);
    const std::optional<EntryPath> old_entry = entry_of(old_path);
    if (pass && old_entry && !old_entry->deeper && names_empty_entry(new_path)) {
        // Accepted, the entry would leave the list unnoticed: its loop would
        // record on under the old name until some refresh found the name
        // gone and removed its rows. The symbol keeps its name instead.
        log_empty_symbol(domain);
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    }
    const std::optional<EntryPath> new_entry = entry_of(new_path);
    if (!pass || !old_entry || !new_entry || old_entry->deeper || new_entry->deeper ||
        old_entry->symbol == new_entry->symbol) {
        return {};  // not the rename of a historized symbol
    }
    try {
        return rename_symbol(call_context, old_entry->symbol, new_entry->symbol);
    } catch (const HistorizeException&) {
    } catch (const std::exception&) {
    }
    return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE);
}

VexoSrv::ResultPair VexoChronovault::rename_symbol(const VexoSrv::Context& call_context, const std::string& old_name,
                                                   const std::string& new_name)
{
    const VexoSrv::Value configuration = read_config(host, call_context, "");
    const VexoSrv::Value& list = configuration["historizedSymbolList"];
    // An entry whose settings the extension refuses is not renamed.
    const std::optional<int64_t> interval = interval_ms(list[old_name]["interval"]);
    if (!interval) {
        log_invalid_interval(domain, "interval", old_name);
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    }
    const std::optional<EntryCounts> counts = checked_counts(domain, old_name, list[old_name]);
    if (!counts) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    }
    // The settings in force move with the name: a change of the entry the
    // extension refused under a lock (and the host kept) stays refused
    // under the new name.
    std::optional<AcceptedEntry> settings = accepted_counts.entry(old_name);
    if (!settings) {
        settings = AcceptedEntry{*counts, *interval, list[old_name]["recordingEnabled"].get_bool()};
    }
    // The new name must be free: an entry of the list (accepted or refused)
    // or rows left under it (an entry just deleted, whose loop has not
    // removed them yet) would merge with the moved rows into one series,
    // whether or not the host goes on with the rename. The rows are looked
    // for inside the unit below, which holds the write lock: a look-up that
    // another connection's lock refused would answer "no rows".
    if (list.contains(new_name)) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    }

    // The old name's rows move to the new name; its current archive is closed
    // with its record count and the new name records into the next one.
    // The host is asked about the new name before any lock is taken.
    VexoSrv::Command probe(new_name);
    host->execute_command(context, probe);
    const uint64_t sequence = ++change_sequence;
    HistorizeSymbolData data;
    const RowsMove moved = move_rows_to_new_name(old_name, new_name, list, data);
    if (moved == RowsMove::Locked) {
        // Nothing moved: the host keeps the old name.
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, "database is locked");
    }
    if (moved == RowsMove::Unmoved) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE);
    }
    if (moved == RowsMove::NameTaken) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INVALID_PARAMETER);
    }
    rename_size_estimate(old_name, new_name);
    // Read again: a change that waited for the lock was accepted meanwhile.
    if (const std::optional<AcceptedEntry> latest = accepted_counts.entry(old_name)) {
        settings = latest;
    }
    accepted_counts.forget(old_name);
    accepted_counts.accept(new_name, *settings, sequence);
    apply_settings(data, *settings);
    // The new name records into an archive of its own, empty: nothing to trim.
    const LoopData loop = loop_settings(configuration["enableBackup"], settings->interval_ms, config_generation.load());
    SharedLock store_lock(store_mutex);
    return start_symbol(data, loop);
}

VexoChronovault::RowsMove VexoChronovault::move_rows_to_new_name(const std::string& old_name,
                                                                  const std::string& new_name,
                                                                  const VexoSrv::Value& list, HistorizeSymbolData& data)
{
    // Another connection's lock is waited for up to its bound, as for every
    // change the host asks for. The extension's own work on the two names
    // (readings held, which the loops write at their next tick while a
    // rename waits, write gap or not; a change of the old entry) ends
    // soon unless such a lock keeps it: past the bound, the rename asks
    // whether one does before it waits on.
    const auto bound = std::chrono::steady_clock::now() + lock_conflict_wait;
    ++held_writes_awaited;
    const AtScopeEnd done([this] { --held_writes_awaited; });
    while (true) {
        const MoveAttempt attempt = try_move_rows(old_name, new_name, list, data);
        if (attempt == MoveAttempt::Done) {
            return RowsMove::Moved;
        }
        if (attempt == MoveAttempt::NameTaken) {
            return RowsMove::NameTaken;
        }
        if (threading.stopped()) {
            return RowsMove::Unmoved;  // what the loops hold goes to the shutdown
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= bound) {
            if (attempt == MoveAttempt::Locked || lock_refuses_writes()) {
                return RowsMove::Locked;
            }
            if (now >= bound + lock_conflict_wait) {
                return RowsMove::Unmoved;
            }
        }
        VexoSrv::Algorithm::sleep_for(lock_retry_pause_ms);
    }
}

VexoChronovault::MoveAttempt VexoChronovault::try_move_rows(const std::string& old_name, const std::string& new_name,
                                                            const VexoSrv::Value& list, HistorizeSymbolData& data)
{
    // Readings the loops hold of the old name (a lock or the write gap kept
    // them from the database) belong to its series, before the rename's
    // boundary: they are written first; so is a change of the old entry
    // still waiting for its answer, whose settings the new name then takes
    // over. Readings of other symbols are none of the rename's business: at
    // thousands of symbols some are held at every moment. The store is held
    // for one attempt at a time, so that every loop goes on reading.
    if (readings_held_of(old_name, new_name) || change_under_way(old_name)) {
        return MoveAttempt::Waiting;
    }
    MutexLock store_lock(store_mutex);
    // No tick holds readings anew while the store is ours.
    if (readings_held_of(old_name, new_name)) {
        return MoveAttempt::Waiting;
    }
    {
        // A deletion asked for before the rename takes the rows it names
        // before they move: carried out after it, it would find them under
        // another name.
        MutexLock delete_lock(pending_delete_mutex);
        if (!pending_deletes.empty() && !carry_out_deletions()) {
            return MoveAttempt::Locked;
        }
    }
    WriteUnit unit(database, recording_mutex, write_failures, units);
    if (unit.conflicted()) {
        return MoveAttempt::Locked;
    }
    if (query_symboldata_id_by_symbol(database, new_name) != 0) {
        return MoveAttempt::NameTaken;
    }
    note_symboldata_change();
    const uint64_t next_archive = close_archive_open_next(database, old_name);

    data.set_data(database, list, old_name);
    data.symbol = new_name;
    data.archive = static_cast<int32_t>(next_archive);

    query_symboldata_rename_symbol(database, old_name, new_name);
    data.symbol_id = query_symboldata_id_by_symbol(database, new_name);
    query_structure_rename_symbol(database, old_name, new_name);
    // Before any loop reads again: from here on a reading of the old name
    // is the new name's.
    note_renamed_away(old_name, new_name);
    return MoveAttempt::Done;
}

VexoSrv::ResultPair VexoChronovault::on_delete(VexoSrv::Context call_context, const char* path,
                                               const VexoSrv::Value&, const char*)
{
    HostCallGate::Pass pass(host_calls);
    if (!pass || !starts_with(path, "historizedSymbolList")) {
        return {};
    }
    // A removal is never refused: the entry's loop stops recording it at
    // its next refresh and its rows go once no lock is in the way. Only the
    // choice of the backup symbol reads the database here; when a lock
    // refuses that, the next refresh chooses again.
    try {
        const VexoSrv::Value configuration = read_config(host, call_context, "");
        if (!configuration["historizedSymbolList"].empty()) {
            set_backup_variables(configuration);
        }
    } catch (const std::exception&) {
        backup_choice_stale.store(true);
    }
    // The entry's rows go whether or not a loop records it: a name renamed
    // onto and removed before any loop took it up is in none, and its
    // loop's refresh would never remove them.
    // Nor does anything of the entry outlive it: the settings it was last
    // accepted with (a value of the same name the extension refuses later
    // would otherwise record with them), a rename onto it that the old
    // name's loop has not taken up yet, or readings handed to it.
    const std::optional<EntryPath> entry = entry_of(path);
    if (entry && !entry->deeper) {
        accepted_counts.forget(entry->symbol);
        // Left in place, a rename onto the removed name would keep handing
        // the old name's readings to it, where no loop takes them up: they
        // stay held, and are counted lost at the shutdown.
        forget_renamed_onto(entry->symbol);
        // A name removed before any loop took it up has no refresh to drop
        // them; an entry added again under the name would record readings
        // of the removed one as its own.
        drop_moved_readings(entry->symbol);
        queue_removal(entry->symbol);
    }
    ++config_generation;
    return {};
}

VexoSrv::ResultPair VexoChronovault::on_rename(VexoSrv::Context, const char* old_path, const char* new_path,
                                               const char*)
{
    const std::optional<EntryPath> old_entry = entry_of(old_path);
    const std::optional<EntryPath> new_entry = entry_of(new_path);
    if (old_entry && new_entry) {
        if (!old_entry->deeper && !new_entry->deeper) {
            note_host_renamed(old_entry->symbol, new_entry->symbol);
        }
        // The backup symbol's id may be the series the rename closed, or the
        // renamed entry may no longer come first among those of the smallest
        // interval × maxEntries: chosen again at the next refresh, as after
        // an addition. Marked here, not in before_rename: a refresh between
        // the two reads the list with the old name.
        backup_choice_stale.store(true);
        ++config_generation;
    }
    return {};
}

bool VexoChronovault::change_under_way(const std::string& symbol)
{
    MutexLock lock(changes_mutex);
    return changes_under_way.count(symbol) != 0;
}

void VexoChronovault::note_change_under_way(const std::string& symbol, int step)
{
    MutexLock lock(changes_mutex);
    if ((changes_under_way[symbol] += step) <= 0) {
        changes_under_way.erase(symbol);
    }
}

bool VexoChronovault::accept_max_backups(const VexoSrv::Value& configuration)
{
    const std::optional<int32_t> max_backups = max_backups_setting(configuration);
    if (!max_backups) {
        log_invalid_count(domain, "maxBackups");
        return false;
    }
    accepted_max_backups.store(*max_backups);
    delete_backups(*max_backups);
    return true;
}

void VexoChronovault::set_backup_variables(const VexoSrv::Value& configuration)
{
    const std::string symbol = obtain_symbol_with_shortest_interval(configuration);
    // No recording symbol: threshold 0, no backup is started. The chosen
    // entry's counts are accepted ones: refused entries take no part.
    const std::optional<int32_t> threshold =
        symbol.empty() ? 0 : entry_count(configuration["historizedSymbolList"][symbol], "maxEntries");
    if (!threshold) {
        throw HistorizeException(INVALID_SYMBOL);
    }
    const uint64_t conflicts = Database::thread_lock_conflicts();
    const int32_t symbol_id = query_symboldata_id_by_symbol(database, symbol);
    if (refused_since(conflicts)) {
        // A look-up another connection's lock refused answers 0: the
        // previous choice stays, and the next loop refresh chooses again.
        backup_choice_stale.store(true);
        return;
    }
    {
        MutexLock lock(backup_symbol_mutex);
        backup_symbol_name = symbol;
    }
    backup_symbol_id.store(symbol_id);
    backup_threshold.store(*threshold);
}

bool ServerListener::archive_on_new_type(VexoSrv::Context call_context, VexoSrv::Context& extension_context,
                                         const std::string& symbol)
{
    // Held from the read to the new archive: a tick writes what it read
    // before this read ahead of the close, into the archive of its type,
    // and no tick reads in between. A number read before the switch and
    // written after the close would otherwise rewrite the new archive's
    // type to its own, under the texts that follow. So would a number a
    // loop holds (a lock or the write gap kept it from the database): it
    // is written first, at its loop's next tick.
    if (readings_held(symbol)) {
        return false;
    }
    MutexLock store_lock(*store_mutex);
    // No tick holds readings anew while the store is ours.
    if (readings_held(symbol)) {
        return false;
    }
    VexoSrv::Command command(symbol);
    const VexoSrv::ErrorValue read = host->execute_command(call_context, command);
    if (read != VexoSrv::ErrorValue::SUCCESS || command.result() != VexoSrv::ErrorValue::SUCCESS ||
        !command.read_value().isset()) {
        // Nothing is known about the new type: the archive stays open and
        // the next good read decides.
        log_source_error(extension_context, symbol, read != VexoSrv::ErrorValue::SUCCESS ? read : command.result());
        return true;
    }
    WriteUnit unit(*database, *write_mutex, *write_failures, *units);
    if (unit.conflicted()) {
        return false;
    }
    // The stored type is read inside the unit, which holds the write lock:
    // a look-up another connection's lock refused would answer a type that
    // differs, and close the archive for nothing.
    if (query_structure_symbol_type(*database, symbol) == static_cast<int32_t>(command.read_value().type())) {
        return true;
    }
    symboldata_generation->fetch_add(1);
    const uint64_t next_archive = close_archive_open_next(*database, symbol);
    insert_structure(*database, command.read_value(), symbol, next_archive, false, std::nullopt, "");
    return true;
}

VexoSrv::ResultPair ServerListener::on_change(VexoSrv::Context call_context, const char* path, const char*)
{
    const std::string text = path != nullptr ? path : "";
    if (!VexoSrv::Algorithm::starts_with(text, std::string("SYMBOLS")) || text.find("::SCHEMA") == std::string::npos) {
        return {};
    }
    VexoSrv::Context extension_context = call_context;
    extension_context.set_domain(*extension_domain);
    const VexoSrv::Value configuration = read_config(host, extension_context, "");
    const std::string symbol = extract_server_symbol(text);
    const VexoSrv::Value& list = configuration["historizedSymbolList"];
    try {
        for (auto entry = list.begin(); entry != list.end(); ++entry) {
            if (entry.name() != symbol) {
                continue;
            }
            ++*held_writes_awaited;
            const AtScopeEnd done([this] { --*held_writes_awaited; });
            const bool archived = retry_on_lock_conflict(
                [&] { return archive_on_new_type(call_context, extension_context, symbol); });
            if (!archived) {
                return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, "database is locked");
            }
        }
    } catch (const HistorizeException&) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE);
    } catch (const std::exception&) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE);
    }
    return {};
}

} // namespace VexoChronovault
