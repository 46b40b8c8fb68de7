#include "helper/environment.h"

#include <cstdlib>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#ifdef _WIN32
#include "helper/wide_text.h"
#endif

namespace VexoSrv {

namespace {

// Created on first use, so that a caller running during static
// initialisation still finds it constructed.
boost::mutex& environment_mutex() {
    static boost::mutex mutex;
    return mutex;
}

// The variable's value, or null when it is unset. The pointer may be
// invalidated by the next change of the environment.
#ifdef _WIN32
// The wide-character environment, so that names and values outside the ANSI
// code page keep their UTF-8 text.
const wchar_t* find_variable(const std::string& name) { return ::_wgetenv(UTF8::detail::to_wide(name).c_str()); }

std::string value_of(const wchar_t* value) { return UTF8::detail::from_wide(value); }

// An empty value removes the variable: Windows keeps no empty ones.
bool put_variable(const std::string& name, const std::string& value) {
    return ::_wputenv_s(UTF8::detail::to_wide(name).c_str(), UTF8::detail::to_wide(value).c_str()) == 0;
}
#else
const char* find_variable(const std::string& name) { return std::getenv(name.c_str()); }

std::string value_of(const char* value) { return value; }

bool put_variable(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}
#endif

}  // namespace

std::string get_environment_variable(const std::string& name) {
    boost::lock_guard<boost::mutex> lock(environment_mutex());
    // Copied while no caller of set_environment_variable can run.
    const auto* value = find_variable(name);
    return value ? value_of(value) : std::string();
}

bool set_environment_variable(const std::string& name, const std::string& value, bool overwrite) {
    boost::lock_guard<boost::mutex> lock(environment_mutex());
    // Existence is asked directly. The C runtime's size query (getenv_s with
    // no buffer) fails for a missing variable (EINVAL) and for an existing
    // one (ERANGE) alike under the mingw runtime, so it cannot tell them apart.
    if (!overwrite && find_variable(name) != nullptr) return true;
    return put_variable(name, value);
}

}  // namespace VexoSrv
