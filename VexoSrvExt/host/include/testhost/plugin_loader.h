#pragma once
// Loads a plug-in shared library the way the server does: dlopen with
// RTLD_NOW | RTLD_LOCAL (LoadLibraryW in the Windows build), look up
// "ext_interface", call it with the host
// interface, and check the handshake (result 0, an extension object, interface
// version 19.0 written back). The loader owns the extension object and the
// library: unload() destroys the object first, then closes the library
// (sanitizer builds keep it mapped until the process ends).
// Thread safety: one loader is used by one thread.
// Failures: load() answers 2049 (EXTENSION_LOAD) when the library or its entry
// point cannot be found, 770 (INTERFACE_POINTER) when no object comes back,
// 769 (INTERFACE_VERSION) for another version; the text says why.

#include <string>

#include "VexoSrvExtApi.h"

namespace VexoTestHost {

class PluginLoader {
public:
    PluginLoader() = default;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;
    ~PluginLoader();

    VexoSrv::ResultPair load(const std::string& path, VexoSrv::IVexoSrvExtHost* host);
    void unload();

    bool loaded() const { return extension_object != nullptr; }
    VexoSrv::IVexoSrvExt* extension() const { return extension_object; }
    // The version the plug-in wrote back in the handshake.
    double version() const { return handshake_version; }
    const std::string& path() const { return library_path; }

private:
    void* library = nullptr;
    VexoSrv::IVexoSrvExt* extension_object = nullptr;
    double handshake_version = 0.0;
    std::string library_path;
};

}  // namespace VexoTestHost
