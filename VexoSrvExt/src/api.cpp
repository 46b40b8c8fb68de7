// The process-wide host pointer and the host-side members of the interfaces.

#include <atomic>
#include <chrono>

#include "VexoSrvExtApi.h"

namespace VexoSrv {

namespace {
std::atomic<IVexoSrvExtHost*> current_host{nullptr};
}

void initialize_api(IVexoSrvExtHost* host) { current_host.store(host); }

IVexoSrvExtHost* host() { return current_host.load(); }

const std::set<std::string>& get_blacklisted_symbols() {
    static const std::set<std::string> names{"ForceLogout", "Restart", "Shutdown"};
    return names;
}

Timestamp Timestamp::now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return Timestamp(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

IVexoSrvListener::~IVexoSrvListener() = default;

ListenerType IVexoSrvConfigListener::type() const { return ListenerType::Config; }
IVexoSrvConfigListener::~IVexoSrvConfigListener() = default;

ListenerType IVexoSrvRequestListener::type() const { return ListenerType::Request; }
IVexoSrvRequestListener::~IVexoSrvRequestListener() = default;

ListenerType IVexoSrvShutdownListener::type() const { return ListenerType::Shutdown; }
IVexoSrvShutdownListener::~IVexoSrvShutdownListener() = default;

IVexoSrvExt::~IVexoSrvExt() = default;
IVexoSrvExtHost::~IVexoSrvExtHost() = default;

}  // namespace VexoSrv
