#pragma once
// The test host as vexo-host and the end-to-end tests run it.
//
// A single command (slot 5) arrives with the caller's own context, whose
// domain is the extension's; the server resolves the symbol by its name
// wherever it lives. Command groups (slot 4) keep reading in the group's
// domain, which is how a store loop addresses its symbols.
//
// Log messages are collected as in the test host and, once echo_to() names
// a stream, also written there as a person reads them (log_line).
//
// Thread safety: the plug-in logs from its worker threads; echo_mutex keeps
// the echoed lines whole.

#include <mutex>
#include <ostream>
#include <string>

#include "testhost/test_host.h"

namespace VexoHost {

// "22:50:01.123 Info    MSG_HISTORIZE_START Sine 100 100000": the time the
// message was raised (UTC), its severity's name, its key and its parameters
// in order; the domain is named only when it is not `own_domain`.
std::string log_line(const VexoSrv::Message& message, const std::string& own_domain);

class ScenarioHost : public VexoTestHost::TestHost {
public:
    VexoSrv::ErrorValue execute_command(const VexoSrv::Context& context, VexoSrv::Command& command) override;
    VexoSrv::ErrorValue send_log_message(const VexoSrv::Context& context, const VexoSrv::Message& message) override;

    // Echo every log message of the plug-in to `out`, naming domains other than `own_domain`.
    void echo_to(std::ostream& out, const std::string& own_domain);

private:
    std::mutex echo_mutex;
    std::ostream* echo = nullptr;  // guarded by echo_mutex
    std::string echo_domain;       // guarded by echo_mutex
};

}  // namespace VexoHost
