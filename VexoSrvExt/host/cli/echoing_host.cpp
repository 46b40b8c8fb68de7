/*
 * Passes each log message on to ScenarioHost and then prints it as one line to a stream chosen
 * with echo_to. While no stream is set, nothing is printed. One mutex guards the stream pointer
 * and the domain, so both change together even while messages arrive on other threads.
 */
#include "echoing_host.h"

#include <algorithm>

#include "readable_text.h"

namespace VexoHost {
namespace {

const char* severity_name(VexoSrv::Severity severity) {
    switch (severity) {
    case VexoSrv::Severity::Diagnostics: return "Diagnostics";
    case VexoSrv::Severity::Verbose: return "Verbose";
    case VexoSrv::Severity::Info: return "Info";
    case VexoSrv::Severity::Warning: return "Warning";
    case VexoSrv::Severity::Error: return "Error";
    case VexoSrv::Severity::Critical: return "Critical";
    }
    return "Severity?";
}

}  // namespace

std::string log_line(const VexoSrv::Message& message, const std::string& own_domain) {
    std::string severity = severity_name(message.severity());
    // Pads to the 7 letters of "Verbose" and "Warning" so that the keys line up; the maximum keeps
    // resize from cutting "Diagnostics".
    severity.resize(std::max<size_t>(severity.size(), 7), ' ');
    // A message raised without a time is shown at the time it arrived.
    const VexoSrv::Timestamp raised =
        message.time_raised() == VexoSrv::Timestamp() ? VexoSrv::Timestamp::now() : message.time_raised();
    std::string line = clock_text(raised.milliseconds(), 3) + " " + severity + " " +
                       (message.name() != nullptr ? message.name() : "(no key)");
    const std::string domain = message.domain() != nullptr ? message.domain() : "";
    if (!domain.empty() && domain != own_domain) line += " [" + domain + "]";
    const VexoSrv::Value& parameters = message.parameters();
    for (auto it = parameters.begin(); it != parameters.end(); ++it) line += " " + it->get_string();
    return line;
}

VexoSrv::ErrorValue EchoingHost::send_log_message(const VexoSrv::Context& context,
                                                  const VexoSrv::Message& message) {
    const VexoSrv::ErrorValue result = ScenarioHost::send_log_message(context, message);
    // Locked only after the base class is done, so the lock covers just the writing and keeps
    // lines of several threads whole.
    std::lock_guard<std::mutex> lock(echo_mutex);
    if (echo != nullptr) *echo << log_line(message, echo_domain) << std::endl;
    return result;
}

void EchoingHost::echo_to(std::ostream& out, const std::string& own_domain) {
    std::lock_guard<std::mutex> lock(echo_mutex);
    // Only the address is kept, so the stream has to outlive the last message.
    echo = &out;
    echo_domain = own_domain;
}

}  // namespace VexoHost
