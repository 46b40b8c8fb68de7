/*
 * Builds a log message during an object's lifetime and sends it to the host on destruction. The
 * constructor records the time and makes the parameters a map, which the add overloads fill
 * through store under positional keys. Parameters must therefore be added before the object goes
 * away.
 */
#include "helper/log.h"

#include "VexoSrvExtApi.h"

#include <limits>

namespace VexoSrv {

namespace {
// Parameter keys by position.
const char* const index_hash[Log::max_parameters] = {"0", "1", "2", "3", "4",
                                                     "5", "6", "7", "8", "9"};
}  // namespace

Log::Log(Severity severity, const char* name, const char* domain) : log_domain(domain) {
    set_severity(severity);
    set_name(name);
    set_time_raised(Timestamp::now());
    parameters().set_type(ValueType::Map);
}

Log::Log(Severity severity, const char* name, Context* context)
    : Log(severity, name, context->domain()) {
    // Used again by the destructor, so the context must outlive this log.
    log_context = context;
}

Log::~Log() {
    set_domain(log_domain);
    IVexoSrvExtHost* sink = host();
    if (!sink) return;  // the host API is not initialised: nobody to tell
    if (log_context) {
        sink->send_log_message(*log_context, *this);
    } else {
        sink->send_log_message(Context(log_domain), *this);
    }
}

void Log::store(Value value) {
    parameters().insert(index_hash[parameter_count], std::move(value));
}

// Null text still goes in, as a default Value under its own key.
void Log::add(const char* text) { store(text ? Value(text) : Value()); }

void Log::add(const std::string& text) { add(text.c_str()); }

void Log::add(double value) { store(Value(value)); }

void Log::add(bool value) { store(Value(value)); }

void Log::add(int32_t value) { store(Value(static_cast<int>(value))); }

// A 64-bit integer keeps counts and sizes from 2^31 up readable instead of
// turning them into negative numbers.
void Log::add(uint32_t value) { store(Value(static_cast<int64_t>(value))); }

void Log::add(int64_t value) { store(Value(value)); }

void Log::add(uint64_t value) {
    // Larger values would turn negative in the cast, so 2^63 is stored as the text
    // 9223372036854775808.
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        store(Value(static_cast<int64_t>(value)));
    } else {
        add(std::to_string(value));
    }
}

Log* Log::deferred(std::vector<std::shared_ptr<Log>>& list, Severity severity, const char* name,
                   const char* domain) {
    // The message goes out when its last shared owner lets go, not here. The returned pointer
    // survives growth of the list, which moves only the shared pointers.
    list.push_back(std::make_shared<Log>(severity, name, domain));
    return list.back().get();
}

}  // namespace VexoSrv
