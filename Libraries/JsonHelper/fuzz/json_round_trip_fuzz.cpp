// Fuzz target: JSON text -> value -> JSON text -> value.
//
// The whole input is the JSON text; its first byte also chooses the settings
// of a second pass through the value converter, so the files of a JSON
// parsing suite serve as seeds unchanged. Invariants, checked on every input:
//   * decoding never crashes, whatever the bytes and settings;
//   * a text that decodes plainly holds no infinity and no NaN (a number no
//     double holds is refused), encodes again (unless a string holds bytes
//     that are not UTF-8, which the compact writer refuses), and the encoded
//     text, compact or pretty, decodes to an equal value, doubles bit for bit
//     (numbers are read correctly rounded);
//   * the content hash of a text is the same on every read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "converters/value_json_converter.h"
#include "json/json_helper.h"
#include "value_match.h"

namespace {

using VexoSrv::JsonConverterSettings;
using VexoSrv::Value;
namespace bits = VexoSrv::JsonSettings;

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

bool holds_non_finite(const Value& value)
{
    if (value.type() == VexoSrv::ValueType::Double)
        return !std::isfinite(value.get_double());
    for (VexoSrv::ConstIterator it = value.begin(); it != value.end(); ++it)
        if (holds_non_finite(it.value()))
            return true;
    return false;
}

void plain_round_trip(const std::string& text, VexoSrv::JsonFormat format)
{
    std::string buffer = text;
    Value first;
    if (buffer.empty() || !VexoSrv::json_decode(buffer, first, std::string()).success())
        return;
    check(!holds_non_finite(first));
    std::string compact;
    if (!VexoSrv::json_encode(first, compact, VexoSrv::JsonFormat::Compact).success())
        return;
    std::string encoded;
    check(VexoSrv::json_encode(first, encoded, format).success());
    Value second;
    check(VexoSrv::json_decode(encoded, second, std::string()).success());
    check(json_test::values_match(second, first));
}

// Reads the text with `settings`; false when it does not parse or convert.
bool read_with(const std::string& text, JsonConverterSettings settings, Value& value, uint32_t& hash)
{
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    std::string buffer = text;
    if (!VexoSrv::parse_json(document, buffer))
        return false;
    hash = 0;
    return VexoSrv::converters::JsonConverterBase<Value>::get()
        .from_json(document, value, settings, hash, "root", false)
        .success();
}

void converter_pass(const std::string& text, uint8_t selector)
{
    JsonConverterSettings read_settings = bits::Hash;
    if (selector & 0x01)
        read_settings |= bits::Typed;
    if (selector & 0x02)
        read_settings |= bits::CheckMemberNames;
    JsonConverterSettings write_settings = read_settings & bits::Typed;
    if (selector & 0x04)
        write_settings |= bits::EnumNames;
    if (selector & 0x08)
        write_settings |= bits::Storage;
    if (selector & 0x10)
        write_settings |= bits::StructType;
    if (selector & 0x20)
        write_settings |= bits::Int64AsDecimalText;

    Value value;
    uint32_t hash = 0;
    if (!read_with(text, read_settings, value, hash))
        return;
    Value again;
    uint32_t hash_again = 0;
    check(read_with(text, read_settings, again, hash_again));
    check(hash == hash_again);

    const std::string written = VexoSrv::converters::JsonConverterBase<Value>::get().to_string(value, write_settings);
    if (!written.empty()) {
        Value back;
        uint32_t ignored = 0;
        read_with(written, read_settings, back, ignored);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint8_t selector = size > 0 ? data[0] : 0;
    plain_round_trip(text, (selector & 0x40) ? VexoSrv::JsonFormat::Pretty : VexoSrv::JsonFormat::Compact);
    converter_pass(text, selector);
    return 0;
}
