// Store loops: one chain of one-shot timers per (symbol domain, interval).
// Each tick refreshes the loop's symbols when the configuration moved on,
// reads them through the host in one command group and records every answer.
// The loop's state travels by value from one timer callback to the next;
// only its name lives in the extension object (running_loops).

#include "chronovault/VexoChronovault.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/thread/exceptions.hpp>

#include "chronovault/host_config.h"
#include "chronovault/tick_schedule.h"
#include "chronovault/write_unit.h"
#include "helper/algorithm/number.h"
#include "helper/log.h"
#include "historize/db_queries.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_db.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"

namespace VexoChronovault {

namespace {

// The delay after a first read that the host answered "not mapped yet".
constexpr int64_t not_mapped_delay_ms = 5000;

// What a symbol's command is answered with when the host's group lacks it:
// a read error of that symbol, never another symbol's value.
VexoSrv::Command missing_answer(const std::string& symbol)
{
    VexoSrv::Command command(symbol);
    command.set_result(VexoSrv::ErrorValue::UNEXPECTED);
    return command;
}

bool answers(const VexoSrv::Command& command, const std::string& symbol)
{
    return command.name() != nullptr && symbol == command.name();
}

// Each symbol's answer in the answered group, found in constant time. The
// host answers in the order it was asked, so the command at the symbol's own
// position is tried first; only when that one is another symbol's is the
// group indexed by name, once per tick (the first command of a name counts).
class AnswerIndex {
public:
    explicit AnswerIndex(VexoSrv::CommandGroup& group) : group(group) {}

