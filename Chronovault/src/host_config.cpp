/*
 * Fetches configuration values from the host, checks some of the settings in them and logs refused
 * ones as errors under their domain. The functions keep no state between calls; the two public
 * loggers differ only in the message they hand to one shared helper.
 */
#include "chronovault/host_config.h"

#include "helper/error_names.h"
#include "helper/log.h"

namespace VexoChronovault {

VexoSrv::Context context_for_domain(const std::string& domain)
{
    VexoSrv::Context context;
    context.set_domain(domain);
    return context;
}

VexoSrv::Value read_config(VexoSrv::IVexoSrvExtHost* host, const VexoSrv::Context& context,
                           const std::string& path)
{
    // Without a host the result is a default-constructed value, so callers need no null check of
    // their own.
    if (host == nullptr) {
        return VexoSrv::Value();
    }
    return host->get_config_value(context, path.c_str());
}

namespace {

void log_refused_setting(const char* message, const std::string& domain, const std::string& setting,
                         const std::string& symbol)
{
    VexoSrv::Log log(VexoSrv::Severity::Error, message, domain.c_str());
    log << setting;
    if (!symbol.empty()) {
        log << symbol;
    }
}

} // namespace

void log_invalid_interval(const std::string& domain, const std::string& setting, const std::string& symbol)
{
    log_refused_setting("MSG_INVALID_INTERVAL", domain, setting, symbol);
}

void log_invalid_count(const std::string& domain, const std::string& setting, const std::string& symbol)
{
    log_refused_setting("MSG_INVALID_COUNT", domain, setting, symbol);
}

// Stops at the first refused setting: if maxEntries and rowLimit are both bad, only maxEntries is
// logged. The counts are built only after both pass.
std::optional<EntryCounts> checked_counts(const std::string& domain, const std::string& symbol,
                                          const VexoSrv::Value& entry)
{
    for (const char* setting : {"maxEntries", "rowLimit"}) {
        if (!entry_count(entry, setting)) {
            log_invalid_count(domain, setting, symbol);
            return std::nullopt;
        }
    }
    return entry_counts(entry);
}

std::optional<int32_t> max_backups_setting(const VexoSrv::Value& configuration)
{
    const VexoSrv::Value* const value = configuration.find("maxBackups");
    // A missing maxBackups gives 0, not an empty optional.
    return value == nullptr ? 0 : int32_setting(*value);
}

std::string host_error_name(VexoSrv::ErrorValue value)
{
    return VexoSrv::get_error_string(value).str();
}

} // namespace VexoChronovault
