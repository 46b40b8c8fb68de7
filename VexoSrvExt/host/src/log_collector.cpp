/*
 * Keeps a copy of each reported log message in arrival order, so that tests can search, count or
 * wait for them. One mutex guards the list and the echo switch, because messages may come from
 * plug-in threads while a test reads. Adding an entry wakes the waiters, which then count again.
 * Queries return copies that stay valid after a clear.
 */
#include "testhost/log_collector.h"

#include <algorithm>
#include <iostream>

namespace VexoTestHost {

// Parameters are keyed by position as decimal text, so index 1 looks up "1".
std::string LogEntry::parameter(size_t index) const {
    return parameters[std::to_string(index)].get_string();
}

// A message without a domain takes the one of the context; a null name becomes empty.
void LogCollector::add(const VexoSrv::Context& context, const VexoSrv::Message& message) {
    LogEntry entry;
    entry.name = message.name() ? message.name() : "";
    entry.domain = message.domain() ? message.domain() : context.domain();
    entry.severity = message.severity();
    entry.parameters = message.parameters();
    entry.time_raised = message.time_raised();
    entry.thread = std::this_thread::get_id();
    // Taken before the echo, so that lines from different threads do not mix.
    std::lock_guard<std::mutex> lock(mutex);
    if (echo) {
        std::cerr << "[" << static_cast<int>(entry.severity) << "] " << entry.domain << " " << entry.name;
        for (auto it = entry.parameters.begin(); it != entry.parameters.end(); ++it)
            std::cerr << " " << it.name() << "=" << it->get_string();
        std::cerr << "\n";
    }
    messages.push_back(std::move(entry));
    arrived.notify_all();
}

std::vector<LogEntry> LogCollector::entries() const {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
}

std::vector<LogEntry> LogCollector::entries(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<LogEntry> result;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(result),
                 [&](const LogEntry& e) { return e.name == name; });
    return result;
}

size_t LogCollector::count(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                             [&](const LogEntry& e) { return e.name == name; }));
}

std::optional<LogEntry> LogCollector::first(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& e : messages)
        if (e.name == name) return e;
    return std::nullopt;
}

void LogCollector::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    messages.clear();
}

// Counts what is already stored too, so it returns at once if enough messages came earlier. False
// means the timeout passed with fewer than count.
bool LogCollector::wait_for(const std::string& name, std::chrono::milliseconds timeout, size_t count) const {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                                 [&](const LogEntry& e) { return e.name == name; })) >= count;
    });
}

void LogCollector::set_echo(bool on) {
    std::lock_guard<std::mutex> lock(mutex);
    echo = on;
}

}  // namespace VexoTestHost
