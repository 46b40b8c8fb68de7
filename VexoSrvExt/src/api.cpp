// The process-wide host pointer and the host-side members of the interfaces.

#include <atomic>
#include <chrono>

#include "VexoSrvExtApi.h"

namespace VexoSrv {

namespace {
// Null until initialize_api has run, so callers of host() must allow for null. The atomic covers
// only the pointer: nothing here owns or deletes the host, which must outlive its users.
std::atomic<IVexoSrvExtHost*> current_host{nullptr};
}

void initialize_api(IVexoSrvExtHost* host) { current_host.store(host); }

IVexoSrvExtHost* host() { return current_host.load(); }

// Built on the first call and kept until the process ends, so the reference may be held. Lookup in
// the set is case sensitive: "Restart" is found, "restart" is not.
const std::set<std::string>& get_blacklisted_symbols() {
    static const std::set<std::string> names{"ForceLogout", "Restart", "Shutdown"};
    return names;
}

// Wall-clock time, so a later call can return a smaller value when the system clock is set back.
Timestamp Timestamp::now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return Timestamp(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

IVexoSrvListener::~IVexoSrvListener() = default;

// Each interface answers with its own constant and no two share one, so the tag identifies the
// interface; a new listener kind needs a tag of its own.
ListenerType IVexoSrvConfigListener::type() const { return ListenerType::Config; }
ListenerType IVexoSrvRequestListener::type() const { return ListenerType::Request; }
ListenerType IVexoSrvShutdownListener::type() const { return ListenerType::Shutdown; }
ListenerType IVexoSrvSessionListener::type() const { return ListenerType::Session; }
ListenerType IVexoSrvEventListener::type() const { return ListenerType::Event; }
ListenerType IVexoSrvAlarmProviderListener::type() const { return ListenerType::Alarm; }
ListenerType IVexoSrvExportListener::type() const { return ListenerType::ExportConfig; }
ListenerType IVexoSrvAsyncRequestListener::type() const { return ListenerType::AsyncRequest; }
ListenerType IVexoSrvSubscriptionListener::type() const { return ListenerType::Subscription; }
ListenerType IVexoSrvAuthListener::type() const { return ListenerType::Auth; }
ListenerType IVexoSrvEventLocalizationListener::type() const { return ListenerType::EventLocalization; }
ListenerType IVexoSrvHttpListener::type() const { return ListenerType::Http; }
ListenerType IVexoSrvAsyncEventLocalizationListener::type() const { return ListenerType::AsyncEventLocalization; }
ListenerType IVexoSrvAsyncHttpListener::type() const { return ListenerType::AsyncHttp; }

}  // namespace VexoSrv
