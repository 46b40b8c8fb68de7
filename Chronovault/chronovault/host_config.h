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

// The host's name of one of its error values ("SUCCESS", "DATABASE", ...).
std::string host_error_name(VexoSrv::ErrorValue value);

} // namespace VexoChronovault
