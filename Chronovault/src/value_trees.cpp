// Value trees of recorded values (table value) and the type trees of the
// symbols (table structure).

#include "chronovault/VexoChronovault.h"

#include <cstring>
#include <optional>

#include "chronovault/host_config.h"
#include "chronovault/tick_windows.h"
#include "chronovault/write_unit.h"
#include "helper/algorithm/number.h"
#include "helper/log.h"
#include "helper/symbol_path.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/store_queries.h"
#include "historize/structure_tree.h"
#include "historize/value_row.h"

namespace VexoChronovault {

namespace {

bool enters_windows(const VexoSrv::Value& value, const VexoSrv::Command& command)
{
    if (value.type() == VexoSrv::ValueType::Null) {
        // A failed read of a numeric symbol still enters its windows.
        return command.result() != VexoSrv::ErrorValue::SUCCESS;
    }
    return is_numeric(value.type());
}

// The datum of a row that does not go through the windows: texts, bytes
// and times are stored (times as nanoseconds); null, containers (their
// members get rows of their own) and records store none.
VexoSrv::Value plain_datum(const VexoSrv::Value& value)
{
    switch (value.type()) {
    case VexoSrv::ValueType::String:
    case VexoSrv::ValueType::Binary:
    case VexoSrv::ValueType::DateTime:
    case VexoSrv::ValueType::TimeSpan:
        return value;
    default:
        return VexoSrv::Value();
    }
}

// A result name as stored: NULL for success.
std::optional<std::string> stored_result_name(const std::string& name)
{
    if (name.empty() || name == "SUCCESS") {
        return std::nullopt;
    }
    return name;
}

} // namespace

int32_t VexoChronovault::insert_value(VexoSrv::Command& command, const std::string& name, int64_t& root_id,
                                      ExecuteQueriesEachTick& queries, TickWindows& windows, uint32_t filter,
                                      int32_t archive, uint8_t flag, int64_t parent_id, const std::string& path)
{
    const VexoSrv::Value& value = command.read_value();
    const Filter code = static_cast<Filter>(filter);
    const RecordingFlags flags = static_cast<RecordingFlags>(flag);
    // The key selects the windows: the symbol's name for the root, the
    // member's path below it.
    const std::string& key = path.empty() ? name : path;
    ValueRow row;

    const bool numeric = enters_windows(value, command);
    if (numeric) {
        windows.fold(code, key, value, command, flags);
        windows.fill_row(code, row, key, value, command, flags);
    } else {
        row.value = plain_datum(value);
        row.flag = code == RAW_DATA ? flag : static_cast<int32_t>(windows.flags_of(code, key));
        row.result = static_cast<int32_t>(command.result());
        row.extension_result = static_cast<int32_t>(command.extension_result());
    }

    // Parent and structure node.
    if (parent_id != -1 && !path.empty()) {
        row.parent_id = parent_id;
        int64_t structure_id = queries.structure_id_by_path(path, archive);
        if (structure_id == 0) {
            // A member that the stored tree lacks (a map key that is new
            // with this value) gets its type row now, or its name is lost.
            // Should that fail, the value is still kept, as it was before.
            try {
                insert_member_structure(database, value, name, static_cast<uint64_t>(archive),
                                        parent_id == root_id ? std::nullopt : std::optional<int64_t>(parent_id),
                                        path);
                structure_id = queries.structure_id_by_path(path, archive);
            } catch (const HistorizeException&) {
            }
        }
        if (structure_id != 0) {
            row.structure_id = structure_id;
        }
    }
    if (root_id != 0) {
        row.root_valueid = root_id;
    }

    const auto result_code = static_cast<VexoSrv::ErrorValue>(windows.result(code, command, key));
    row.result_text = stored_result_name(host_error_name(result_code));
    const char* command_domain = command.domain();
    if (command_domain != nullptr && std::strcmp(command_domain, default_domain) == 0) {
        const auto extension_code = static_cast<uint32_t>(windows.extension_result(code, command, key));
        row.extension_result_text = stored_result_name(error_name(extension_code));
    }

    if (!queries.insert_value_row(row)) {
        return ::VexoChronovault::DATABASE;
    }
    const int64_t id = database.insert_id();
    const bool root = root_id == 0;
    windows.keep_row_id(code, key, id, numeric, root);
    if (root) {
        root_id = id;
    }
    return insert_children(value, key, root_id, queries, windows, filter, archive, flag, id);
}

int32_t VexoChronovault::insert_children(const VexoSrv::Value& value, const std::string& key, int64_t& root_id,
                                         ExecuteQueriesEachTick& queries, TickWindows& windows,
                                         uint32_t filter, int32_t archive, uint8_t flag, int64_t parent_id)
{
    // Every child is written; the first failure is the one reported.
    int32_t result = ::VexoChronovault::SUCCESS;
    const auto write_child = [&](const VexoSrv::Value& child, const std::string& child_name,
                                 const std::string& child_path) {
        VexoSrv::Command child_command;
        child_command.set_read_value(child);
        const int32_t child_result = insert_value(child_command, child_name, root_id, queries, windows,
                                                  filter, archive, flag, parent_id, child_path);
        if (result == ::VexoChronovault::SUCCESS) {
            result = child_result;
        }
    };
    switch (value.type()) {
    case VexoSrv::ValueType::Map:
    case VexoSrv::ValueType::Struct:
        for (auto member = value.begin(); member != value.end(); ++member) {
            std::string child_path = key;
            VexoSrv::append_path(child_path, member.name(), value.type());
            write_child(*member, member.name(), child_path);
        }
        break;
    case VexoSrv::ValueType::Vector:
        for (auto element = value.begin(); element != value.end(); ++element) {
            std::string child_path = key;
            VexoSrv::append_path(child_path, static_cast<uint64_t>(element.index()));
            write_child(*element, VexoSrv::Algorithm::to_string(static_cast<uint64_t>(element.index())), child_path);
        }
        break;
    default:
        break;
    }
    return result;
}

bool VexoChronovault::structure_add_update_entry(VexoSrv::Command& command, HistorizeSymbolData& data,
                                                 ExecuteQueriesEachTick& statements)
{
    try {
        WriteUnit unit(database, recording_mutex, write_failures, units);
        if (unit.conflicted()) {
            return false;
        }
        const VexoSrv::Value& value = command.read_value();
        const std::optional<StoredStructure> stored = statements.stored_structure(data.symbol);
        if (!stored) {
            statements.insert_structure(value, data.symbol, static_cast<uint64_t>(data.archive), false);
            return true;
        }
        data.last_type = stored->root_type;
        if (data.archive != stored->symboldata_archive) {
            // The name's series moved on under the loop (a listener closed
            // the archive): it records into the newest one, with its tree.
            data.archive = stored->symboldata_archive;
            data.symboldata_generation = -1;
            data.ring_within = -1;
            if (stored->structure_archive < stored->symboldata_archive) {
                statements.insert_structure(value, data.symbol, static_cast<uint64_t>(data.archive), false);
            }
        } else if (value.isset() && static_cast<int32_t>(value.type()) != stored->root_type) {
            statements.insert_structure(value, data.symbol, static_cast<uint64_t>(data.archive), true);
        } else if (stored->structure_archive < stored->symboldata_archive) {
            statements.insert_structure(value, data.symbol, static_cast<uint64_t>(data.archive), false);
        }
    } catch (const HistorizeException&) {
        if (data.log_state != 1) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_INSERT_FAILED", domain.c_str()) << "structure";
        }
        data.log_state = 1;
    }
    return true;
}

} // namespace VexoChronovault
