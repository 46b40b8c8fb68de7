#pragma once
// Simulated symbol values for scenario files.
//
// A generator is a pure function of the read number (0 for the first read of
// the symbol) and the seconds since the scenario started, so it needs no lock
// when the host reads several symbols at once. Forms in a scenario file:
//   {"generator": "sine",     "amplitude": 1, "period": "PT10S", "offset": 0}
//   {"generator": "ramp",     "start": 0, "slope": 1, "max": 100}   per second, wraps at max
//   {"generator": "counter",  "start": 0, "step": 1}                per read
//   {"generator": "random",   "min": 0, "max": 1, "seed": 1}
//   {"generator": "sequence", "values": [1, 2, 3]}                  per read, cycled
//   {"generator": "constant", "value": <any scenario value>}
//   {"struct": {"member": <spec>, ...}}    {"vector": [<spec>, ...]}
// Every numeric kind takes an optional "type" ("bool", "int", "int64",
// "double", "string") that the number is converted to; the default is
// "double", and "int" for the counter.
//
// Failures: make_generator throws std::runtime_error naming the bad field.

#include <cstdint>
#include <functional>

#include <rapidjson/document.h>

#include "VexoSrvExtData.h"

namespace VexoHost {

using Generator = std::function<VexoSrv::Value(uint64_t read, double seconds)>;

Generator make_generator(const rapidjson::Value& spec);

}  // namespace VexoHost
