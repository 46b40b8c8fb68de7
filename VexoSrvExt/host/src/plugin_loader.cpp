#include "testhost/plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <memory>
#include <string>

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

#if defined(_WIN32)

// Paths are UTF-8; LoadLibraryW takes UTF-16.
std::wstring to_wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

void* open_library(const std::string& path) {
    return reinterpret_cast<void*>(LoadLibraryW(to_wide(path).c_str()));
}

std::string open_error(const std::string& path) {
    return "LoadLibraryW failed for " + path + ": " + std::to_string(GetLastError());
}

void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

void* open_library(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

std::string open_error(const std::string&) {
    const char* why = dlerror();
    return why ? why : "dlopen failed";
}

void* find_symbol(void* library, const char* name) {
    dlerror();
    return dlsym(library, name);
}

void close_library(void* library) { dlclose(library); }

#endif

struct LibraryCloser {
    void operator()(void* handle) const {
        if (handle && close_libraries) close_library(handle);
    }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;
}  // namespace

PluginLoader::~PluginLoader() { unload(); }

ResultPair PluginLoader::load(const std::string& path, VexoSrv::IVexoSrvExtHost* host) {
    unload();
    LibraryHandle handle(open_library(path));
    if (!handle) return ResultPair(ErrorValue::EXTENSION_LOAD, open_error(path));
    auto entry = reinterpret_cast<ExtInterfaceFunction>(find_symbol(handle.get(), "ext_interface"));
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
