#include "testhost/plugin_loader.h"

#include <dlfcn.h>

#include <memory>

namespace VexoTestHost {

using VexoSrv::ErrorValue;
using VexoSrv::ResultPair;

namespace {
// LeakSanitizer walks the dynamic TLS of every thread at exit and crashes on
// the stale entry that a closed library with thread-local data leaves behind,
// so sanitizer builds keep plug-ins mapped until the process ends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool close_libraries = false;
#else
constexpr bool close_libraries = true;
#endif

struct LibraryCloser {
    void operator()(void* handle) const {
        if (handle && close_libraries) dlclose(handle);
    }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;
}  // namespace

PluginLoader::~PluginLoader() { unload(); }

ResultPair PluginLoader::load(const std::string& path, VexoSrv::IVexoSrvExtHost* host) {
    unload();
    LibraryHandle handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        const char* why = dlerror();
        return ResultPair(ErrorValue::EXTENSION_LOAD, why ? why : "dlopen failed");
    }
    dlerror();
    auto entry = reinterpret_cast<ExtInterfaceFunction>(dlsym(handle.get(), "ext_interface"));
    if (!entry) return ResultPair(ErrorValue::EXTENSION_LOAD, "no ext_interface in " + path);

    VexoSrv::IVexoSrvExt* object = nullptr;
    double version = VexoSrv::interface_version;
    int result = entry(host, &object, &version);
    // From here on the object is ours, whatever the rest of the handshake says.
    std::unique_ptr<VexoSrv::IVexoSrvExt> owned(object);
    if (result != 0 || !owned)
        return ResultPair(ErrorValue::INTERFACE_POINTER,
                          "ext_interface returned " + std::to_string(result) + (owned ? "" : " and no extension"));
    if (version != VexoSrv::interface_version)
        return ResultPair(ErrorValue::INTERFACE_VERSION, "interface version " + std::to_string(version));

    library = handle.release();
    extension_object = owned.release();
    handshake_version = version;
    library_path = path;
    return ResultPair();
}

void PluginLoader::unload() {
    // The object's code lives in the library: destroy it before closing.
    delete extension_object;
    extension_object = nullptr;
    LibraryHandle closing(library);
    library = nullptr;
    handshake_version = 0.0;
}

}  // namespace VexoTestHost
