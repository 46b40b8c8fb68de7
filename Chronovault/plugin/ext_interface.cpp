// The plug-in's one exported symbol. The host calls it to obtain a new
// extension object, which it owns and destroys through its virtual destructor.

#include <memory>
#include <new>

#include "chronovault/VexoChronovault.h"

extern "C" __attribute__((visibility("default"))) int ext_interface(VexoSrv::IVexoSrvExtHost* host,
                                                                    VexoSrv::IVexoSrvExt** extension,
                                                                    double* version)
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
