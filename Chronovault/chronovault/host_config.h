#pragma once
// Reading the host's configuration and naming host errors: the few host calls
// every part of the extension core makes, in one place.

#include <cstdint>
#include <optional>
#include <string>

#include "VexoSrvExtApi.h"

namespace VexoChronovault {

// The server's own configuration domain.
inline constexpr const char* server_domain = "VexoSrv";

// A fresh context whose domain is the given one.
VexoSrv::Context context_for_domain(const std::string& domain);

// A copy of the configuration value at a "::" path of the context's domain
// ("" for the whole domain); null when the host or the value is missing.
VexoSrv::Value read_config(VexoSrv::IVexoSrvExtHost* host, const VexoSrv::Context& context,
                           const std::string& path);

// An interval setting (a timespan) in whole milliseconds; nothing when it is
// missing, not a duration or not positive, since such a value would make a
// timer fire without pause.
std::optional<int64_t> interval_ms(const VexoSrv::Value& value);

// Logs Error "MSG_INVALID_INTERVAL" with the setting's name (and, where given,
// the symbol it belongs to) when an interval is refused.
void log_invalid_interval(const std::string& domain, const std::string& setting,
                          const std::string& symbol = std::string());

// A count setting of a historizedSymbolList entry ("maxEntries", "rowLimit"):
// an integer from 0 to 2^31-1. Nothing for anything else (a text that is no
// number, null, a fraction, a bool, a negative or larger number), which the
// host's conversion would read as 0 or cut to some other number, and a
// maxEntries read so would trim the symbol's history away.
std::optional<int32_t> count_setting(const VexoSrv::Value& value);

// The count setting of an entry: an entry without the key reads as 0, as the
// host's conversion of a missing member always has (such a symbol records
// nothing); a value that is present must be a count.
std::optional<int32_t> entry_count(const VexoSrv::Value& entry, const char* setting);

// True when the entry's maxEntries or rowLimit is no count: the entry is then
// refused whole, and Error "MSG_INVALID_COUNT" names the first such setting
// and the symbol whose entry holds it.
bool refuse_invalid_counts(const std::string& domain, const std::string& symbol, const VexoSrv::Value& entry);

// The host's name of one of its error values ("SUCCESS", "DATABASE", ...).
std::string host_error_name(VexoSrv::ErrorValue value);

} // namespace VexoChronovault
