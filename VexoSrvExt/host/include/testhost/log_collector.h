#pragma once
// Collects the log messages a plug-in sends to the host, for tests to inspect
// and wait for.
// Thread safety: every member may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VexoSrvExtData.h"

namespace VexoTestHost {

struct LogEntry {
    std::string name;    // the message key
    std::string domain;  // the message's domain, else the call context's
    VexoSrv::Severity severity = VexoSrv::Severity::Verbose;
    VexoSrv::Value parameters;
    VexoSrv::Timestamp time_raised;
    std::thread::id thread;

    // Positional parameter as text ("" when absent).
    std::string parameter(size_t index) const;
};

class LogCollector {
public:
    void add(const VexoSrv::Context& context, const VexoSrv::Message& message);

    std::vector<LogEntry> entries() const;
    std::vector<LogEntry> entries(const std::string& name) const;
    size_t count(const std::string& name) const;
    std::optional<LogEntry> first(const std::string& name) const;
    void clear();

    // True once at least `count` messages of that key have arrived, false when
    // the timeout passes first.
    bool wait_for(const std::string& name, std::chrono::milliseconds timeout, size_t count = 1) const;

    // Also write each message to standard error as it arrives.
    void set_echo(bool echo);

private:
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<LogEntry> messages;
    bool echo = false;
};

}  // namespace VexoTestHost
