// The plug-in's one exported symbol. The host calls it to obtain a new
// extension object, which it owns and destroys through its virtual destructor.

#include <memory>
#include <new>

#include "chronovault/VexoChronovault.h"

#if defined(_WIN32)
#define VEXO_PLUGIN_ENTRY __declspec(dllexport)
#else
#define VEXO_PLUGIN_ENTRY __attribute__((visibility("default")))
#endif

extern "C" VEXO_PLUGIN_ENTRY int ext_interface(VexoSrv::IVexoSrvExtHost* host,
                                     VexoSrv::IVexoSrvExt** extension, double* version)
{
    if (version == nullptr || extension == nullptr) {
        return 0;
    }
    try {
        VexoSrv::initialize_api(host);
        auto created = std::make_unique<VexoChronovault::VexoChronovault>(host, *version);
        *extension = created.release();
        *version = VexoSrv::interface_version;
    } catch (...) {
        // A constructor that cannot create its mutexes or threads leaves the
        // host without an extension instead of unwinding into it.
        *extension = nullptr;
    }
    return 0;
}
