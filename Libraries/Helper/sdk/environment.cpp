#include "helper/environment.h"

#include <cstdlib>

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

namespace VexoSrv {

namespace {

// Created on first use, so that a caller running during static
// initialisation still finds it constructed.
boost::mutex& environment_mutex() {
    static boost::mutex mutex;
    return mutex;
}

}  // namespace

std::string get_environment_variable(const std::string& name) {
    boost::lock_guard<boost::mutex> lock(environment_mutex());
    // getenv's pointer may be invalidated by the next setenv: copy it while
    // no caller of set_environment_variable can run.
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

bool set_environment_variable(const std::string& name, const std::string& value, bool overwrite) {
    boost::lock_guard<boost::mutex> lock(environment_mutex());
    if (!overwrite && std::getenv(name.c_str()) != nullptr) return true;
#ifdef _WIN32
    return _putenv_s(name.c_str(), value.c_str()) == 0;
#else
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

}  // namespace VexoSrv
