// The request listener: dispatch of a command group to the trend-line
// queries, the diagnostics and the deletion of recorded entries.

#include "chronovault/VexoChronovault.h"

#include <chrono>
#include <functional>

#include <boost/asio/post.hpp>

#include "chronovault/host_config.h"
#include "helper/algorithm/string.h"
#include "helper/file_helper.h"
#include "helper/log.h"
#include "helper/statement_errors.h"
#include "historize/db_queries.h"
#include "historize/historize_errors.h"
#include "historize/historize_request.h"

namespace VexoChronovault {

namespace {

// Outcome of one command: an extension error code and its text.
struct CommandOutcome {
    int32_t code = SUCCESS;
    std::string text;
};

// The key under which DeleteDatabaseEntries switches a symbol's recording off.
std::string recording_enabled_path(const std::string& symbol)
{
    return std::string("historizedSymbolList::") + symbol + "::recordingEnabled";
}

// A write value without a name deletes every row of every symbol, so only a
// map or struct whose members have their proper types may ask for it: a
// client's mistake (a number, a vector, no write value at all, a name that is
// not a text) must not read as the empty name.
void check_delete_write_value(const VexoSrv::Value& write)
{
    if (write.type() != VexoSrv::ValueType::Map && write.type() != VexoSrv::ValueType::Struct) {
        throw HistorizeException(INVALID_WRITEVALUE);
    }
    const VexoSrv::Value* symbol = write.find("symbolName");
    const VexoSrv::Value* disable = write.find("disableRecording");
    if ((symbol != nullptr && symbol->type() != VexoSrv::ValueType::String) ||
        (disable != nullptr && disable->type() != VexoSrv::ValueType::Bool)) {
        throw HistorizeException(INVALID_WRITEVALUE);
    }
}

// Sets the key to false; true when the configuration holds false afterwards.
// The host answers a change with its listeners' verdict, ours included, and
// we refuse every change inside an entry whose counts are refused although
// the host keeps the value: what the configuration holds decides, not the
// answer. The deletion queued afterwards makes every loop read it again.
bool switch_off(VexoSrv::IVexoSrvExtHost* host, const VexoSrv::Context& request_context, const std::string& path)
{
    if (host->set_config_value(request_context, path.c_str(), VexoSrv::Value(false)) == VexoSrv::ErrorValue::SUCCESS) {
        return true;
    }
    const VexoSrv::Value kept = read_config(host, request_context, path);
    return kept.type() == VexoSrv::ValueType::Bool && !kept.get_bool();
}

// Runs a request's read again while another connection's lock refuses a
// statement of it, up to `bound`, then throws LockConflictException. The
// wait is the request's own: a busy timeout on the shared connection would
// hold up the store loops and the commit tick, which give way to a lock at
// once and try again later. A refused statement may read as "no row" as
// well as fail, so whatever the read answered or threw after a refusal is
// read again; so is a statement that a lock kept from preparing (the schema
// read again after another connection changed it), which moves no count.
void read_waiting(VexoSrv::Command& command, std::chrono::milliseconds bound, const std::function<void()>& read)
{
    const VexoSrv::Value untouched = command.read_value();
    const bool answered = retry_on_lock_conflict([&] {
        command.set_read_value(untouched);
        const uint64_t conflicts = Database::thread_lock_conflicts();
        const auto refused = [conflicts] { return refused_since(conflicts); };
        try {
            read();
        } catch (const InvalidArgumentException& e) {
            if (!refused() && !is_lock_conflict(e.code())) {
                throw;
            }
            return false;
        } catch (...) {
            if (!refused()) {
                throw;
            }
            return false;
        }
        return !refused();
    }, bound.count());
    if (!answered) {
        // Half an answer read before the lock would pass for a whole one.
        command.set_read_value(untouched);
        throw LockConflictException();
    }
}

} // namespace

void VexoChronovault::on_request(VexoSrv::Context request_context, VexoSrv::CommandGroup* group)
{
    if (group == nullptr) {
        return;
    }
    HostCallGate::Pass pass(host_calls);
    for (VexoSrv::Command& command : *group) {
        CommandOutcome outcome;
        command.set_extension_result(SUCCESS);
        // A client may send a command without any mapping: no command at all.
        const char* mapping = command.mapping() != nullptr ? command.mapping() : "";
        try {
            if (!pass) {
                // Shut down: the connections are closed, nothing can be answered.
                throw HistorizeException(DATABASE);
            }
            if (VexoSrv::Algorithm::equals(mapping, "GetTrendLineData")) {
                read_waiting(command, lock_conflict_wait,
                             [&] { get_data(database, request_context, command, host, accepted_counts); });
            } else if (VexoSrv::Algorithm::equals(mapping, "GetTrendLineWindow")) {
                read_waiting(command, lock_conflict_wait, [&] { get_window(database, request_context, command); });
            } else if (VexoSrv::Algorithm::equals(mapping, "Diagnostics")) {
                read_waiting(command, lock_conflict_wait,
                             [&] { get_diagnostics(database, request_context, &command); });
            } else if (VexoSrv::Algorithm::equals(mapping, "DeleteDatabaseEntries")) {
                // Queued only: the loops re-register their series once the
                // deletion is carried out (carry_out_deletions).
                delete_database_entries(request_context, &command, host);
            } else {
                outcome.code = INVALID_CMD;
            }
        } catch (const HistorizeException& e) {
            outcome = {e.error_value(), e.what()};
        } catch (const CancelRunException&) {
            // Nothing to answer (both ends of the window "Null"): a success.
        } catch (const LockConflictException& e) {
            outcome = {DATABASE, e.what()};
        } catch (const DatabaseException&) {
            outcome.code = DATABASE;
        } catch (const std::exception& e) {
            // No exception may cross into the host.
            outcome = {UNEXPECTED, e.what()};
        }
        if (outcome.code != SUCCESS) {
            command.set_extension_result(static_cast<uint32_t>(outcome.code));
            command.set_result_string(outcome.text.c_str());
            group->set_result(static_cast<VexoSrv::ErrorValue>(command.extension_result()));
            return;
        }
        group->set_result(VexoSrv::ErrorValue::SUCCESS);
    }
}

void VexoChronovault::get_diagnostics(Database& db, VexoSrv::Context request_context, VexoSrv::Command* command)
{
    VexoSrv::Value& answer = command->read_value();
    answer.set_type(VexoSrv::ValueType::Struct);

    const VexoSrv::File::FileInfo file = VexoSrv::File::get_file_info(db.path());
    const bool file_exists = file.flags != 2;
    answer.insert_or_update("databaseSize", VexoSrv::Value(file_exists ? static_cast<double>(file.size) : 0.0));
    answer.insert_or_update("numEntries", VexoSrv::Value(query_record_count(db)));
    answer.insert_or_update("numEntriesLifetime",
                            VexoSrv::Value(static_cast<double>(query_record_count_lifetime(db))));
    answer.insert_or_update("recordingTime", VexoSrv::Value(get_recording_time(request_context, host, accepted_counts)));

    VexoSrv::Value& per_symbol =
        answer.insert_or_update("estimatedDatabaseSizePerSymbol", VexoSrv::Value(VexoSrv::ValueType::Struct));
    double total = 0.0;
    {
        MutexLock lock(size_estimates_mutex);
        for (const auto& estimate : size_estimates) {
            per_symbol.insert_or_update(estimate.first, VexoSrv::Value(estimate.second));
            total += estimate.second;
        }
    }
    answer.insert_or_update("estimatedDatabaseSize", VexoSrv::Value(total));
}

void VexoChronovault::rename_size_estimate(const std::string& old_name, const std::string& new_name)
{
    MutexLock lock(size_estimates_mutex);
    const auto found = size_estimates.find(old_name);
    if (found == size_estimates.end()) {
        return;
    }
    const double estimate = found->second;
    size_estimates.erase(found);
    size_estimates[new_name] = estimate;
}

void VexoChronovault::delete_database_entries(VexoSrv::Context request_context, VexoSrv::Command* command,
                                              VexoSrv::IVexoSrvExtHost* request_host)
{
    const VexoSrv::Value& write = command->write_value();
    check_delete_write_value(write);
    const VexoSrv::Value symbols = read_config(request_host, request_context, "historizedSymbolList");
    const std::string symbol = write["symbolName"].get_string();
    const bool disable = write["disableRecording"].get_bool();

    std::vector<std::string> to_switch_off;
    if (!symbol.empty()) {
        const VexoSrv::Value* entry = symbols.find(symbol);
        if (entry == nullptr || entry->empty()) {
            throw HistorizeException(SYMBOL_NOT_FOUND);
        }
        if (disable) {
            to_switch_off.push_back(symbol);
        }
    } else if (disable) {
        for (auto entry = symbols.begin(); entry != symbols.end(); ++entry) {
            to_switch_off.push_back(entry.name());
        }
    }
    // A deletion whose recording could not be stopped would be refilled at
    // once: the command fails and nothing is queued.
    for (const std::string& name : to_switch_off) {
        const std::string path = recording_enabled_path(name);
        if (!switch_off(request_host, request_context, path)) {
            throw HistorizeException(UPDATE_FAILED, path);
        }
        // In force whatever the host's notification of it answered: an entry
        // whose counts are refused is switched off with the others.
        accepted_counts.switch_off(name);
    }
    queue_delete(symbol);
}

void VexoChronovault::queue_delete(const std::string& symbol)
{
    // The time of the request: the readings held from before it go with the
    // rows, those read after it stay.
    const int64_t requested_ms = VexoSrv::Timestamp::now().milliseconds();
    {
        MutexLock lock(pending_delete_mutex);
        if (symbol.empty()) {
            pending_deletes.all = true;
            pending_deletes.all_requested_ms = requested_ms;
            pending_deletes.symbols.clear();
        } else {
            // Also behind a deletion of everything: the symbol's later
            // cut-off takes the readings held since that request.
            pending_deletes.symbols[symbol] = requested_ms;
        }
    }
    carry_out_deletions_soon();
}

} // namespace VexoChronovault
