/*
 * Converts timestamps and timespans to and from ISO 8601 strings through one shared template. The
 * converter handles the JSON side and exchanges a nanosecond count with a small per-type helper
 * that knows the text form.
 */
#include "converters/time_json_converter.h"

#include "helper/iso8601.h"

namespace VexoSrv {
namespace converters {
namespace {

// Only declared, so a type without a specialization fails to compile.
template <typename T>
struct IsoText;

template <>
struct IsoText<Timestamp> {
    static std::string write(int64_t ns) { return ns_to_iso(ns); }
    static bool read(const char* text, int64_t& ns) { return try_iso_to_ns(text, ns); }
};

template <>
struct IsoText<Timespan> {
    static std::string write(int64_t ns) { return ns_to_duration_iso(ns); }
    static bool read(const char* text, int64_t& ns) { return try_duration_iso_to_ns(text, ns); }
};

}  // namespace

namespace detail {

template <typename T>
void IsoTimeJsonConverter<T>::to_json(T value, rapidjson::Value& target, JsonAllocator& allocator,
                                      JsonConverterSettings) const
{
    const std::string text = IsoText<T>::write(value.nanoseconds());
    // Passing the allocator makes RapidJSON copy the characters, which is needed because the text
    // is local.
    target.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

template <typename T>
ResultPair IsoTimeJsonConverter<T>::from_json(const rapidjson::Value& json, T& target, JsonConverterSettings,
                                              const std::string& path) const
{
    if (!json.IsString())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    int64_t ns = 0;
    // The target is assigned only after this succeeds, so a failed read leaves it unchanged.
    if (!IsoText<T>::read(json.GetString(), ns))
        return process_error(ErrorValue::INVALID_PARAMETER, path, nullptr);
    target = T(ns);
    return ResultPair();
}

// The member definitions live in this source file, so other sources link against these
// instantiations. A further type needs its own line here and an IsoText specialization.
template class IsoTimeJsonConverter<Timestamp>;
template class IsoTimeJsonConverter<Timespan>;

}  // namespace detail
}  // namespace converters
}  // namespace VexoSrv