    VexoSrv::Command* find(size_t position, const std::string& symbol)
    {
        if (position < group.size() && answers(group[position], symbol)) {
            return &group[position];
        }
        if (!indexed) {
            for (VexoSrv::Command& command : group) {
                if (command.name() != nullptr) {
                    by_name.emplace(command.name(), &command);
                }
            }
            indexed = true;
        }
        const auto found = by_name.find(symbol);
        return found == by_name.end() ? nullptr : found->second;
    }

private:
    VexoSrv::CommandGroup& group;
    std::unordered_map<std::string_view, VexoSrv::Command*> by_name;
    bool indexed = false;
};

// What a loop's timer carries to its next tick beside the loop's settings.
struct TickState {
    std::vector<HistorizeSymbolData> symbols;
    RecordData record_data;
};

// The answers of the symbols from `from` on, in the loop's order, to be
// recorded later.
HeldTick held_answers(const std::vector<HistorizeSymbolData>& symbols, AnswerIndex& answers, size_t from,
                      VexoSrv::Timestamp read_time)
{
    HeldTick tick;
    tick.read_time = read_time;
    tick.answers.reserve(symbols.size() - from);
    for (size_t position = from; position < symbols.size(); ++position) {
        const VexoSrv::Command* found = answers.find(position, symbols[position].symbol);
        tick.answers.add(found != nullptr ? *found : missing_answer(symbols[position].symbol));
    }
    return tick;
}

// The name a held answer is counted under (held_by_symbol).
std::string held_name(const VexoSrv::Command& answer)
{
    return answer.name() != nullptr ? answer.name() : std::string();
}

// Appends readings handed over to `waiting`, each answer under `name`: the
// name the loop that adopts them knows the symbol by.
void append_as(std::deque<HeldTick>& waiting, std::deque<HeldTick> ticks, const std::string& name)
{
    for (HeldTick& tick : ticks) {
        for (VexoSrv::Command& answer : tick.answers) {
            answer.set_name(name.c_str());
        }
        waiting.push_back(std::move(tick));
    }
}

// A host that leaves the command's domain unset has not moved the symbol.
bool moved_to_other_domain(const VexoSrv::Command& answer, const std::string& loop_domain)
{
    const char* answered = answer.domain();
    return answered != nullptr && *answered != '\0' && loop_domain != answered;
}

} // namespace

void VexoChronovault::start_interval_cmdgroup_loop(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                                                   RecordData& record_data,
                                                   const std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                                   VexoSrv::Context loop_context)
{
    const int64_t now_ms = steady_now_ms();
    int64_t delay = 0;
    if (loop.writes_held_only && loop.schedule.due_ms != 0) {
        // The read armed before stays due when it was.
        delay = std::max<int64_t>(0, loop.schedule.due_ms - now_ms);
    } else {
        const int32_t threshold = backup_threshold.load();
        const int32_t recorded = records_since_backup.load();
        if (loop.enable_backup && threshold != 0 && recorded >= threshold) {
            boost::asio::post(*threading.io_context(), [this] { backup(); });
        }
        pause_requested.exchange(copy_fell_behind(threshold));

        bool not_mapped = false;
        for (HistorizeSymbolData& symbol : symbols) {
            if (symbol.tick_count == 0 &&
                symbol.last_result == static_cast<int32_t>(VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED)) {
                symbol.last_result = 0;
                symbol.tick_count = 1;
                not_mapped = true;
            }
        }
        const TickSchedule::Next next = not_mapped ? loop.schedule.restart(not_mapped_delay_ms, now_ms)
                                                   : loop.schedule.advance(loop.interval, now_ms);
        if (next.log_overrun) {
            VexoSrv::Log(VexoSrv::Severity::Warning, "MSG_TICK_OVERRUN", domain.c_str())
                << unique_timer_name(loop.domain, loop.interval)
                << VexoSrv::Algorithm::to_string(static_cast<long long>(next.skipped));
        }
        delay = next.delay_ms;
    }
    // What the write gap or a lock held is written once they have passed,
    // not an interval later: a symbol read every hour would otherwise be
    // missing from the database (and from every answer) for that hour, and
    // a loop whose reads fall into the gap after every COMMIT would never
    // write at all. Right after the gap, before the next COMMIT opens one.
    const int64_t gap_left = write_gap_end_ms.load() - now_ms;
    const int64_t retry = gap_left > 0 ? gap_left + held_after_gap_ms : held_retry_ms;
    const bool holds = loop.held && !loop.held->empty();
    loop.writes_held_only = (holds && delay > retry) || (!holds && delay > adoption_poll_ms);
    if (loop.writes_held_only) {
        // Readings another loop hands over when a symbol's interval or
        // domain changes wait for this loop: a loop read seldom looks for
        // them every second.
        delay = holds ? retry : adoption_poll_ms;
    }
    if (threading.stopped()) {
        // Readings this tick held (the write gap, a lock) go to the shutdown.
        end_loop(symbols, loop, queries, record_data);
        return;
    }

    // The symbols and the aggregation state move into the callback: the
    // caller is done with them, and a copy per tick would cost as much as
    // the tick's own work on the windows of many symbols. The loop keeps a
    // hold on them until the timer is armed: a timer refused by a stop since
    // the check above takes its callback along.
    auto state = std::make_shared<TickState>(TickState{std::move(symbols), std::move(record_data)});
    const uint64_t timer = threading.start_new_timer(
        delay, [this, state, loop, queries, loop_context](const boost::system::error_code& error) mutable {
            on_store_tick(error, state->symbols, loop, queries, std::move(state->record_data), loop_context);
        });
    if (timer == 0) {
        // Stopped since the check above: the loop ends as at any stop, and
        // the readings it holds are recorded by the shutdown.
        end_loop(state->symbols, loop, queries, state->record_data);
    }
}

void VexoChronovault::on_store_tick(const boost::system::error_code& error, std::vector<HistorizeSymbolData>& symbols,
                                    LoopData& loop, std::shared_ptr<ExecuteQueriesEachTick> queries,
                                    RecordData record_data, VexoSrv::Context loop_context)
{
    if (error == boost::asio::error::operation_aborted || threading.stopped()) {
        end_loop(symbols, loop, queries, record_data);
        return;
    }
    // A loop ends only when the configuration leaves it no symbol or the
    // extension stops: a failure of one tick is logged once and the next
    // tick tries again, so that no symbol stops being read.
    const uint64_t conflicts = Database::thread_lock_conflicts();
    try {
        // Carried out before the shared hold below: a deletion needs the
        // store to itself.
        delete_entries();
        note_if_behind(loop);
        {
            // From the read to the last write: a slice (a deletion's or a
            // trim's) that ends meanwhile lets no other begin until this
            // tick is over, so that the tick waits for one slice at most.
            const SliceTurns::Tick turn(slice_turns);
            SharedLock store_lock(store_mutex);
            update_historize_symbols(symbols, loop, *queries);
            if (loop.writes_held_only) {
                record_held_tick(symbols, loop, queries, record_data);
            } else {
                record_tick(symbols, loop, queries, record_data, loop_context);
            }
        }
        if (threading.stopped()) {
            end_loop(symbols, loop, queries, record_data);
            return;
        }
    } catch (const CancelRunException&) {
        // No symbol left: what it held goes with the symbols' rows.
        if (loop.held) {
            forget_held(*loop.held);
        }
        delete_timer_from_list(loop);
        return;
    } catch (const boost::thread_interrupted&) {
        end_loop(symbols, loop, queries, record_data);
        return;
    } catch (const std::exception&) {
        // HistorizeException, the wrapper's exceptions and anything else: no
        // exception may leave a worker. The configuration is read afresh.
        tick_failed(loop, conflicts);
    } catch (...) {
        // Whatever a host's read throws.
        tick_failed(loop, conflicts);
    }
    start_interval_cmdgroup_loop(symbols, loop, record_data, queries, loop_context);
}

void VexoChronovault::note_if_behind(const LoopData& loop)
{
    // A wake-up that only writes what was held reads nothing: its due time
    // is the next read's.
    const int64_t now_ms = steady_now_ms();
    if (!loop.writes_held_only && loop.schedule.due_ms != 0 && now_ms - loop.schedule.due_ms > loop.interval) {
        slice_turns.loop_fell_behind(now_ms);
    }
}

void VexoChronovault::tick_failed(LoopData& loop, uint64_t conflicts_before)
{
    loop.config_generation = -1;
    // Another connection's lock is no failure of the store: what the tick
    // read is held (record_tick), and the lock is named by its own rules.
    if (refused_since(conflicts_before)) {
        return;
    }
    if (!loop.store_error_logged) {
        VexoSrv::Log(VexoSrv::Severity::Info, "MSG_DATABASE_STORE_ERROR", domain.c_str());
        loop.store_error_logged = true;
    }
}

void VexoChronovault::end_loop(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                               const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data)
{
    delete_timer_from_list(loop);
    if (!loop.held || loop.held->empty()) {
        return;
    }
    // Readings a lock kept from the database are written by the shutdown,
    // which waits for the lock a while longer.
    MutexLock lock(parked_mutex);
    parked_loops.push_back([this, symbols, loop, queries, record_data]() mutable -> int64_t {
        SharedLock store_lock(store_mutex);
        record_held(symbols, loop, queries, record_data);
        return forget_held(*loop.held);
    });
}

void VexoChronovault::record_tick(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                                  const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data,
                                  VexoSrv::Context& loop_context)
{
    VexoSrv::CommandGroup group(loop.domain.c_str());
    group.reserve(symbols.size());
    for (const HistorizeSymbolData& symbol : symbols) {
        group.add(VexoSrv::Command(symbol.symbol)).set_domain(loop.domain.c_str());
    }
    loop_context.set_domain(loop.domain);
    const VexoSrv::Timestamp read_time =
        read_time_after(loop.last_read_ms, read_clock ? read_clock : std::function<VexoSrv::Timestamp()>(
                                                                         &VexoSrv::Timestamp::now));
    loop.last_read_ms = read_time.milliseconds();
    host->execute_command_group(loop_context, group);
    loop_context.set_domain(domain);
    if (group.empty()) {
        return;
    }

    bool domain_changed = false;
    AnswerIndex answers(group);
    size_t position = 0;
    const uint64_t conflicts = Database::thread_lock_conflicts();
    try {
        // Readings held since an earlier tick go first: a reading is never
        // recorded before an older one of its loop.
        const bool in_order = record_held_tick(symbols, loop, queries, record_data);
        for (; position < symbols.size(); ++position) {
            HistorizeSymbolData& symbol = symbols[position];
            VexoSrv::Command* found = answers.find(position, symbol.symbol);
            std::optional<VexoSrv::Command> missing;
            if (found == nullptr) {
                found = &missing.emplace(missing_answer(symbol.symbol));
            } else if (moved_to_other_domain(*found, loop.domain)) {
                domain_changed = true;
            }
            HistorizeSymbolData copy = symbol;
            if (!in_order ||
                process_answer(copy, *found, queries, record_data, read_time) != AnswerOutcome::Recorded) {
                // Kept for a later tick, or for the shutdown: the symbol's
                // state stays as it was before this reading.
                hold_tick(loop, held_answers(symbols, answers, position, read_time));
                break;
            }
            symbol = copy;
        }
    } catch (...) {
        // The host has answered: what this tick read and did not record is
        // held when another connection's lock refused a statement, and
        // counted lost otherwise; never dropped without a word.
        HeldTick rest = held_answers(symbols, answers, position, read_time);
        if (refused_since(conflicts)) {
            hold_tick(loop, std::move(rest));
        } else {
            write_failures.readings_lost(static_cast<int64_t>(rest.answers.size()));
        }
        throw;
    }
    if (domain_changed) {
        ++config_generation;
    }
}

bool VexoChronovault::record_held_tick(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                                       const std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                       RecordData& record_data)
{
    if (moved_readings_count.load() != 0) {
        adopt_moved_readings(symbols, loop);
    }
    // While a deletion waits for the lock, nothing is written: the lock may
    // go between the deletion's attempt and these writes, and the deletion
    // would then take readings taken after its request.
    if (deletions_pending()) {
        return false;
    }
    return !loop.held || loop.held->empty() || record_held(symbols, loop, queries, record_data);
}

void VexoChronovault::hold_tick(LoopData& loop, HeldTick tick)
{
    const auto count = static_cast<int64_t>(tick.answers.size());
    if (held_readings.fetch_add(count) + count > held_readings_limit) {
        // Beyond the memory a conflict may take: counted, never dropped silently.
        held_readings.fetch_sub(count);
        write_failures.readings_lost(count);
        return;
    }
    count_held(tick, +1);
    if (!loop.held) {
        loop.held = std::make_shared<HeldReadings>();
    }
    loop.held->ticks.push_back(std::move(tick));
    loop.held->readings += count;
}

void VexoChronovault::count_held(const HeldTick& tick, int64_t step)
{
    MutexLock lock(held_by_symbol_mutex);
    for (size_t i = tick.next; i < tick.answers.size(); ++i) {
        count_held_locked(held_name(tick.answers[i]), step);
    }
}

void VexoChronovault::count_held_locked(const std::string& symbol, int64_t step)
{
    const auto found = held_by_symbol.try_emplace(symbol, 0).first;
    if ((found->second += step) <= 0) {
        held_by_symbol.erase(found);
    }
}

int64_t VexoChronovault::forget_held(HeldReadings& held)
{
    for (const HeldTick& tick : held.ticks) {
        count_held(tick, -1);
    }
    held.ticks.clear();
    held_readings.fetch_sub(held.readings);
    return std::exchange(held.readings, 0);
}

bool VexoChronovault::readings_held_of(const std::string& one, const std::string& other)
{
    MutexLock lock(held_by_symbol_mutex);
    return held_by_symbol.count(one) != 0 || held_by_symbol.count(other) != 0;
}

bool VexoChronovault::record_held(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                                  const std::shared_ptr<ExecuteQueriesEachTick>& queries, RecordData& record_data)
{
    HeldReadings& held = *loop.held;
    std::unordered_map<std::string_view, size_t> positions;
    for (size_t i = 0; i < symbols.size(); ++i) {
        positions.emplace(symbols[i].symbol, i);
    }
    while (!held.ticks.empty()) {
        HeldTick& tick = held.ticks.front();
        for (; tick.next < tick.answers.size(); ++tick.next) {
            VexoSrv::Command& answer = tick.answers[tick.next];
            const auto position = answer.name() != nullptr ? positions.find(answer.name()) : positions.end();
            // A symbol that left the loop meanwhile has nothing to record, nor
            // has a reading whose rows a deletion took since, nor a symbol
            // that left and joined again has the readings of its earlier
            // stay (those handed over to it excepted).
            const int64_t read_ms = tick.read_time.milliseconds();
            if (position != positions.end() &&
                (tick.read_while_recording || read_ms >= symbols[position->second].joined_ms) &&
                !deleted_by_request(answer.name(), read_ms)) {
                HistorizeSymbolData copy = symbols[position->second];
                if (process_answer(copy, answer, queries, record_data, tick.read_time, tick.read_while_recording) !=
                    AnswerOutcome::Recorded) {
                    return false;
                }
                symbols[position->second] = copy;
            }
            --held.readings;
            held_readings.fetch_sub(1);
            MutexLock lock(held_by_symbol_mutex);
            count_held_locked(held_name(answer), -1);
        }
        held.ticks.pop_front();
    }
    return true;
}

VexoChronovault::AnswerOutcome VexoChronovault::process_answer(HistorizeSymbolData& data, VexoSrv::Command& answer,
                                                               const std::shared_ptr<ExecuteQueriesEachTick>& queries,
                                                               RecordData& record_data, VexoSrv::Timestamp read_time,
                                                               bool read_while_recording)
{
    if (stopping()) {
        return AnswerOutcome::Held;  // for the shutdown to record
    }
    // A reading taken while the symbol recorded is kept, whenever the
    // switch-off was taken up; one taken while it was off is never written.
    const int64_t read_ms = read_time.milliseconds();
    const bool recorded = read_while_recording || data.recorded_at(read_ms);
    if (const std::optional<std::string> to = renamed_to(data.symbol)) {
        // Read after a rename moved the rows, before the host renamed the
        // entry: the reading goes on the new name's series, by its loop.
        if (recorded) {
            std::deque<HeldTick> reading(1);
            reading.front().read_time = read_time;
            reading.front().answers.add(answer);
            reading.front().read_while_recording = true;
            hand_over(*to, std::move(reading));
        }
        return AnswerOutcome::Recorded;
    }
    data.recording_result = 0;
    if (!take_up_series(data, answer, *queries)) {
        return AnswerOutcome::Held;
    }

    const int32_t result = static_cast<int32_t>(answer.result());
    const int32_t extension_result = static_cast<int32_t>(answer.extension_result());
    if (result == static_cast<int32_t>(VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED) && data.tick_count == 0) {
        data.last_result = result;
        return AnswerOutcome::Recorded;
    }
    ++data.tick_count;
    if (result != 0 && result == data.last_result && extension_result == data.last_extension_result) {
        return AnswerOutcome::Recorded;  // the same read error again: recorded once
    }
    data.last_result = result;
    data.last_extension_result = extension_result;

    data.processed_reading(read_ms);
    if (!recorded) {
        return AnswerOutcome::Recorded;
    }
    if (data.symbol_id == 0) {
        // The symbol's row went under this loop: the value goes to a row of
        // its own, which leaves with the symbol, and never to symbol id 0.
        if (!symboldata_add_update_entry(data.symbol)) {
            return AnswerOutcome::Held;
        }
    }
    data.recording_result = recording(queries, data, answer, record_data, read_time, InWriteGap::Hold);
    if (data.recording_result == reading_not_written) {
        return AnswerOutcome::Held;
    }
    recording_log_error(data, answer.extension_result(), answer.read_value().isset());
    return AnswerOutcome::Recorded;
}

bool VexoChronovault::take_up_series(HistorizeSymbolData& data, VexoSrv::Command& answer,
                                     ExecuteQueriesEachTick& statements)
{
    // One round whatever number of deletions came since the series last
    // looked; one carried out meanwhile makes the next reading look again.
    const int32_t generation = delete_generation.load();
    const bool deleted_since = generation != data.delete_generation;
    const int32_t series_before = data.symbol_id;
    if (deleted_since) {
        // The deletion took the symbol's row, and when it is the backup
        // symbol the backup symbol's id: both come back now. Only that one
        // symbol looks at the whole configuration; every symbol of every
        // loop passes here after a deletion.
        if (!symboldata_add_update_entry(data.symbol)) {
            return false;
        }
        if (is_backup_symbol(data.symbol)) {
            choose_backup_symbol_again();
        }
    }
    // The series before its tree: a rename back onto the name, a deletion or
    // a new type may have moved it on since this loop last looked.
    if (!refresh_symbol_record(data, statements)) {
        return false;
    }
    if (series_before != 0 && data.symbol_id != series_before && !deleted_since) {
        // Its rows went under this loop: removed by another loop's tick and
        // added back before this loop's refresh, its tree with them. The
        // name starts a series afresh, with its tree and a Start flag.
        if (data.symbol_id == 0 &&
            (!symboldata_add_update_entry(data.symbol) || !refresh_symbol_record(data, statements))) {
            return false;
        }
        if (!statements.stored_structure(data.symbol)) {
            data.is_new = true;
            data.last_type = HistorizeSymbolData::unknown_type;
        }
    }
    const VexoSrv::Value& value = answer.read_value();
    const int32_t read_type = static_cast<int32_t>(value.type());
    if (value.isset() && (data.tick_count == 0 || read_type != data.last_type || deleted_since)) {
        if (deleted_since) {
            data.delete_generation = generation;
        }
        const int32_t archive = data.archive;
        if (!structure_add_update_entry(answer, data, statements)) {
            return false;
        }
        if (data.archive != archive) {
            data.symboldata_generation = -1;  // the new archive's count is read
        }
        update_size_estimate(data.symbol, data.max_entries, statements);
    }
    return true;
}

void VexoChronovault::update_size_estimate(const std::string& symbol, int32_t max_entries,
                                           ExecuteQueriesEachTick& statements)
{
    // A refresh estimates every symbol of the loop again: the type comes
    // from the loop's prepared statement, not from one prepared per symbol.
    const int32_t type = statements.root_type(symbol);
    const double estimate = estimated_size_per_symbol(database, symbol, type, max_entries);
    MutexLock lock(size_estimates_mutex);
    size_estimates[symbol] = estimate;
}

bool VexoChronovault::has_size_estimate(const std::string& symbol)
{
    MutexLock lock(size_estimates_mutex);
    return size_estimates.count(symbol) != 0;
}

void VexoChronovault::update_historize_symbols(std::vector<HistorizeSymbolData>& symbols, LoopData& loop,
                                               ExecuteQueriesEachTick& statements)
{
    if (threading.stopped()) {
        // The loop ends as at any stop: what it holds goes to the shutdown.
        throw boost::thread_interrupted();
    }
    bool deletion_pending = false;
    {
        MutexLock lock(pending_delete_mutex);
        deletion_pending = !pending_deletes.empty();
    }
    // One refresh takes up every change counted before it reads the
    // configuration, however many notifications came since the last one.
    const int32_t generation = config_generation.load();
    if (generation == loop.config_generation && !deletion_pending) {
        return;
    }
    const VexoSrv::Value server_symbols = read_config(host, context_for_domain(server_domain), "SYMBOLS");
    const VexoSrv::Value configuration = read_config(host, context, "");
    loop.config_generation = generation;
    loop.enable_backup = configuration["enableBackup"].get_bool();

    const VexoSrv::Value& list = configuration["historizedSymbolList"];
    if (!list.isset() || list.empty()) {
        for (const HistorizeSymbolData& symbol : symbols) {
            if (threading.stopped()) {
                return;
            }
            queue_removal(symbol.symbol);
            drop_moved_readings(symbol.symbol);
            forget_renamed_away(symbol.symbol);
            log_start_and_finish_recording("MSG_HISTORIZE_FINISHED", symbol.symbol, loop.interval, symbol.max_entries);
        }
        {
            MutexLock lock(size_estimates_mutex);
            size_estimates.clear();
        }
        accepted_counts.clear();
        delete_timer_from_list(loop);
        throw CancelRunException();
    }
    if (backup_choice_stale.exchange(false)) {
        try {
            set_backup_variables(configuration);
        } catch (const HistorizeException&) {
            // The previous backup symbol stays.
        } catch (const std::exception&) {
            // A statement another connection's lock refused: no failure of
            // the tick.
            backup_choice_stale.store(true);
        }
        if (backup_choice_stale.load()) {
            // A lock refused the choice: this loop refreshes again at its
            // next tick, as after any look-up of the refresh a lock refused.
            // Left to the next change of the configuration, the choice
            // could wait for ever, and no copy be made meanwhile.
            loop.config_generation = -1;
        }
    }
    const uint64_t conflicts = Database::thread_lock_conflicts();
    try {
        add_update_historize_symbols_to_loop(symbols, list, loop, server_symbols, statements);
    } catch (const std::exception&) {
        if (!refused_since(conflicts)) {
            throw;
        }
        // Another connection's lock refused a look-up of the refresh (a
        // symbol's size estimate): the whole refresh is done again at the
        // next tick, and the loop's symbols, those that joined included, are
        // read meanwhile, as under any lock. No symbol leaves the loop
        // before its successor has joined.
        loop.config_generation = -1;
        return;
    }
    remove_deleted_historize_symbols_from_loop(symbols, list, loop, server_symbols);
}

void VexoChronovault::take_up_settings(HistorizeSymbolData& known, const AcceptedEntry& in_force,
                                       const LoopData& loop)
{
    // Switched on and leaving for the loop of its new interval: that loop
    // names the start, with the interval in force.
    const bool starts_elsewhere = in_force.recording_enabled && in_force.interval_ms != loop.interval;
    if (in_force.recording_enabled != known.recording_enabled && !starts_elsewhere) {
        log_start_and_finish_recording(in_force.recording_enabled ? "MSG_HISTORIZE_START" : "MSG_HISTORIZE_FINISHED",
                                       known.symbol, loop.interval, in_force.counts.max_entries);
    }
    if (in_force.recording_enabled != known.recording_enabled) {
        known.is_new = known.is_new || in_force.recording_enabled;
    }
    // Readings held from before the switch record by the state they were
    // read in.
    known.switch_recording(in_force.recording_enabled, VexoSrv::Timestamp::now().milliseconds());
    const bool bound_lowered = in_force.counts.max_entries < known.max_entries;
    apply_settings(known, in_force);
    if (bound_lowered && known.symbol_id != 0) {
        // The change's trim came before this loop took the bound up:
        // readings it held from before were written since with the former
        // one. Its own next overwrite trims them, unless the symbol records
        // no more; the next copy's end or the shutdown trims them then.
        note_ring_grown(known);
    }
}

void VexoChronovault::add_update_historize_symbols_to_loop(std::vector<HistorizeSymbolData>& symbols,
                                                           const VexoSrv::Value& historized_symbol_list,
                                                           LoopData& loop, const VexoSrv::Value& server_symbols,
                                                           ExecuteQueriesEachTick& statements)
{
    // The loop's symbols by name: a refresh walks every entry of the list.
    std::unordered_map<std::string, size_t> positions;
    for (size_t i = 0; i < symbols.size(); ++i) {
        positions.emplace(symbols[i].symbol, i);
    }
    for (auto entry = historized_symbol_list.begin(); entry != historized_symbol_list.end(); ++entry) {
        if (threading.stopped()) {
            return;
        }
        const std::string& name = entry.name();
        const VexoSrv::Value& settings = *entry;
        const auto position = positions.find(name);
        // A change the listener refused takes no part in recording: a known
        // symbol keeps what it records with, a new one does not join.
        const std::optional<AcceptedEntry> in_force = accepted_counts.in_force(name, settings);
        if (position != positions.end()) {
            if (!in_force || awaits_its_answer(name)) {
                continue;
            }
            HistorizeSymbolData* const known = &symbols[position->second];
            const bool estimated = known->max_entries == in_force->counts.max_entries && has_size_estimate(name);
            take_up_settings(*known, *in_force, loop);
            if (estimated) {
                continue;  // its estimate stands: neither its size nor its type changed here
            }
        } else if (in_force && in_force->interval_ms == loop.interval &&
                   server_symbols[name]["DOMAIN"].get_string() == loop.domain && !awaits_its_answer(name) &&
                   !renamed_to(name)) {
            // A name renamed away is no entry to start until a change makes
            // it one again (which forgets the rename): the list read before
            // the host renamed still holds it, and the rename has let go of
            // its settings, a refusal included, so that the host's value
            // would be taken up as that of an entry no change named.
            HistorizeSymbolData joined;
            const uint64_t conflicts = Database::thread_lock_conflicts();
            try {
                joined.set_data(database, historized_symbol_list, name);
            } catch (const std::exception&) {
                if (!refused_since(conflicts)) {
                    throw;
                }
            }
            if (refused_since(conflicts)) {
                // Another connection's lock refused the look-ups of its
                // series: it joins all the same, so that a symbol moved from
                // another loop is read while the lock lasts, and its first
                // reading looks its series up (take_up_series) before any
                // row is written.
                joined = HistorizeSymbolData();
                joined.symbol = name;
                joined.is_new = true;
            }
            apply_settings(joined, *in_force);
            joined.joined_ms = VexoSrv::Timestamp::now().milliseconds();
            if (joined.recording_enabled) {
                log_start_and_finish_recording("MSG_HISTORIZE_START", name, loop.interval, joined.max_entries);
            }
            positions.emplace(name, symbols.size());
            symbols.push_back(joined);
        } else {
            continue;  // another loop's symbol
        }
        update_size_estimate(name, symbols[positions.at(name)].max_entries, statements);
    }
}

bool VexoChronovault::awaits_its_answer(const std::string& symbol)
{
    // Nothing accepted yet (a new entry, or one removed and added back),
    // and the change that adds it is still under way (waiting for a lock,
    // say): the entry the host holds may yet be refused, and a refused
    // addition records nothing. The loops take it up once it is answered.
    return !accepted_counts.entry(symbol) && change_under_way(symbol);
}

void VexoChronovault::remove_deleted_historize_symbols_from_loop(std::vector<HistorizeSymbolData>& symbols,
                                                                 const VexoSrv::Value& historized_symbol_list,
                                                                 LoopData& loop,
                                                                 const VexoSrv::Value& server_symbols)
{
    for (size_t i = 0; i < symbols.size();) {
        const HistorizeSymbolData& symbol = symbols[i];
        const VexoSrv::Value* settings = historized_symbol_list.find(symbol.symbol);
        if (settings != nullptr && awaits_its_answer(symbol.symbol)) {
            ++i;  // removed and added back, the addition waiting: taken up once answered
            continue;
        }
        const std::optional<AcceptedEntry> in_force =
            settings != nullptr ? accepted_counts.in_force(symbol.symbol, *settings) : std::nullopt;
        if (settings != nullptr && !in_force) {
            // Nothing accepted for it: the entry it recorded was removed, and
            // what the host holds under its name now is a value the listener
            // refused (a key set on the removed name makes a partial entry).
            // That takes no part in recording; the removed entry goes.
            settings = nullptr;
        }
        if (settings == nullptr && renamed_onto(symbol.symbol)) {
            // The host has yet to rename the entry to it: its loop started
            // with the rows the rename moved, which must stay.
            ++i;
            continue;
        }
        if (settings != nullptr) {
            const std::string symbol_domain = server_symbols[symbol.symbol]["DOMAIN"].get_string();
            if (symbol_domain == loop.domain && in_force && in_force->interval_ms == loop.interval) {
                ++i;
                continue;
            }
            hand_over_held(loop, symbol, symbol.symbol);
            if (symbol_domain != loop.domain) {
                start_loop_of_domain(symbol, loop, symbol_domain);
            }
            // Another interval: the listener that saw the change started its loop.
        } else {
            {
                MutexLock lock(size_estimates_mutex);
                size_estimates.erase(symbol.symbol);
            }
            if (const std::optional<std::string> to = renamed_to(symbol.symbol)) {
                hand_over_held(loop, symbol, *to);
            }
            stop_recording_symbol(loop, symbol);
        }
        if (symbols.size() <= 1) {
            delete_timer_from_list(loop);
            throw CancelRunException();
        }
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void VexoChronovault::start_loop_of_domain(const HistorizeSymbolData& data, const LoopData& loop,
                                           const std::string& loop_domain)
{
    const std::string name = unique_timer_name(loop_domain, loop.interval);
    {
        MutexLock lock(running_loops_mutex);
        if (!running_loops.insert(name).second) {
            return;  // that loop takes the symbol up at its next refresh
        }
    }
    auto queries = std::make_shared<ExecuteQueriesEachTick>(database);
    RecordData record_data;
    record_data.ticks.set_ticks(loop.interval);
    LoopData moved = adjust_loop_data_new_domain(loop, loop_domain);
    std::vector<HistorizeSymbolData> symbols{adjust_symbol_data_new_domain(data)};
    start_interval_cmdgroup_loop(symbols, moved, record_data, queries, context);
}

LoopData VexoChronovault::adjust_loop_data_new_domain(const LoopData& loop, const std::string& new_domain)
{
    LoopData moved = loop;
    moved.domain = new_domain;
    moved.store_error_logged = false;
    moved.schedule = TickSchedule();
    moved.writes_held_only = false;
    moved.held.reset();
    return moved;
}

HistorizeSymbolData VexoChronovault::adjust_symbol_data_new_domain(const HistorizeSymbolData& data)
{
    HistorizeSymbolData moved;
    moved.symbol = data.symbol;
    moved.symbol_id = data.symbol_id;
    moved.max_entries = data.max_entries;
    moved.recording_enabled = data.recording_enabled;
    moved.row_limit = data.row_limit;
    moved.archive = data.archive;
    moved.last_type = data.last_type;
    moved.delete_generation = data.delete_generation;
    moved.tick_count = 1;
    return moved;
}

void VexoChronovault::stop_recording_symbol(const LoopData& loop, const HistorizeSymbolData& data)
{
    // A name renamed away keeps its rename when a loop drops it: another
    // loop may hold the name still (that of its former interval, when the
    // rename came while it moved), and hands what it holds of the name on
    // by it; nor has the name rows to remove. The rename is forgotten once
    // the name is an entry again.
    queue_removal(data.symbol);
    // An entry whose only change was refused (an addition after a removal,
    // answered 267) stays so: forgotten, the value the host keeps would be
    // taken up as that of an entry no change named, and recorded.
    if (accepted_counts.entry(data.symbol)) {
        accepted_counts.forget(data.symbol);
    }
    drop_moved_readings(data.symbol);
    if (data.recording_result != 0) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_HISTORIZE_FAILED", domain.c_str())
            << data.symbol << error_name(static_cast<uint32_t>(data.recording_result));
    }
    if (data.recording_enabled) {
        log_start_and_finish_recording("MSG_HISTORIZE_FINISHED", data.symbol, loop.interval, data.max_entries);
    }
}

void VexoChronovault::hand_over_held(LoopData& loop, const HistorizeSymbolData& data, const std::string& to)
{
    if (!loop.held || loop.held->empty()) {
        return;
    }
    std::deque<HeldTick> moved;
    for (const HeldTick& tick : loop.held->ticks) {
        for (size_t i = tick.next; i < tick.answers.size(); ++i) {
            // Only this loop knows the state each was read in: those read
            // while the symbol was off go no further.
            const bool recorded = tick.read_while_recording || data.recorded_at(tick.read_time.milliseconds());
            if (answers(tick.answers[i], data.symbol) && recorded) {
                HeldTick one;
                one.read_time = tick.read_time;
                one.answers.add(tick.answers[i]);
                one.read_while_recording = true;
                moved.push_back(std::move(one));
            }
        }
    }
    // The loop's own copies are passed over and uncounted once the symbol
    // has left it.
    hand_over(to, std::move(moved));
}

void VexoChronovault::hand_over(const std::string& to, std::deque<HeldTick> ticks)
{
    if (ticks.empty()) {
        return;
    }
    // Counted as held until the new loop records them.
    const auto count = static_cast<int64_t>(ticks.size());
    held_readings.fetch_add(count);
    MutexLock lock(moved_mutex);
    append_as(moved_readings[to], std::move(ticks), to);
    moved_readings_count.fetch_add(count);
    MutexLock held_lock(held_by_symbol_mutex);
    count_held_locked(to, count);
}

void VexoChronovault::note_renamed_away(const std::string& old_name, const std::string& new_name)
{
    MutexLock lock(moved_mutex);
    // A name renamed onto is an entry of its own from now on.
    if (renamed_away.erase(new_name) != 0) {
        renamed_away_count.fetch_sub(1);
    }
    if (renamed_away.insert_or_assign(old_name, RenamedAway{new_name}).second) {
        renamed_away_count.fetch_add(1);
    }
    // Readings handed to the old name and not adopted yet belong to its
    // series, which is the new name's now: its loop records them. Left
    // under the old name they would wait for a loop that never comes, or
    // go with the old name's removal.
    const auto waiting = moved_readings.find(old_name);
    if (waiting == moved_readings.end()) {
        return;
    }
    std::deque<HeldTick> ticks = std::move(waiting->second);
    moved_readings.erase(waiting);
    const auto count = static_cast<int64_t>(ticks.size());
    append_as(moved_readings[new_name], std::move(ticks), new_name);
    MutexLock held_lock(held_by_symbol_mutex);
    count_held_locked(old_name, -count);
    count_held_locked(new_name, count);
}

std::optional<std::string> VexoChronovault::renamed_to(const std::string& symbol)
{
    if (renamed_away_count.load() == 0) {
        return std::nullopt;
    }
    MutexLock lock(moved_mutex);
    const auto found = renamed_away.find(symbol);
    if (found == renamed_away.end()) {
        return std::nullopt;
    }
    return found->second.to;
}

bool VexoChronovault::renamed_onto(const std::string& symbol)
{
    if (renamed_away_count.load() == 0) {
        return false;
    }
    MutexLock lock(moved_mutex);
    return std::any_of(renamed_away.begin(), renamed_away.end(), [&symbol](const auto& rename) {
        return rename.second.to == symbol && !rename.second.host_renamed;
    });
}

void VexoChronovault::note_host_renamed(const std::string& old_name, const std::string& new_name)
{
    if (renamed_away_count.load() == 0) {
        return;
    }
    MutexLock lock(moved_mutex);
    const auto found = renamed_away.find(old_name);
    if (found != renamed_away.end() && found->second.to == new_name) {
        found->second.host_renamed = true;
    }
}

void VexoChronovault::forget_renamed_away(const std::string& symbol)
{
    if (renamed_away_count.load() == 0) {
        return;
    }
    MutexLock lock(moved_mutex);
    if (renamed_away.erase(symbol) != 0) {
        renamed_away_count.fetch_sub(1);
    }
}

void VexoChronovault::forget_renamed_onto(const std::string& symbol)
{
    if (renamed_away_count.load() == 0) {
        return;
    }
    MutexLock lock(moved_mutex);
    for (auto rename = renamed_away.begin(); rename != renamed_away.end();) {
        if (rename->second.to == symbol) {
            rename = renamed_away.erase(rename);
            renamed_away_count.fetch_sub(1);
        } else {
            ++rename;
        }
    }
}

void VexoChronovault::adopt_moved_readings(const std::vector<HistorizeSymbolData>& symbols, LoopData& loop)
{
    MutexLock lock(moved_mutex);
    for (const HistorizeSymbolData& symbol : symbols) {
        const auto found = moved_readings.find(symbol.symbol);
        if (found == moved_readings.end()) {
            continue;
        }
        if (!loop.held) {
            loop.held = std::make_shared<HeldReadings>();
        }
        std::deque<HeldTick>& ticks = loop.held->ticks;
        for (HeldTick& tick : found->second) {
            // Among the loop's own held readings in the order they were read.
            const int64_t read_ms = tick.read_time.milliseconds();
            const auto later = std::find_if(ticks.begin(), ticks.end(), [read_ms](const HeldTick& own) {
                return own.read_time.milliseconds() > read_ms;
            });
            ticks.insert(later, std::move(tick));
            ++loop.held->readings;
        }
        moved_readings_count.fetch_sub(static_cast<int64_t>(found->second.size()));
        moved_readings.erase(found);
    }
}

void VexoChronovault::drop_moved_readings(const std::string& symbol)
{
    if (moved_readings_count.load() == 0) {
        return;
    }
    MutexLock lock(moved_mutex);
    const auto found = moved_readings.find(symbol);
    if (found == moved_readings.end()) {
        return;
    }
    const auto count = static_cast<int64_t>(found->second.size());
    moved_readings_count.fetch_sub(count);
    held_readings.fetch_sub(count);
    moved_readings.erase(found);
    MutexLock held_lock(held_by_symbol_mutex);
    count_held_locked(symbol, -count);
}

void VexoChronovault::queue_removal(const std::string& symbol)
{
    if (renamed_to(symbol)) {
        // The rename moved every row of the name to the new one, and the
        // name's readings have gone there since: nothing is left to remove,
        // and a removal a lock kept out would name rows that are not there.
        return;
    }
    {
        MutexLock lock(pending_delete_mutex);
        pending_deletes.removals[symbol] = std::chrono::steady_clock::now() + lock_conflict_wait;
    }
    carry_out_deletions_soon();
}

void VexoChronovault::carry_out_deletions_soon()
{
    {
        MutexLock lock(running_loops_mutex);
        if (!running_loops.empty()) {
            return;  // the next tick of any loop carries them out
        }
    }
    // No tick will come: a worker carries them out, and tries again while a
    // lock refuses them and no loop has started meanwhile.
    boost::asio::post(*threading.io_context(), [this] {
        try {
            delete_entries();
        } catch (const std::exception&) {
            VexoSrv::Log(VexoSrv::Severity::Info, "MSG_DATABASE_STORE_ERROR", domain.c_str());
        }
        if (deletions_pending() && !threading.stopped()) {
            threading.start_new_timer(static_cast<int64_t>(10 * lock_retry_pause_ms),
                                      [this](const boost::system::error_code& error) {
                                          if (!error && !threading.stopped()) {
                                              carry_out_deletions_soon();
                                          }
                                      });
        }
    });
}

bool VexoChronovault::deletions_pending()
{
    MutexLock lock(pending_delete_mutex);
    return !pending_deletes.empty();
}

void VexoChronovault::delete_entries()
{
    {
        MutexLock lock(pending_delete_mutex);
        if (pending_deletes.empty()) {
            return;
        }
    }
    // Under another connection's lock every loop's tick would take the
    // store from all the others for an attempt the lock refuses: the
    // attempts come apart, and each first asks the lock with the store
    // shared, so that no loop waits for the answer.
    if (!deletion_retry.due()) {
        return;
    }
    if (lock_refuses_writes()) {
        deletion_retry.refused();
        MutexLock lock(pending_delete_mutex);
        give_up_removals_past_their_wait();
        return;
    }
    // No tick may record while symbol ids go away: held while the rows are
    // detached, not while they are deleted.
    MutexLock store_lock(store_mutex);
    MutexLock lock(pending_delete_mutex);
    if (pending_deletes.empty() || threading.stopped()) {
        return;
    }
    if (!carry_out_deletions()) {
        deletion_retry.refused();
    }
}

void VexoChronovault::give_up_removals_past_their_wait()
{
    // The next start removes the rows of symbols no longer configured.
    const auto now = std::chrono::steady_clock::now();
    for (auto removal = pending_deletes.removals.begin(); removal != pending_deletes.removals.end();) {
        if (now < removal->second) {
            ++removal;
            continue;
        }
        if (pending_deletes.all || pending_deletes.symbols.count(removal->first) != 0) {
            // A deletion asked before takes every row of the symbol once
            // the lock goes, and is never given up: no row stays to name.
            removal = pending_deletes.removals.erase(removal);
            continue;
        }
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DELETE_FAILED", domain.c_str()) << removal->first;
        removal = pending_deletes.removals.erase(removal);
    }
}

bool VexoChronovault::lock_refuses_writes()
{
    SharedLock store_lock(store_mutex);
    // Without a commit interval an empty transaction of its own, with one
    // the interval's, which the units after it write into.
    const WriteUnit unit(database, recording_mutex, write_failures, units);
    return unit.conflicted();
}

bool VexoChronovault::carry_out_deletions()
{
    WriteUnit unit(database, recording_mutex, write_failures, units);
    if (unit.conflicted()) {
        // Another connection's lock: the next tick tries again.
        give_up_removals_past_their_wait();
        return false;
    }
    // Also when a detachment below fails half way.
    note_symboldata_change();
    forget_backup_symbol_id_if_deleted(pending_deletes);
    const bool requested = pending_deletes.all || !pending_deletes.symbols.empty();
    // The rows each deletion takes are detached here, at once, so that
    // what it takes is decided now: the rows recorded after its cut-off go
    // to a series of their own. Their deletion takes slices on a worker.
    if (pending_deletes.all) {
        detach_all_rows(database);
        all_deleted_before_ms = std::max(all_deleted_before_ms, pending_deletes.all_requested_ms);
        note_deletion_cutoff(pending_deletes.all_requested_ms);
    }
    // A symbol whose rows cannot be detached is named by the detachment
    // (MSG_DELETE_FAILED); the others go all the same. A symbol asked for
    // after everything was has no rows left, but its later cut-off still
    // takes the readings held since the deletion of everything.
    for (const auto& [symbol, requested_ms] : pending_deletes.symbols) {
        if (!pending_deletes.all) {
            detach_symbol_rows(database, symbol);
        }
        int64_t& cutoff = deletion_cutoffs[symbol];
        cutoff = std::max(cutoff, requested_ms);
        note_deletion_cutoff(requested_ms);
    }
    if (!pending_deletes.all) {
        for (const auto& removal : pending_deletes.removals) {
            detach_symbol_rows(database, removal.first);
        }
    }
    pending_deletes = PendingDelete();
    if (requested) {
        // Every loop re-registers its symbols at its next read, also those
        // that passed their check before this deletion.
        ++delete_generation;
    }
    delete_detached_rows_soon();
    return true;
}

void VexoChronovault::delete_detached_rows_soon()
{
    detached_rows_added.store(true);
    if (detached_rows_running.exchange(true)) {
        return;  // the walk under way finds them
    }
    boost::asio::post(*threading.io_context(), [this] { delete_detached_rows_step(); });
}

void VexoChronovault::delete_detached_rows_step()
{
    if (threading.stopped()) {
        return;  // the next start deletes what is left
    }
    const int64_t wait = slice_turns.wait_before_spare_slice(steady_now_ms());
    if (wait > 0) {
        // The loops' ticks under way since the last slice ended go first,
        // and while the loops fall behind they keep the time they need.
        delete_detached_rows_after(wait);
        return;
    }
    detached_rows_added.store(false);
    const uint64_t conflicts = Database::thread_lock_conflicts();
    DetachedSlice slice;
    int64_t pause = 0;
    try {
        slice = delete_one_detached_slice();
        detached_failure_logged.store(false);
    } catch (const std::exception&) {
        // The slice changed nothing (it runs under a savepoint): tried again.
        slice.refused = true;
        if (!refused_since(conflicts) && !detached_failure_logged.exchange(true)) {
            VexoSrv::Log(VexoSrv::Severity::Info, "MSG_DATABASE_STORE_ERROR", domain.c_str());
        }
    }
    if (!slice.refused && !slice.held_for_gap && slice.outcome.work > 0) {
        after_slice();
    }
    if (!slice.refused && !slice.held_for_gap && !slice.outcome.more) {
        detached_rows_running.store(false);
        // Rows detached after this slice looked start the walk again.
        if (detached_rows_added.load()) {
            delete_detached_rows_soon();
        }
        return;
    }
    if (slice.refused) {
        pause = static_cast<int64_t>(refused_work_pause.count());
    } else if (slice.held_for_gap) {
        pause = std::max<int64_t>(write_gap_end_ms.load() - steady_now_ms(), 0) + held_after_gap_ms;
    }
    delete_detached_rows_after(pause);
}

void VexoChronovault::delete_detached_rows_after(int64_t delay_ms)
{
    // Nothing else to do once the workers stop: the timer is then refused
    // or cancelled, and the next start takes the rest.
    threading.start_new_timer(delay_ms, [this](const boost::system::error_code& error) {
        if (!error) {
            delete_detached_rows_step();
        }
    });
}

VexoChronovault::DetachedSlice VexoChronovault::delete_one_detached_slice()
{
    DetachedSlice slice;
    int64_t began_ms = 0;
    {
        // Detached rows are no loop's: the store is not needed, only the
        // writers' turn, outside the write gap.
        WriteUnit unit(database, recording_mutex, write_failures, units, InWriteGap::Hold);
        slice.refused = unit.conflicted();
        slice.held_for_gap = unit.held_for_gap();
        if (slice.refused || slice.held_for_gap) {
            return slice;
        }
        began_ms = steady_now_ms();
        slice.outcome = delete_detached_slice(database, deletion_slice_rows);
    }
    const int64_t now_ms = steady_now_ms();
    slice_turns.slice_ended(now_ms, now_ms - began_ms);
    return slice;
}

bool VexoChronovault::deleted_by_request(const char* symbol, int64_t read_ms)
{
    // Held readings are mostly younger than every deletion: those need no
    // look-up under the deletions' lock, which each tick of every loop would
    // otherwise take once per held reading.
    if (read_ms >= newest_deletion_cutoff_ms.load() || symbol == nullptr) {
        return false;
    }
    MutexLock lock(pending_delete_mutex);
    if (read_ms < all_deleted_before_ms) {
        return true;
    }
    const auto found = deletion_cutoffs.find(symbol);
    return found != deletion_cutoffs.end() && read_ms < found->second;
}

void VexoChronovault::note_deletion_cutoff(int64_t cutoff_ms)
{
    // Written under pending_delete_mutex only; the loops read it without.
    if (cutoff_ms > newest_deletion_cutoff_ms.load()) {
        newest_deletion_cutoff_ms.store(cutoff_ms);
    }
}

void VexoChronovault::choose_backup_symbol_again()
{
    const VexoSrv::Value configuration = read_config(host, context, "");
    if (configuration["historizedSymbolList"].empty()) {
        return;
    }
    try {
        set_backup_variables(configuration);
    } catch (const HistorizeException&) {
        // The previous backup symbol stays.
    }
}

bool VexoChronovault::is_backup_symbol(const std::string& symbol)
{
    MutexLock lock(backup_symbol_mutex);
    return symbol == backup_symbol_name;
}

void VexoChronovault::forget_backup_symbol_id_if_deleted(const PendingDelete& deletion)
{
    MutexLock lock(backup_symbol_mutex);
    if (deletion.all || deletion.symbols.count(backup_symbol_name) != 0 ||
        deletion.removals.count(backup_symbol_name) != 0) {
        backup_symbol_id.store(0);
    }
}

void VexoChronovault::delete_timer_from_list(const LoopData& loop)
{
    const std::string name = unique_timer_name(loop.domain, loop.interval);
    bool last = false;
    {
        MutexLock lock(running_loops_mutex);
        last = running_loops.erase(name) != 0 && running_loops.empty();
    }
    if (!last || threading.stopped()) {
        return;
    }
    if (deletions_pending()) {
        // The last loop ended with deletions still queued.
        carry_out_deletions_soon();
    }
}

} // namespace VexoChronovault
