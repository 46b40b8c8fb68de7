// Fuzz target: the JSON text of structured values and records in text columns.
//
// The first byte chooses the type the column is read as (vector, map, struct,
// event, message, alarm); the rest is the column's text. Invariants, checked
// on every input:
//   * reading never crashes, whatever the bytes;
//   * a value read from a text has a text again, and that text is a fixed
//     point: it reads back, and the value read from it writes the same text.
//     An alarm gets one more round first: its cleared and confirmed times are
//     written as null only when they are 0 ns, so a time of 1 to 99 ns is
//     written as the epoch's text (times are written in 100 ns units), which
//     reads back as 0 ns and is then written as null.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "helper/json_text.h"

namespace {

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

constexpr VexoSrv::ValueType column_types[] = {VexoSrv::ValueType::Vector, VexoSrv::ValueType::Map,
                                               VexoSrv::ValueType::Struct, VexoSrv::ValueType::Event,
                                               VexoSrv::ValueType::Message, VexoSrv::ValueType::Alarm};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const VexoSrv::ValueType type = column_types[data[0] % (sizeof column_types / sizeof column_types[0])];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::optional<VexoSrv::Value> read = sqlite_json::from_text(text, type);
    if (!read)
        return 0;
    std::optional<std::string> stored = sqlite_json::to_text(*read);
    check(stored.has_value());
    if (type == VexoSrv::ValueType::Alarm) {
        const std::optional<VexoSrv::Value> settled = sqlite_json::from_text(*stored, type);
        check(settled.has_value());
        stored = sqlite_json::to_text(*settled);
        check(stored.has_value());
    }
    const std::optional<VexoSrv::Value> again = sqlite_json::from_text(*stored, type);
    check(again.has_value());
    check(sqlite_json::to_text(*again) == stored);
    return 0;
}
