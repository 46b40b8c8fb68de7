#pragma once
// GoogleTest glue for the test host: a host whose shutdown guard fails the
// running test. Include only from test code.

#include <gtest/gtest.h>

#include "testhost/test_host.h"

namespace VexoTestHost {

inline void fail_test_on_violation(TestHost& host) {
    host.set_violation_handler([](const std::string& what) { ADD_FAILURE() << "shutdown guard: " << what; });
}

}  // namespace VexoTestHost
