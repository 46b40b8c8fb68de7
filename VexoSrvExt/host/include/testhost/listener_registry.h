#pragma once
// The listeners a plug-in registered with the host, and their safe delivery.
//
// Delivery never holds a lock of the registry while a handler runs, so a
// handler may call back into the host, register or unregister listeners, or
// unregister itself. remove() returns only when no other thread is still
// inside a handler of that listener: after it, no handler of it runs.
// Thread safety: every member may be called from any thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexoSrvExtApi.h"

namespace VexoTestHost {

// One entry of a configuration listener's settings.
struct ConfigSubscription {
    int32_t flags = 0;                  // VexoSrv::ConfigListenerFlags bits
    std::vector<std::string> patterns;  // see config_pattern_matches
};

// Reads settings: a Vector of Structs {"flags": Int, "paths": Vector of Strings}.
// Entries of another shape are skipped.
std::vector<ConfigSubscription> parse_config_settings(const VexoSrv::Value& settings);

class ListenerRegistry {
public:
    // `domain`: the own domain of a request or shutdown listener, the listened
    // domain of a configuration listener.
    void add_request(VexoSrv::IVexoSrvRequestListener* listener, const std::string& domain);
    void add_shutdown(VexoSrv::IVexoSrvShutdownListener* listener, const std::string& domain);
    void add_config(VexoSrv::IVexoSrvConfigListener* listener, const std::string& domain,
                    std::vector<ConfigSubscription> subscriptions);
    // Removes every registration of the listener (as passed at registration);
    // false when there was none.
    bool remove(const VexoSrv::IVexoSrvListener* listener);

    size_t count(VexoSrv::ListenerType type) const;
    size_t count_config(const std::string& domain) const;

    // Calls `call` for each request listener of the domain, in registration order.
    void each_request(const std::string& domain,
                      const std::function<void(VexoSrv::IVexoSrvRequestListener&)>& call);
    // Every shutdown listener with the domain it registered in, in registration order.
    void each_shutdown(const std::function<void(VexoSrv::IVexoSrvShutdownListener&, const std::string&)>& call);
    // Each configuration listener of the domain with `flag` set for a pattern
    // that matches `path`; `call` returns false to stop the delivery.
    void each_config(const std::string& domain, const std::string& path, int32_t flag,
                     const std::function<bool(VexoSrv::IVexoSrvConfigListener&)>& call);

private:
    struct Registration {
        const VexoSrv::IVexoSrvListener* identity = nullptr;
        VexoSrv::IVexoSrvRequestListener* request = nullptr;
        VexoSrv::IVexoSrvShutdownListener* shutdown = nullptr;
        VexoSrv::IVexoSrvConfigListener* config = nullptr;
        std::string domain;
        std::vector<ConfigSubscription> subscriptions;
        bool active = true;
        std::vector<std::thread::id> callers;  // threads inside one of its handlers
    };
    using Entry = std::shared_ptr<Registration>;

    void add(Entry entry);
    void deliver(const std::function<bool(const Registration&)>& select,
                 const std::function<bool(Registration&)>& call);

    mutable std::mutex mutex;
    std::condition_variable calls_done;
    std::vector<Entry> registrations;
};

}  // namespace VexoTestHost
