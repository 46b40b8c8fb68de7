#pragma once
// The converter of host commands, in two forms.
//
// Plain form (JsonSettings::RequestForm clear): every field under its own
// member, for storing and copying a command. Read back, the members are
// required with JsonSettings::RequiredMembers; the processing times are read
// as points in time only.
//
// Request and response form (JsonSettings::RequestForm set): what clients
// send and receive. Reading a request takes the symbol (resolved through the
// resolver with JsonSettings::ResolveSymbol), fills the command's paging map
// ("limit", "offset", "orderBy", "filter" -- a filter text is turned into its
// value form --, "filterMap", "maxSubSymbolDepth"), adds and removes command
// options, reads the read and write values and the client's error object,
// and folds what identifies the request into the caller's hash counter.
// Writing a response gives the symbol, an error object built from the
// results ({"domain", "code", "message", "reason"}), and only the members that
// the command's options, its internal flags and the settings select.
//
// "limit" and "offset" must be integers in the signed 32-bit range; any other
// number is refused with PAGING naming the member, so no fraction or huge
// double is ever turned into an integer. A "Raw" read value is JSON text and
// is parsed with the library's bounded parser when written.
//
// Failures: from_json reports every failure as a ResultPair naming the place
// (the converter contract), stops at the first one and keeps what it set; the
// only exception caught is the filter parser's, which becomes PAGING.
// Thread safety: all operations are const. The process-wide instance (get())
// has no resolver and a default session; a caller that needs either copies
// it and sets them on the copy. The resolver is called on the converting
// thread.

#include <cstdint>
#include <string>

#include "VexoSrvExtRecords.h"
#include "converters/command_resolver.h"
#include "converters/json_converter.h"

namespace VexoSrv {

namespace JsonSettings {
// The command's request and response form instead of its plain form.
constexpr JsonConverterSettings RequestForm = 0x2000;
// The symbol is the mapping (written) or is resolved by the resolver (read).
constexpr JsonConverterSettings ResolveSymbol = 0x4000;
// A response leaves out the processing times.
constexpr JsonConverterSettings NoProcessingTimes = 0x8000;
// The write value enters the request hash only with "ForceSingleWrite".
constexpr JsonConverterSettings UniqueWriteHash = 0x10000;
}  // namespace JsonSettings

// Internal command flags the converter keeps that have no name of their own.
namespace CommandFlags {
// A response writes a null read value.
constexpr uint32_t SendNullReadValue = 0x40000;
// The request carried a write value.
constexpr uint32_t HasWriteValue = 0x20000;
}  // namespace CommandFlags

namespace converters {

template <>
class JsonConverter<Command> : public JsonConverterBase<Command> {
public:
    void to_json(const Command& command, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    // `hash` is combined into, never reset (request form only). `domain` is
    // the domain a request is meant for; reading a resolved symbol replaces it.
    ResultPair from_json(const rapidjson::Value& json, Command& target, JsonConverterSettings settings,
                         uint32_t& hash, std::string& domain, const std::string& path) const;

    // Adds (or extends) the member "error" of `target` from the command's
    // results. An "error" that is not an object is replaced by one.
    void generate_error_object(const Command& command, rapidjson::Value& target, JsonAllocator& allocator) const;
    // Reads the client's "error" object into the results. `required` makes
    // "error", "code" and "reason" required; `keep_extension_result` leaves
    // the extension result alone.
    ResultPair set_error_from_json_value(const rapidjson::Value& json, Command& target, const std::string& path,
                                         bool required, bool keep_extension_result) const;

    ICommandResolver* resolver() const { return command_resolver; }
    void set_resolver(ICommandResolver* resolver) { command_resolver = resolver; }
    const Session& session() const { return client_session; }
    void set_session(const Session& session) { client_session = session; }

private:
    void to_json_plain(const Command& command, rapidjson::Value& target, JsonAllocator& allocator,
                       JsonConverterSettings settings) const;
    void to_json_response(const Command& command, rapidjson::Value& target, JsonAllocator& allocator,
                          JsonConverterSettings settings) const;
    ResultPair from_json_plain(const rapidjson::Value& json, Command& target, JsonConverterSettings settings,
                               const std::string& path) const;
    ResultPair from_json_request(const rapidjson::Value& json, Command& target, JsonConverterSettings settings,
                                 uint32_t& hash, std::string& domain, const std::string& path) const;

    // Not owned; null when none is attached.
    ICommandResolver* command_resolver = nullptr;
    Session client_session;
};

// Adds "processedStart" and "processedEnd" (each only when set): durations
// with the option "ProcessTimingAsTimespan" unless the settings ask for a
// stored or strict form, else points in time.
void processed_start_to_json(const Command& command, rapidjson::Value& target, JsonAllocator& allocator,
                             JsonConverterSettings settings);

}  // namespace converters
}  // namespace VexoSrv
