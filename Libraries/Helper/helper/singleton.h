#pragma once
// One lazily created, process-wide instance per type:
//
//   auto& cache = VexoSrv::Singleton<BinaryPathCache>::get();
//
// Thread safety: the first get() creates the instance exactly once across
// threads; later calls only read the pointer.
// Failures: a constructor that throws leaves no instance behind and the
// exception reaches the caller; the next get() tries again.

#include <boost/thread/once.hpp>

namespace VexoSrv {

template <typename T>
class Singleton {
public:
    static T& get() {
        // boost::call_once resets its flag when the creation throws; the
        // function-local static is what hands the instance to later callers.
        boost::call_once(flag(), [] { instance(); });
        return instance();
    }

private:
    // Created on first use, destroyed at unload.
    static T& instance() {
        static T object;
        return object;
    }
    static boost::once_flag& flag() {
        static boost::once_flag once = BOOST_ONCE_INIT;
        return once;
    }
};

}  // namespace VexoSrv
