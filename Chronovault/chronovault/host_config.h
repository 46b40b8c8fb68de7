#pragma once
// Reading the host's configuration and naming host errors: the few host calls
// every part of the extension core makes, in one place.

#include <cstdint>
#include <optional>
#include <string>

#include "VexoSrvExtApi.h"
#include "historize/entry_settings.h"

namespace VexoChronovault {

// The server's own configuration domain.
inline constexpr const char* server_domain = "VexoSrv";

// A fresh context whose domain is the given one.
VexoSrv::Context context_for_domain(const std::string& domain);

// A copy of the configuration value at a "::" path of the context's domain
// ("" for the whole domain); null when the host or the value is missing.
VexoSrv::Value read_config(VexoSrv::IVexoSrvExtHost* host, const VexoSrv::Context& context,
                           const std::string& path);

// Logs Error "MSG_INVALID_INTERVAL" with the setting's name (and, where given,
// the symbol it belongs to) when an interval is refused.
void log_invalid_interval(const std::string& domain, const std::string& setting,
                          const std::string& symbol = std::string());

// Logs Error "MSG_INVALID_COUNT" with the setting's name (and, where given,
// the symbol whose entry holds it) when a count is refused.
void log_invalid_count(const std::string& domain, const std::string& setting,
                       const std::string& symbol = std::string());

// The entry's two counts; nothing when its maxEntries or rowLimit is no
// count: the entry is then refused whole, and Error "MSG_INVALID_COUNT"
// names the first such setting and the symbol whose entry holds it.
std::optional<EntryCounts> checked_counts(const std::string& domain, const std::string& symbol,
                                          const VexoSrv::Value& entry);

// maxBackups of the domain configuration: any 32-bit integer, a negative one
// keeping every backup; a configuration without the key reads as 0, as the
// host's conversion of a missing member always has (every backup is then
// deleted). Nothing when the key is there with a value that is no such
// integer (a text, null, a fraction, a number beyond 32 bits), which that
// conversion would also read as 0.
std::optional<int32_t> max_backups_setting(const VexoSrv::Value& configuration);

// The host's name of one of its error values ("SUCCESS", "DATABASE", ...).
std::string host_error_name(VexoSrv::ErrorValue value);

} // namespace VexoChronovault
