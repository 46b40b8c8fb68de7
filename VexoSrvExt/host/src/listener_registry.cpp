/*
 * Keeps the registered listeners and calls those that match a request, a shutdown or a
 * configuration change. The each_* methods supply a filter and a call to deliver(), which picks
 * the matching registrations under the mutex and runs the handlers without it, so a handler may
 * add or remove listeners. Registrations are shared pointers, so one that is removed stays alive
 * for a delivery that has already picked it. The active flag and the callers list, both guarded by
 * the mutex, let remove() wait for such deliveries.
 */
#include "testhost/listener_registry.h"

#include <algorithm>

#include "testhost/config_store.h"

namespace VexoTestHost {

using VexoSrv::Value;
using VexoSrv::ValueType;

std::vector<ConfigSubscription> parse_config_settings(const Value& settings) {
    std::vector<ConfigSubscription> result;
    for (const Value& entry : settings.get_vector()) {
        // Entries that are not a Struct or Map are skipped, not reported. An entry with flags 4
        // and paths ["A::*"] becomes one subscription with one pattern.
        if (entry.type() != ValueType::Struct && entry.type() != ValueType::Map) continue;
        ConfigSubscription subscription;
        subscription.flags = entry["flags"].get_int32();
        for (const Value& pattern : entry["paths"].get_vector())
            subscription.patterns.push_back(pattern.get_string());
        result.push_back(std::move(subscription));
    }
    return result;
}

void ListenerRegistry::add(Entry entry) {
    std::lock_guard<std::mutex> lock(mutex);
    registrations.push_back(std::move(entry));
}

void ListenerRegistry::add_request(VexoSrv::IVexoSrvRequestListener* listener, const std::string& domain) {
    auto entry = std::make_shared<Registration>();
    entry->identity = listener;
    entry->request = listener;
    entry->domain = domain;
    add(std::move(entry));
}

void ListenerRegistry::add_shutdown(VexoSrv::IVexoSrvShutdownListener* listener, const std::string& domain) {
    auto entry = std::make_shared<Registration>();
    entry->identity = listener;
    entry->shutdown = listener;
    entry->domain = domain;
    add(std::move(entry));
}

void ListenerRegistry::add_config(VexoSrv::IVexoSrvConfigListener* listener, const std::string& domain,
                                  std::vector<ConfigSubscription> subscriptions) {
    auto entry = std::make_shared<Registration>();
    entry->identity = listener;
    entry->config = listener;
    entry->domain = domain;
    entry->subscriptions = std::move(subscriptions);
    add(std::move(entry));
}

// Takes out every registration of the listener and returns false when there was none. It then
// blocks until other threads' deliveries have passed these registrations, so the caller must not
// hold a lock that a running handler needs.
bool ListenerRegistry::remove(const VexoSrv::IVexoSrvListener* listener) {
    std::unique_lock<std::mutex> lock(mutex);
    std::vector<Entry> removed;
    for (auto it = registrations.begin(); it != registrations.end();) {
        if ((*it)->identity == listener) {
            (*it)->active = false;
            // Kept here because the wait below still reads callers after the registry has dropped
            // the entry.
            removed.push_back(*it);
            it = registrations.erase(it);
        } else {
            ++it;
        }
    }
    // A handler that unregisters its own listener must not wait for itself.
    const auto me = std::this_thread::get_id();
    // The wait releases the mutex while it sleeps, which lets deliver() take it to remove its
    // thread from callers.
    calls_done.wait(lock, [&] {
        for (const auto& entry : removed)
            for (const auto& caller : entry->callers)
                if (caller != me) return false;
        return true;
    });
    return !removed.empty();
}

size_t ListenerRegistry::count(VexoSrv::ListenerType type) const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(std::count_if(registrations.begin(), registrations.end(), [&](const Entry& e) {
        switch (type) {
        case VexoSrv::ListenerType::Request: return e->request != nullptr;
        case VexoSrv::ListenerType::Shutdown: return e->shutdown != nullptr;
        case VexoSrv::ListenerType::Config: return e->config != nullptr;
        default: return false;
        }
    }));
}

size_t ListenerRegistry::count_config(const std::string& domain) const {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<size_t>(std::count_if(registrations.begin(), registrations.end(), [&](const Entry& e) {
        return e->config != nullptr && e->domain == domain;
    }));
}

// A listener added while handlers run is not in the chosen list and is first called by the next
// delivery.
void ListenerRegistry::deliver(const std::function<bool(const Registration&)>& select,
                               const std::function<bool(Registration&)>& call) {
    const auto me = std::this_thread::get_id();
    std::vector<Entry> chosen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& entry : registrations) {
            if (entry->active && select(*entry)) {
                // Recorded under the same lock as the active check, so remove() sees this thread
                // even before its handler starts.
                entry->callers.push_back(me);
                chosen.push_back(entry);
            }
        }
    }
    bool go_on = true;
    for (const auto& entry : chosen) {
        bool active;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Read again just before the call, because an earlier handler or another thread may
            // have removed the listener since it was chosen.
            active = entry->active;
        }
        // After a call returns false the loop still runs on, since each chosen entry must have its
        // caller record taken back or remove() would wait for ever.
        if (go_on && active) go_on = call(*entry);
        std::lock_guard<std::mutex> lock(mutex);
        // Erases one record only. If a handler starts a nested delivery to the same listener, this
        // thread is listed twice, and the outer delivery's record must remain.
        entry->callers.erase(std::find(entry->callers.begin(), entry->callers.end(), me));
        calls_done.notify_all();
    }
}

void ListenerRegistry::each_request(const std::string& domain,
                                    const std::function<void(VexoSrv::IVexoSrvRequestListener&)>& call) {
    deliver([&](const Registration& r) { return r.request && r.domain == domain; },
            [&](Registration& r) {
                call(*r.request);
                return true;
            });
}

void ListenerRegistry::each_shutdown(
    const std::function<void(VexoSrv::IVexoSrvShutdownListener&, const std::string&)>& call) {
    // Shutdown listeners of all domains are chosen; each call receives the domain its listener
    // registered with.
    deliver([&](const Registration& r) { return r.shutdown != nullptr; },
            [&](Registration& r) {
                call(*r.shutdown, r.domain);
                return true;
            });
}

void ListenerRegistry::each_config(const std::string& domain, const std::string& path, int32_t flag,
                                   const std::function<bool(VexoSrv::IVexoSrvConfigListener&)>& call) {
    // A listener is called at most once per registration, however many of its subscriptions match.
    // The call's own result decides whether later listeners are reached, so a false answer ends
    // the round.
    deliver(
        [&](const Registration& r) {
            if (!r.config || r.domain != domain) return false;
            for (const auto& s : r.subscriptions) {
                // Flags are bits: a subscription with flags 5 passes for flag 4 or 1, but not for
                // 2.
                if (!(s.flags & flag)) continue;
                // A subscription without patterns covers every path in the domain.
                if (s.patterns.empty()) return true;
                for (const auto& pattern : s.patterns)
                    if (config_pattern_matches(pattern, path)) return true;
            }
            return false;
        },
        [&](Registration& r) { return call(*r.config); });
}

}  // namespace VexoTestHost
