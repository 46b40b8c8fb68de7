/*
 * Converts commands to and from JSON in two shapes, picked by JsonSettings::RequestForm: a plain
 * form that mirrors the command's fields, and a wire form, read as a request and written as a
 * response with its error object. Reading runs as a chain of small readers that fill the target
 * directly and stop at the first failure, so a command whose read failed may be partly filled.
 * While a request is read, a running hash collects its domain, paging, symbol, options and write
 * value in a fixed sequence. Options gathered early in that read decide whether the write value
 * counts at the end.
 */
#include "converters/command_json_converter.h"

#include <cstring>

#include "converters/command_option_json_converter.h"
#include "converters/enum_json_converter.h"
#include "converters/record_members.h"
#include "converters/time_json_converter.h"
#include "converters/value_json_converter.h"
#include "helper/algorithm/string.h"
#include "helper/error_names.h"
#include "helper/exceptions.h"
#include "helper/hash_helper.h"
#include "helper/symbol_path.h"
#include "json/filter.h"
#include "json/json_helper.h"

namespace VexoSrv {
namespace converters {
namespace {

// Compared with std::string by content. It is a literal that lives as long as the program, so
// generate_error_object may put it into a document by reference.
const char* const server_domain = "VexoSrv";

// Settings that ask for a stored or strictly checked command: the processing
// times stay points in time and a session's options are not added.
constexpr JsonConverterSettings strict_settings = JsonSettings::LeaveOut | JsonSettings::RequiredMembers |
                                                  JsonSettings::StrictFlagNames | JsonSettings::Typed |
                                                  JsonSettings::Hash;

// Building a std::string from a null pointer is undefined, so texts that may be null pass through
// here first. The result is the caller's own pointer or a literal, and no text is copied.
const char* text_of(const char* text) { return text == nullptr ? "" : text; }

// The mask is a plain uint32_t because callers test both InternalCommandOption enumerators and
// CommandFlags constants. A mask of several bits matches when one of them is set.
bool has_flag(InternalCommandOption flags, uint32_t bit) { return (static_cast<uint32_t>(flags) & bit) != 0; }
bool has_option(CommandOption options, CommandOption option) { return (options & option) != CommandOption::None; }

void add_int_member(rapidjson::Value& target, const char* name, int32_t value, JsonAllocator& allocator)
{
    // StringRef keeps the pointer and copies nothing, so `name` must outlive the document. Pass
    // string literals.
    target.AddMember(rapidjson::StringRef(name), rapidjson::Value(value), allocator);
}

void add_uint_member(rapidjson::Value& target, const char* name, uint32_t value, JsonAllocator& allocator)
{
    // The same rule holds here: `name` is referenced and must outlive the document.
    target.AddMember(rapidjson::StringRef(name), rapidjson::Value(value), allocator);
}

// Reads `json` into `target` with the value converter and a counter of its own.
ResultPair read_value(const rapidjson::Value& json, Value& target, JsonConverterSettings settings, uint32_t& counter,
                      const std::string& path)
{
    // With JsonSettings::Hash in the settings, callers take `counter` as the value's own hash. The
    // others pass a variable they throw away.
    return JsonConverterBase<Value>::get().from_json(json, target, settings, counter, path);
}

// A "Raw" read value is JSON text of its own; it becomes "readValue" when it
// parses. The bounded parser keeps hostile nesting off the stack. It parses
// in place on a copy of the text in the target's pool, where the parsed
// strings point to, so the parsed tree is moved rather than copied.
void add_raw_read_value(const Value& read, rapidjson::Value& target, JsonAllocator& allocator)
{
    // Sharing the target's allocator lets the parsed tree outlive this local document, as its
    // nodes belong to the target's pool.
    JsonDocument document(&allocator, json_parse_stack_capacity);
    // Text that does not parse is no error for the response: the member "readValue" is just not
    // added.
    if (!parse_json(document, read.get_string().c_str()))
        return;
    rapidjson::Value parsed;
    // Swap moves the root out of the document into an ordinary value, the type AddMember takes
    // over.
    parsed.Swap(document);
    target.AddMember(rapidjson::StringRef("readValue"), parsed, allocator);
}

// A member of the plain form read by the converter of type T.
template <typename T, typename Set>
ResultPair read_with(const rapidjson::Value& json, const char* name, JsonConverterSettings settings,
                     const std::string& path, Set set)
{
    // T appears in no argument, so it cannot be deduced and callers must name it, as in
    // read_with<ErrorValue>.
    return detail::read_member(json, name, settings, settings, path, T(), set);
}

// An unsigned 32-bit member of the plain form.
template <typename Set>
ResultPair read_uint(const rapidjson::Value& json, const char* name, JsonConverterSettings settings,
                     const std::string& path, Set set)
{
    const rapidjson::Value* member = detail::find_member(json, name);
    // absent_member gets the settings and decides the outcome for a missing member. `set` is not
    // called then, so the target keeps what it had.
    if (member == nullptr)
        return detail::absent_member(settings, path, name);
    // IsUint refuses negative numbers, fractions and numbers above 4294967295, so -1 and 1.5 both
    // end as TYPE_MISMATCH and never wrap or get cut.
    if (!member->IsUint())
        return process_error(ErrorValue::TYPE_MISMATCH, path, name);
    set(member->GetUint());
    return ResultPair();
}

// An optional value member of the plain form, read with the settings.
ResultPair read_optional_value(const rapidjson::Value& json, const char* name, Value& target,
                               JsonConverterSettings settings, const std::string& path)
{
    const rapidjson::Value* member = detail::find_member(json, name);
    // A missing member counts as success whatever the settings say, and `target` stays as it was.
    if (member == nullptr)
        return ResultPair();
    // The plain form has no running hash, so the counter is dropped after the call.
    uint32_t dropped = 0;
    return read_value(*member, target, settings, dropped, concat_path(path, name));
}

// Reads the command option flags of `name` (settings 0, no path) into `read`.
ResultPair read_options(const rapidjson::Value& member, CommandOption& read)
{
    read = CommandOption::None;
    return JsonConverterBase<CommandOption>::get().from_json(member, read, 0, std::string());
}

// "limit" and "offset": a number must be a signed 32-bit integer (a fraction
// or a double beyond the range has no integer to store). Anything else is
// left out of the paging and hashes as 0.
ResultPair read_paging_number(const rapidjson::Value& json, const char* name, Value& paging, uint32_t& hash,
                              const std::string& path)
{
    const rapidjson::Value* member = detail::find_member(json, name);
    // A text such as "10" is treated like a missing member. A request without "limit" and one with
    // "limit" 0 feed the same number to the hash, but only the second leaves an entry in `paging`.
    if (member == nullptr || !member->IsNumber()) {
        Hash::hashlist(hash, 0);
        return ResultPair();
    }
    // 2147483647 is accepted, while 2147483648 and 10.5 stop the whole request with PAGING.
    if (!member->IsInt())
        return process_error(ErrorValue::PAGING, path, name);
    paging[name] = Value(member->GetInt());
    Hash::hashlist(hash, member->GetInt());
    return ResultPair();
}

// A paging entry read as a value ("filter" given as a value, "filterMap",
// "maxSubSymbolDepth"); its own hash enters the request hash.
ResultPair read_paging_value(const rapidjson::Value& member, const char* name, Value& paging, uint32_t& hash)
{
    // Starts at 0 for each entry, so the entry's hash depends on its content alone and enters the
    // request hash as a single number.
    uint32_t counter = 0;
    Value& entry = paging[name];
    const ResultPair result =
        read_value(member, entry, JsonSettings::Storage | JsonSettings::Hash, counter, std::string());
    // On failure the request hash stays untouched, and the callers pass the failure on.
    if (result.success())
        Hash::hashlist(hash, static_cast<int32_t>(counter));
    return result;
}

// A filter may come as text or as a value. Text is parsed and stored in its object form, so later
// users of the paging do not find a filter string there. Other JSON types are read as they are.
ResultPair read_filter(const rapidjson::Value& json, Value& paging, uint32_t& hash)
{
    const rapidjson::Value* member = detail::find_member(json, "filter");
    if (member == nullptr) {
        Hash::hashlist(hash, 0);
        return ResultPair();
    }
    if (!member->IsString())
        return read_paging_value(*member, "filter", paging, hash);
    Value filter;
    try {
        // The length is passed along, so a null character inside the JSON string does not cut the
        // filter short.
        filter = Filter::from_string(std::string(member->GetString(), member->GetStringLength())).to_value();
    } catch (const TavikSrvException&) {
        // The readers report failure by return value, so the parser's exception is turned into one
        // here. Exceptions of other types still pass through.
        return ResultPair(ErrorValue::PAGING, "Unable to convert the given filter to the object format.");
    }
    Value& stored = paging["filter"];
    stored = std::move(filter);
    // Hashed from the stored entry, because `filter` has been moved from and no longer holds the
    // value.
    Hash::hashlist(hash, static_cast<int32_t>(Hash::get_hash(stored)));
    return ResultPair();
}

// A successful read feeds exactly six items to the hash, in the order limit, offset, orderBy,
// filter, filterMap, maxSubSymbolDepth. Missing ones count as 0, so each item keeps its place in
// the sequence. Adding, dropping or reordering an item changes the hash of existing requests.
ResultPair read_paging(const rapidjson::Value& json, Command& target, uint32_t& hash, const std::string& path)
{
    Value& paging = target.paging();
    for (const char* name : {"limit", "offset"}) {
        const ResultPair result = read_paging_number(json, name, paging, hash, path);
        if (!result.success())
            return result;
    }
    const rapidjson::Value* order = detail::find_member(json, "orderBy");
    // An "orderBy" that is not a string is ignored like a missing one and does not fail the
    // request.
    if (order != nullptr && order->IsString()) {
        paging["orderBy"] = Value(order->GetString(), order->GetStringLength());
        Hash::hashlist(hash, order->GetString());
    } else {
        Hash::hashlist(hash, 0);
    }
    ResultPair result = read_filter(json, paging, hash);
    if (!result.success())
        return result;
    for (const char* name : {"filterMap", "maxSubSymbolDepth"}) {
        const rapidjson::Value* member = detail::find_member(json, name);
        if (member == nullptr) {
            Hash::hashlist(hash, 0);
            continue;
        }
        result = read_paging_value(*member, name, paging, hash);
        if (!result.success())
            return result;
    }
    return ResultPair();
}

// "name", "mapping", "domain", "options", "result", "extensionResult" and
// "resultString" of the plain form: what the command is and how it ended.
ResultPair read_plain_results(const rapidjson::Value& json, Command& target, JsonConverterSettings settings,
                              const std::string& path)
{
    ICommandMapper& mapper = target.mapper();
    // Each step below runs only if the one before it succeeded, so `result` ends up with the first
    // failure and the later members stay unread.
    ResultPair result =
        detail::read_text_member(json, "name", settings, path, [&](const char* text) { target.set_name(text); });
    if (result.success())
        result = detail::read_text_member(json, "mapping", settings, path,
                                          [&](const char* text) { mapper.set_mapping(text); });
    if (result.success())
        result = detail::read_text_member(json, "domain", settings, path,
                                          [&](const char* text) { mapper.set_domain(text); });
    if (result.success())
        result = read_with<CommandOption>(json, "options", settings, path,
                                          [&](CommandOption options) { target.set_options(options); });
    if (result.success())
        result = read_with<ErrorValue>(json, "result", settings, path,
                                       [&](ErrorValue value) { mapper.set_result(value); });
    if (result.success())
        result = read_uint(json, "extensionResult", settings, path,
                           [&](uint32_t value) { target.set_extension_result(value); });
    if (result.success())
        result = detail::read_text_member(json, "resultString", settings, path,
                                          [&](const char* text) { target.set_result_string(text); });
    return result;
}

// "processedStart" and "processedEnd" of the plain form, each when present,
// as points in time.
ResultPair read_processing_times(const rapidjson::Value& json, Command& target, JsonConverterSettings settings,
                                 const std::string& path)
{
    // Each row pairs a member name with the setter for it, so both times go through the same
    // checks.
    const struct {
        const char* name;
        void (Command::*set)(Timestamp);
    } times[] = {{"processedStart", &Command::set_processing_start}, {"processedEnd", &Command::set_processing_end}};
    for (const auto& time : times) {
        const rapidjson::Value* member = detail::find_member(json, time.name);
        if (member == nullptr)
            continue;
        Timestamp value;
        const ResultPair result =
            JsonConverterBase<Timestamp>::get().from_json(*member, value, settings, concat_path(path, time.name));
        if (!result.success())
            return result;
        (target.*time.set)(value);
    }
    return ResultPair();
}

// "path", "symbolName", "flags" and "hash" of the plain form: what the
// command's mapper keeps. `flags` is set to the flags read (None without).
ResultPair read_plain_mapper(const rapidjson::Value& json, ICommandMapper& mapper, JsonConverterSettings settings,
                             const std::string& path, InternalCommandOption& flags)
{
    ResultPair result =
        detail::read_text_member(json, "path", settings, path, [&](const char* text) { mapper.set_path(text); });
    if (result.success())
        result = detail::read_text_member(json, "symbolName", settings, path,
                                          [&](const char* text) { mapper.set_symbol_name(text); });
    if (result.success())
        result = read_with<InternalCommandOption>(json, "flags", settings, path, [&](InternalCommandOption read) {
            // The flags go to the mapper and also back to the caller, because
            // read_plain_read_value needs them to know how to store "readValue".
            flags = read;
            mapper.set_internal_options(read);
        });
    if (result.success())
        result = read_uint(json, "hash", settings, path, [&](uint32_t value) { mapper.set_hash(value); });
    return result;
}

// "readValue" of the plain form; with the flag "Raw" the member's JSON text
// is kept as a string, as a "Raw" read value is written.
ResultPair read_plain_read_value(const rapidjson::Value& json, Command& target, InternalCommandOption flags,
                                 JsonConverterSettings settings, const std::string& path)
{
    const rapidjson::Value* read = detail::find_member(json, "readValue");
    if (read == nullptr)
        return ResultPair();
    // With "Raw", a member {"a":1} is stored as the text {"a":1}. Without it, the same member
    // becomes a structured value. This is why the flags must be read before this function runs.
    if (has_flag(flags, static_cast<uint32_t>(InternalCommandOption::Raw))) {
        target.set_read_value(Value(detail::write_compact(*read)));
        return ResultPair();
    }
    // Read into a local first, so the target's read value is replaced only once the conversion has
    // succeeded.
    Value value;
    uint32_t dropped = 0;
    const ResultPair result = read_value(*read, value, settings, dropped, concat_path(path, "readValue"));
    if (result.success())
        target.set_read_value(std::move(value));
    return result;
}

// Where a request's symbol leads: the domain the command is given, the
// mapped symbol's options as its parameter value (empty when none), and
// whether the mapped symbol asks for a unique hash.
struct SymbolTarget {
    // Stays empty when ResolveSymbol is set but there is no resolver or it finds no mapped symbol.
    std::string domain;
    Value parameter_value;
    // When true, from_json_request adds CommandOption::UniqueHash to the command's options.
    bool unique_hash = false;
};

// With ResolveSymbol the mapped symbol of the symbol's base name (before a
// path separator or "[") decides: its domain enters `hash` and replaces
// `domain`, by the server's for a relocated symbol. Without it the symbol
// goes to the caller's `domain`.
SymbolTarget resolve_symbol(ICommandResolver* resolver, const std::string& symbol, JsonConverterSettings settings,
                            uint32_t& hash, std::string& domain)
{
    SymbolTarget resolved;
    if (!(settings & JsonSettings::ResolveSymbol)) {
        resolved.domain = domain;
        return resolved;
    }
    // Without a resolver nothing can be looked up: `hash` and the caller's `domain` stay unchanged
    // and the command gets an empty domain.
    if (resolver == nullptr)
        return resolved;
    // Works on a copy, as the command keeps the full symbol as its name. "Axis[3]" is looked up as
    // "Axis".
    std::string base = symbol;
    Algorithm::erase_from(base, path_separator());
    Algorithm::erase_from(base, '[');
    if (const auto parameters = resolver->find_mapped_symbol(base.c_str())) {
        resolved.domain = parameters->domain;
        Hash::hashlist(hash, resolved.domain.c_str());
        // For a relocated symbol the two domains differ: the caller's `domain` becomes the
        // server's, while the command and the hash keep the mapped symbol's own.
        domain = parameters->is_relocated() ? server_domain : resolved.domain;
        resolved.parameter_value = parameters->options;
        resolved.unique_hash = parameters->force_unique_hash();
    }
    return resolved;
}

// "commandOptions" are added to `options`, then "disabledCommandOptions"
// taken away.
ResultPair read_option_changes(const rapidjson::Value& json, CommandOption& options)
{
    // The order of the rows matters: a flag named in both members ends up removed. With options
    // 0011, "commandOptions" 0100 and "disabledCommandOptions" 0001, the result is first 0111 and
    // then 0110.
    const struct {
        const char* name;
        bool added;
    } changes[] = {{"commandOptions", true}, {"disabledCommandOptions", false}};
    for (const auto& change : changes) {
        const rapidjson::Value* member = detail::find_member(json, change.name);
        if (member == nullptr)
            continue;
        CommandOption read = CommandOption::None;
        const ResultPair result = read_options(*member, read);
        // `options` may already hold the added flags at this point. The caller returns on failure
        // before it stores them, so the command's own options do not change.
        if (!result.success())
            return result;
        options = change.added ? options | read : options & ~read;
    }
    return ResultPair();
}

// A request's "readValue", member names checked. Without one the command
// has no read value and its response sends none as null.
ResultPair read_request_read_value(const rapidjson::Value& json, Command& target)
{
    // The value is read straight into the command and its counter is dropped: a read value has no
    // influence on the request hash.
    if (const rapidjson::Value* read = detail::find_member(json, "readValue")) {
        uint32_t dropped = 0;
        return read_value(*read, target.read_value(), JsonSettings::CheckMemberNames | JsonSettings::Storage, dropped,
                          std::string());
    }
    ICommandMapper& mapper = target.mapper();
    // The flags are fetched, changed in this one bit and set back, so the others survive.
    // to_json_response tests the bit to decide whether an unset read value is written.
    mapper.set_internal_options(static_cast<InternalCommandOption>(
        static_cast<uint32_t>(mapper.internal_options()) & ~CommandFlags::SendNullReadValue));
    target.set_read_value(Value());
    return ResultPair();
}

// A request's "writeValue", member names checked; its own hash enters the
// request's `hash` when `hashed`.
ResultPair read_request_write_value(const rapidjson::Value& json, Command& target, bool hashed, uint32_t& hash)
{
    const rapidjson::Value* write = detail::find_member(json, "writeValue");
    if (write == nullptr) {
        // Clears what an earlier use of the same command may have left.
        target.set_write_value(Value());
        return ResultPair();
    }
    // Kept apart from the request hash, so the value can be read with its hash and that hash still
    // be left out.
    uint32_t write_hash = 0;
    const ResultPair result =
        read_value(*write, target.write_value(),
                   JsonSettings::CheckMemberNames | JsonSettings::Storage | JsonSettings::Hash, write_hash,
                   std::string());
    if (!result.success())
        return result;
    ICommandMapper& mapper = target.mapper();
    // Set only after the value was read without error, so a failed read does not mark the command
    // as having a write value.
    mapper.set_internal_options(static_cast<InternalCommandOption>(
        static_cast<uint32_t>(mapper.internal_options()) | CommandFlags::HasWriteValue));
    // Combined by exclusive or and not through Hash::hashlist: a request hash of 0x0F and a write
    // hash of 0x05 give 0x0A, and a write hash of 0 changes nothing.
    if (hashed)
        hash ^= write_hash;
    return ResultPair();
}

void write_paging(const Value& paging, rapidjson::Value& target, JsonAllocator& allocator)
{
    // One of "offset" and "limit" is enough to write all three numbers. "maxEntries" is not among
    // the members that read_paging takes from a request.
    if (paging["offset"].isset() || paging["limit"].isset()) {
        add_int_member(target, "offset", paging["offset"].get_int32(), allocator);
        add_int_member(target, "limit", paging["limit"].get_int32(), allocator);
        add_int_member(target, "maxEntries", paging["maxEntries"].get_int32(), allocator);
    }
    if (paging["orderBy"].isset())
        detail::add_text_member(target, "orderBy", paging["orderBy"].get_string().c_str(), allocator);
    for (const char* name : {"filter", "filterMap", "maxSubSymbolDepth"})
        if (paging[name].isset())
            detail::add_member(target, name, paging[name], allocator, JsonSettings::Storage);
}

}  // namespace

void processed_start_to_json(const Command& command, rapidjson::Value& target, JsonAllocator& allocator,
                             JsonConverterSettings settings)
{
    // A single flag out of strict_settings is enough to switch durations off, even if the command
    // asks for them.
    const bool durations =
        has_option(command.options(), CommandOption::ProcessTimingAsTimespan) && !(settings & strict_settings);
    const struct {
        const char* name;
        Timestamp time;
    } times[] = {{"processedStart", command.processing_start()}, {"processedEnd", command.processing_end()}};
    for (const auto& time : times) {
        // Zero or less is taken as a time that was not set, and its member is left out.
        if (time.time.nanoseconds() <= 0)
            continue;
        // Nothing is subtracted here: the stored nanosecond count itself is written as a duration,
        // so 1500000000 stands for 1.5 seconds.
        if (durations)
            detail::add_member(target, time.name, Timespan(time.time.nanoseconds()), allocator, settings);
        else
            detail::add_member(target, time.name, time.time, allocator, settings);
    }
}

void JsonConverter<Command>::to_json(const Command& command, rapidjson::Value& target, JsonAllocator& allocator,
                                     JsonConverterSettings settings) const
{
    // A target that is already an object keeps its members, which is how generate_error_object can
    // meet an "error" that was there before.
    if (!target.IsObject())
        target.SetObject();
    // When writing, RequestForm selects the response to a request. When reading, the same flag
    // selects the request itself.
    if (settings & JsonSettings::RequestForm)
        to_json_response(command, target, allocator, settings);
    else
        to_json_plain(command, target, allocator, settings);
}

void JsonConverter<Command>::to_json_plain(const Command& command, rapidjson::Value& target,
                                           JsonAllocator& allocator, JsonConverterSettings settings) const
{
    detail::add_text_member(target, "name", command.name(), allocator);
    detail::add_text_member(target, "mapping", command.mapping(), allocator);
    detail::add_text_member(target, "domain", command.domain(), allocator);
    detail::add_member(target, "options", command.options(), allocator, settings);
    detail::add_member(target, "result", command.result(), allocator, settings);
    add_uint_member(target, "extensionResult", command.extension_result(), allocator);
    detail::add_text_member(target, "resultString", command.result_string(), allocator);
    // has_paging is asked before paging() is called, and paging that exists but is unset is left
    // out as well.
    if (command.has_paging() && command.paging().isset())
        detail::add_member(target, "paging", command.paging(), allocator, settings);
    detail::add_text_member(target, "customerData", command.customer_data(), allocator);
    // from_json_plain tests the same flag, so a command written with LeaveOut is also read back
    // without its times.
    if (!(settings & JsonSettings::LeaveOut))
        processed_start_to_json(command, target, allocator, settings);
    detail::add_text_member(target, "path", command.path(), allocator);
    detail::add_text_member(target, "symbolName", command.mapper().symbol_name(), allocator);
    detail::add_member(target, "flags", command.mapper().internal_options(), allocator, settings);
    if (settings & JsonSettings::Hash)
        add_uint_member(target, "hash", command.mapper().hash(), allocator);
    // The read value is written only on demand, whereas the write value below goes out whenever it
    // is set.
    if ((settings & JsonSettings::CommandReadValue) && command.read_value().isset())
        detail::add_member(target, "readValue", command.read_value(), allocator, settings);
    if (command.write_value().isset())
        detail::add_member(target, "writeValue", command.write_value(), allocator, settings);
}

void JsonConverter<Command>::to_json_response(const Command& command, rapidjson::Value& target,
                                              JsonAllocator& allocator, JsonConverterSettings settings) const
{
    detail::add_text_member(target, "symbol",
                            (settings & JsonSettings::ResolveSymbol) ? command.mapping() : command.name(), allocator);
    // Either number makes an error: a result of SUCCESS with an extension result of 7 still gets
    // an "error" object.
    if (command.result() != ErrorValue::SUCCESS || command.extension_result() != 0)
        generate_error_object(command, target, allocator);
    // Host getters answer null for an unset text.
    if (!Algorithm::empty(text_of(command.customer_data())))
        detail::add_text_member(target, "customerData", command.customer_data(), allocator);

    const InternalCommandOption flags = command.mapper().internal_options();
    const Value& read = command.read_value();
    // A "Raw" value that is not a string falls through to the normal branch below. Once this
    // branch is taken, text that does not parse leaves "readValue" out, even if SendNullReadValue
    // is set.
    if (read.isset() && has_flag(flags, static_cast<uint32_t>(InternalCommandOption::Raw)) &&
        read.type() == ValueType::String)
        add_raw_read_value(read, target, allocator);
    else if (read.isset() || has_flag(flags, CommandFlags::SendNullReadValue))
        detail::add_member(target, "readValue", read, allocator,
                           settings | JsonSettings::CheckMemberNames | JsonSettings::Storage);

    // The response has its own switch for the times; LeaveOut does not suppress them here but only
    // rules out durations.
    if (!(settings & JsonSettings::NoProcessingTimes))
        processed_start_to_json(command, target, allocator, settings);
    // The write value is sent back only if it is set and either the mapper's flag or the command's
    // option asks for it.
    if (command.write_value().isset() &&
        (has_flag(flags, static_cast<uint32_t>(InternalCommandOption::PreserveWriteValue)) ||
         has_option(command.options(), CommandOption::SendWriteValue)))
        detail::add_member(target, "writeValue", command.write_value(), allocator, settings | JsonSettings::Storage);
    if (command.has_symbol_options() && command.symbol_options().isset())
        detail::add_member(target, "symbolOptions", command.symbol_options(), allocator, settings);
    if (command.has_paging())
        write_paging(command.paging(), target, allocator);
    // The options are written with EnumNames whatever settings the caller gave, and the member is
    // absent when no option is set.
    if (command.options() != CommandOption::None)
        detail::add_member(target, "commandOptions", command.options(), allocator, JsonSettings::EnumNames);
}

void JsonConverter<Command>::generate_error_object(const Command& command, rapidjson::Value& target,
                                                   JsonAllocator& allocator) const
{
    // Copied into a std::string because a default text may replace it below.
    std::string reason = text_of(command.result_string());
    const std::string domain = text_of(command.domain());
    std::string message;

    if (!target.IsObject())
        target.SetObject();
    rapidjson::Value* error = nullptr;
    const auto existing = target.FindMember("error");
    if (existing != target.MemberEnd()) {
        error = &existing->value;
        // Members can only be added to an object; anything else is replaced.
        if (!error->IsObject())
            error->SetObject();
    } else {
        // Adding a member can move the object's member array, so the pointer to the new entry is
        // taken afterwards, from the last position.
        target.AddMember(rapidjson::StringRef("error"), rapidjson::Value(rapidjson::kObjectType), allocator);
        error = &(target.MemberEnd() - 1)->value;
    }

    // Only the looked-up texts depend on this option. A result string already set on the command
    // is sent as "reason" in either case.
    if (has_option(command.options(), CommandOption::SendErrorMessage)) {
        if (command.extension_result() == 0 || domain == server_domain) {
            // The general error text is only a fallback, so a more specific result string is kept.
            if (reason.empty())
                reason = get_error_string_pretty(command.result(), ErrorMessageDetails::Plain);
            message = get_error_string(command.result()).str();
        } else if (command_resolver != nullptr) {
            // Texts for extension codes come from the resolver. Without one `message` stays empty
            // and the member is left out further down.
            message = command_resolver->extension_error_string(domain.c_str(), command.extension_result()).str();
        }
    }

    // An extension code takes precedence over the result: domain "Motion" with extension result 12
    // gives "domain" "Motion" and "code" 12, and the command's result does not appear.
    if (command.extension_result() != 0) {
        detail::add_text_member(*error, "domain", domain.c_str(), allocator);
        add_uint_member(*error, "code", command.extension_result(), allocator);
    } else {
        // The code written here is the server's, so the server is named even if the command
        // belongs to another domain. If the command's domain is already the server's, the member
        // is omitted.
        if (domain != server_domain)
            error->AddMember(rapidjson::StringRef("domain"), rapidjson::StringRef(server_domain), allocator);
        add_int_member(*error, "code", static_cast<int32_t>(command.result()), allocator);
    }
    if (!message.empty())
        detail::add_text_member(*error, "message", message.c_str(), allocator);
    if (!reason.empty())
        detail::add_text_member(*error, "reason", reason.c_str(), allocator);
}

ResultPair JsonConverter<Command>::from_json(const rapidjson::Value& json, Command& target,
                                             JsonConverterSettings settings, uint32_t& hash, std::string& domain,
                                             const std::string& path) const
{
    // Only a request uses `hash` and `domain`. The plain form leaves both as the caller passed
    // them.
    if (settings & JsonSettings::RequestForm)
        return from_json_request(json, target, settings, hash, domain, path);
    return from_json_plain(json, target, settings, path);
}

ResultPair JsonConverter<Command>::from_json_plain(const rapidjson::Value& json, Command& target,
                                                   JsonConverterSettings settings, const std::string& path) const
{
    if (!json.IsObject())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    ResultPair result = read_plain_results(json, target, settings, path);
    if (result.success() && !(settings & JsonSettings::LeaveOut))
        result = read_processing_times(json, target, settings, path);
    // Filled by read_plain_mapper and used by read_plain_read_value, so these two steps must stay
    // in this order.
    InternalCommandOption flags = InternalCommandOption::None;
    if (result.success())
        result = read_plain_mapper(json, target.mapper(), settings, path, flags);
    if (result.success())
        result = read_plain_read_value(json, target, flags, settings, path);
    if (result.success())
        result = read_optional_value(json, "writeValue", target.write_value(), settings, path);
    // Symbol options are read only into a command that already has them; otherwise the member is
    // skipped without an error.
    if (result.success() && target.has_symbol_options())
        result = read_optional_value(json, "symbolOptions", target.symbol_options(), settings, path);
    // The member is looked up first, so that paging() is called on the target only when there is
    // something to read.
    if (result.success() && detail::find_member(json, "paging") != nullptr)
        result = read_optional_value(json, "paging", target.paging(), settings, path);
    return result;
}

ResultPair JsonConverter<Command>::from_json_request(const rapidjson::Value& json, Command& target,
                                                     JsonConverterSettings settings, uint32_t& hash,
                                                     std::string& domain, const std::string& path) const
{
    if (!json.IsObject())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    // Options build up in layers: the target's own, the session's, UniqueHash from the mapped
    // symbol, then the request's additions and removals. As removals come last, a request can
    // switch off an option from any earlier layer.
    CommandOption options = target.options();
    if (command_resolver != nullptr && !(settings & strict_settings))
        options = options | command_resolver->session_options(client_session);

    const rapidjson::Value* symbol_member = detail::find_member(json, "symbol");
    // A missing symbol and one that is not a string give the same error, before the hash or the
    // target is touched.
    if (symbol_member == nullptr || !symbol_member->IsString())
        return ResultPair(ErrorValue::INVALID_SYMBOL);
    const std::string symbol(symbol_member->GetString(), symbol_member->GetStringLength());
    // Resolving comes first because it may add the mapped domain to the hash and decides the
    // domain and options used below.
    const SymbolTarget resolved = resolve_symbol(command_resolver, symbol, settings, hash, domain);
    if (resolved.unique_hash)
        options = options | CommandOption::UniqueHash;
    target.set_name(symbol.c_str());
    target.mapper().set_domain(resolved.domain.c_str());
    if (!resolved.parameter_value.empty())
        target.mapper().set_parameter_value(resolved.parameter_value);

    ResultPair result = read_paging(json, target, hash, path);
    if (result.success())
        result = read_option_changes(json, options);
    if (!result.success())
        return result;
    // Stored only now, when the additions and removals have both been read without error.
    target.set_options(options);
    Hash::hashlist(hash, symbol.c_str());
    // The final options are hashed, not the members that led to them, so adding a flag and
    // disabling it again counts like not naming it, provided it was not set before.
    Hash::hashlist(hash, static_cast<int32_t>(options));

    const rapidjson::Value* customer = detail::find_member(json, "customerData");
    // Customer data does not enter the hash, so requests that differ only in it hash alike. A
    // value that is not a string is ignored.
    if (customer != nullptr && customer->IsString())
        target.set_customer_data(customer->GetString());

    result = read_request_read_value(json, target);
    if (!result.success())
        return result;
    // With a unique hash and no ForceSingleWrite the write value stays out of the hash, so two
    // requests that differ only in writing 1 or 2 hash alike. With ForceSingleWrite, or without
    // the unique hash, the value counts.
    const bool unique = has_option(options, CommandOption::UniqueHash) || (settings & JsonSettings::UniqueWriteHash);
    result = read_request_write_value(json, target, !unique || has_option(options, CommandOption::ForceSingleWrite),
                                      hash);
    if (!result.success())
        return result;
    // Passing true as the last argument means that an "error" in a request can set the command's
    // result but leaves its extension result alone.
    return set_error_from_json_value(json, target, path, (settings & JsonSettings::RequiredMembers) != 0, true);
}

ResultPair JsonConverter<Command>::set_error_from_json_value(const rapidjson::Value& json, Command& target,
                                                             const std::string& path, bool required,
                                                             bool keep_extension_result) const
{
    const ErrorValue current = target.result();
    // A result other than SUCCESS or EXTENSION is a failure already recorded, so "error" is not
    // looked up and cannot overwrite it.
    const rapidjson::Value* error =
        current == ErrorValue::SUCCESS || current == ErrorValue::EXTENSION ? detail::find_member(json, "error") : nullptr;
    if (error == nullptr)
        return required ? process_error(ErrorValue::REQUIRED_FIELD, path, "error") : ResultPair();
    if (!error->IsObject())
        return ResultPair(ErrorValue::PROTOCOL);

    // Errors inside the object are reported one level deeper: with path "cmd" they carry
    // "cmd::error".
    const std::string error_path = path + "::" + "error";
    // Collects the result string piece by piece: the domain first, then the message, then the
    // reason. While it holds only the domain, it also serves to tell a server error from a foreign
    // one.
    std::string text;
    const rapidjson::Value* domain = detail::find_member(*error, "domain");
    if (domain != nullptr && domain->IsString())
        text.assign(domain->GetString(), domain->GetStringLength());

    const rapidjson::Value* code = detail::find_member(*error, "code");
    // Without `required`, a missing code leaves the result as it is and the texts are still read.
    if (code == nullptr) {
        if (required)
            return process_error(ErrorValue::REQUIRED_FIELD, error_path, "code");
    } else if (!code->IsInt()) {
        return process_error(ErrorValue::TYPE_MISMATCH, error_path, "code");
    } else {
        // Set before the reason is checked, so the new result remains on the command even if a
        // later member fails.
        target.mapper().set_result(static_cast<ErrorValue>(code->GetInt()));
        if (!keep_extension_result && text != server_domain)
            target.set_extension_result(static_cast<uint32_t>(code->GetInt()));
    }

    const rapidjson::Value* message = detail::find_member(*error, "message");
    if (message != nullptr && message->IsString()) {
        // The space goes in only after a domain, so a message on its own does not start with a
        // blank.
        if (!text.empty())
            text += ' ';
        text.append(message->GetString(), message->GetStringLength());
    }

    const rapidjson::Value* reason = detail::find_member(*error, "reason");
    if (reason == nullptr) {
        if (required)
            return process_error(ErrorValue::REQUIRED_FIELD, error_path, "reason");
        // Without a reason the collected text stands alone. It may be empty, and then clears a
        // result string set earlier.
        target.set_result_string(text.c_str());
        return ResultPair();
    }
    // The reason is checked more strictly than domain and message, which are ignored when they are
    // not strings.
    if (!reason->IsString())
        return process_error(ErrorValue::TYPE_MISMATCH, error_path, "reason");
    const std::string reason_text(reason->GetString(), reason->GetStringLength());
    // Domain "Motion", message "Axis blocked" and reason "limit" become "Motion Axis blocked:
    // limit". With neither domain nor message the reason is stored without the colon.
    target.set_result_string((text.empty() ? reason_text : text + ": " + reason_text).c_str());
    return ResultPair();
}

}  // namespace converters
}  // namespace VexoSrv
