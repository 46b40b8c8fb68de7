#pragma once
// Builds the command group of a client request to an extension's domain.
// Each command is named and mapped by the command name the extension
// dispatches on ("GetTrendLineData", "Diagnostics", ...).

#include <string>
#include <utility>

#include "VexoSrvExtData.h"

namespace VexoTestHost {

class RequestBuilder {
public:
    explicit RequestBuilder(std::string domain) : group(domain.c_str()) {}

    RequestBuilder& command(const std::string& name, VexoSrv::Value write_value = VexoSrv::Value()) {
        VexoSrv::Command& added = group.add(VexoSrv::Command(name));
        added.set_mapping(name.c_str());
        added.set_domain(group.domain());
        added.set_write_value(std::move(write_value));
        return *this;
    }

    VexoSrv::CommandGroup build() const { return group; }

private:
    VexoSrv::CommandGroup group;
};

}  // namespace VexoTestHost
