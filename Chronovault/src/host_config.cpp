#include "chronovault/host_config.h"

#include <cmath>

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
    if (host == nullptr) {
        return VexoSrv::Value();
    }
    return host->get_config_value(context, path.c_str());
}

std::optional<int64_t> interval_ms(const VexoSrv::Value& value)
{
    VexoSrv::Value duration = value;
    if (!duration.isset() || !duration.convert(VexoSrv::ValueType::TimeSpan)) {
        return std::nullopt;
    }
    const int64_t ms = duration.get_timespan().milliseconds();
    if (ms <= 0) {
        return std::nullopt;
    }
    return ms;
}

void log_invalid_interval(const std::string& domain, const std::string& setting, const std::string& symbol)
{
    VexoSrv::Log log(VexoSrv::Severity::Error, "MSG_INVALID_INTERVAL", domain.c_str());
    log << setting;
    if (!symbol.empty()) {
        log << symbol;
    }
}

std::optional<int32_t> count_setting(const VexoSrv::Value& value)
{
    if (value.type() == VexoSrv::ValueType::Bool) {
        return std::nullopt;
    }
    if (value.type() == VexoSrv::ValueType::Double) {
        const double number = value.get_double();
        if (!std::isfinite(number) || std::trunc(number) != number) {
            return std::nullopt;
        }
    }
    VexoSrv::Value count = value;
    if (!count.isset() || !count.convert(VexoSrv::ValueType::Int) || count.get_int32() < 0) {
        return std::nullopt;
    }
    return count.get_int32();
}

std::optional<int32_t> entry_count(const VexoSrv::Value& entry, const char* setting)
{
    const VexoSrv::Value* const value = entry.find(setting);
    return value == nullptr ? 0 : count_setting(*value);
}

bool refuse_invalid_counts(const std::string& domain, const std::string& symbol, const VexoSrv::Value& entry)
{
    for (const char* setting : {"maxEntries", "rowLimit"}) {
        if (!entry_count(entry, setting)) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_INVALID_COUNT", domain.c_str()) << setting << symbol;
            return true;
        }
    }
    return false;
}

std::string host_error_name(VexoSrv::ErrorValue value)
{
    return VexoSrv::get_error_string(value).str();
}

} // namespace VexoChronovault
