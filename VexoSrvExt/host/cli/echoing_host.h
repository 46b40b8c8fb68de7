#pragma once
// The scenario host of vexo-host: log messages are collected as in the test
// host and also written, as a person reads them (log_line), to the stream
// given to echo_to().
//
// Thread safety: the plug-in logs from its worker threads; echo_mutex keeps
// the echoed lines whole.

#include <mutex>
#include <ostream>
#include <string>

#include "testhost/scenario_host.h"

namespace VexoHost {

// "22:50:01.123 Info    MSG_HISTORIZE_START Sine 100 100000": the time the
// message was raised (UTC), its severity's name, its key and its parameters
// in order; the domain is named only when it is not `own_domain`.
std::string log_line(const VexoSrv::Message& message, const std::string& own_domain);

class EchoingHost : public ScenarioHost {
public:
    VexoSrv::ErrorValue send_log_message(const VexoSrv::Context& context, const VexoSrv::Message& message) override;

    // Echo every log message of the plug-in to `out`, naming domains other than `own_domain`.
    void echo_to(std::ostream& out, const std::string& own_domain);

private:
    std::mutex echo_mutex;
    std::ostream* echo = nullptr;  // guarded by echo_mutex
    std::string echo_domain;       // guarded by echo_mutex
};

}  // namespace VexoHost
