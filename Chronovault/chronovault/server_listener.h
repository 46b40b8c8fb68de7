#pragma once
// Listener on the configuration of the server domain "VexoSrv": a changed
// schema of a historized symbol closes the symbol's archive when the value
// type changed. Lives as long as the extension object that owns it; the
// extension's configuration is read under the extension's own domain, which
// is fixed by init() before this listener is registered.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "VexoSrvExtApi.h"
#include "chronovault/checked_mutex.h"

class Database;

namespace VexoChronovault {

class WriteFailures;
struct UnitState;

class ServerListener : public VexoSrv::VexoSrvConfigListener {
public:
    ServerListener(VexoSrv::IVexoSrvExtHost* host, Database* database, SharedMutex* store_mutex, Mutex* write_mutex,
                   WriteFailures* write_failures, UnitState* units, std::atomic<int32_t>* symboldata_generation,
                   const std::string* extension_domain, std::function<bool(const std::string&)> readings_held,
                   std::atomic<int32_t>* held_writes_awaited)
        : host(host), database(database), store_mutex(store_mutex), write_mutex(write_mutex),
          write_failures(write_failures), units(units), symboldata_generation(symboldata_generation),
          extension_domain(extension_domain), readings_held(std::move(readings_held)),
          held_writes_awaited(held_writes_awaited) {}
    ServerListener(const ServerListener&) = delete;
    ServerListener& operator=(const ServerListener&) = delete;

    VexoSrv::ResultPair on_change(VexoSrv::Context context, const char* path, const char* text) override;

private:
    // One attempt at the archive a new type opens, the store held from the
    // symbol's read to the new archive; false while the loops hold readings
    // of the symbol or another connection's lock refused the unit, so that
    // the wait for either holds no store.
    bool archive_on_new_type(VexoSrv::Context call_context, VexoSrv::Context& extension_context,
                             const std::string& symbol);

    VexoSrv::IVexoSrvExtHost* host;  // not owned
    Database* database;              // the extension's main connection; not owned
    // The owner's store hold, taken exclusively from the symbol's read to the
    // new archive, one attempt at a time, before write_mutex; not owned.
    SharedMutex* store_mutex;
    Mutex* write_mutex;              // the owner's mutex of units of writes; not owned
    WriteFailures* write_failures;   // the owner's report of failed writes; not owned
    UnitState* units;                // the owner's state of units, guarded by write_mutex; not owned
    std::atomic<int32_t>* symboldata_generation;  // moved by an archive change; not owned
    const std::string* extension_domain;  // the owner's domain member; not owned
    // Whether the owner's loops hold readings of a symbol; takes the owner's
    // held_by_symbol_mutex, last of all (after store_mutex when that is held).
    std::function<bool(const std::string&)> readings_held;
    // The owner's count of changes waiting for held readings; not owned.
    std::atomic<int32_t>* held_writes_awaited;
};

} // namespace VexoChronovault
