#pragma once
// One log message for the host, sent when the builder goes out of scope:
//
//   VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DATABASE_STORE_ERROR", domain.c_str())
//       << symbol << code;
//
// The message is a host Message: a severity, a localisation key, the time it
// was raised (construction time) and up to ten positional parameters under the
// keys "0" to "9"; the host owns the wording.
//
// Thread safety: a builder belongs to one thread; it may be sent from any.
// Failures: none reach the caller. Parameters beyond the tenth are dropped, a
// message built before the host API is initialised is dropped, and the host's
// answer is ignored. The domain text (or context) must outlive the builder.

#include "VexoSrvExtData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace VexoSrv {

class Log : public Message {
public:
    static constexpr uint64_t max_parameters = 10;

    Log(Severity severity, const char* name, const char* domain);
    // Sends with this very context; the domain is the context's.
    Log(Severity severity, const char* name, Context* context);
    ~Log() override;

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Store one parameter under the key of the current count without counting
    // it; operator<< is the form callers use.
    void add(const char* text);  // null stores a null value
    void add(const std::string& text);
    void add(double value);
    void add(bool value);
    void add(int32_t value);
    void add(uint32_t value);  // its unsigned value, never a negative number
    void add(int64_t value);
    void add(uint64_t value);  // above the int64 range: its decimal text

    template <typename T>
    Log& operator<<(const T& value) {
        if (parameter_count < max_parameters) {
            add_any(value);
            ++parameter_count;
        }
        return *this;
    }

    // A builder owned by `list`: it is sent when the last shared pointer to
    // it goes, typically when the caller clears the list.
    static Log* deferred(std::vector<std::shared_ptr<Log>>& list, Severity severity,
                         const char* name, const char* domain);

private:
    // Maps every integral and enumeration type onto the fixed-width overloads,
    // so that long long, short or an error enumeration stream as numbers.
    template <typename T>
    void add_any(const T& value) {
        if constexpr (std::is_enum<T>::value) {
            add_any(static_cast<std::underlying_type_t<T>>(value));
        } else if constexpr (std::is_same<T, bool>::value) {
            add(value);
        } else if constexpr (std::is_integral<T>::value) {
            if constexpr (std::is_signed<T>::value) {
                if constexpr (sizeof(T) <= 4) add(static_cast<int32_t>(value));
                else add(static_cast<int64_t>(value));
            } else {
                if constexpr (sizeof(T) <= 4) add(static_cast<uint32_t>(value));
                else add(static_cast<uint64_t>(value));
            }
        } else if constexpr (std::is_floating_point<T>::value) {
            add(static_cast<double>(value));
        } else if constexpr (std::is_convertible<const T&, const char*>::value) {
            add(static_cast<const char*>(value));
        } else {
            add(std::string(value));
        }
    }

    void store(Value value);

    uint64_t parameter_count = 0;
    Context* log_context = nullptr;  // not owned; may be null
    const char* log_domain = nullptr;  // not owned
};

}  // namespace VexoSrv
