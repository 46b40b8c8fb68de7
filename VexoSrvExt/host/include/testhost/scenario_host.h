#pragma once
// The test host as vexo-host and the end-to-end tests run it.
//
// A single command (slot 5) arrives with the caller's own context, whose
// domain is the extension's; the server resolves the symbol by its name
// wherever it lives. Command groups (slot 4) keep reading in the group's
// domain, which is how a store loop addresses its symbols.

#include "testhost/test_host.h"

namespace VexoHost {

class ScenarioHost : public VexoTestHost::TestHost {
public:
    VexoSrv::ErrorValue execute_command(const VexoSrv::Context& context, VexoSrv::Command& command) override
    {
        VexoSrv::Context anywhere = context;
        anywhere.set_domain("");
        return VexoTestHost::TestHost::execute_command(anywhere, command);
    }
};

}  // namespace VexoHost
