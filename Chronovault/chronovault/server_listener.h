#pragma once
// Listener on the configuration of the server domain "VexoSrv": a changed
// schema of a historized symbol closes the symbol's archive when the value
// type changed. Lives as long as the extension object that owns it.

#include "VexoSrvExtApi.h"

class Database;

namespace VexoChronovault {

class ServerListener : public VexoSrv::VexoSrvConfigListener {
public:
    ServerListener(VexoSrv::IVexoSrvExtHost* host, Database* database)
        : host(host), database(database) {}
    ServerListener(const ServerListener&) = delete;
    ServerListener& operator=(const ServerListener&) = delete;

    VexoSrv::ResultPair on_change(VexoSrv::Context context, const char* path, const char* text) override;

private:
    VexoSrv::IVexoSrvExtHost* host;  // not owned
    Database* database;              // the extension's main connection; not owned
};

} // namespace VexoChronovault
