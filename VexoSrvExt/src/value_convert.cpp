// Value::convert: the conversion table documented in VexoSrvExtValue.h.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "VexoSrvExtData.h"
#include "record_struct.h"
#include "value_text.h"

namespace VexoSrv {

namespace {

using Result = std::optional<Value>;

bool is_integer_type(ValueType t) { return t == ValueType::Int || t == ValueType::Int64; }

bool in_int32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Finite doubles within [-2^63, 2^63) truncate into an int64.
std::optional<int64_t> truncate(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    // Truncation comes before the range check, so -2.9 gives -2. The upper bound is exclusive
    // because 2^63 is an exact double while the largest int64, 2^63 - 1, is not; casting a double
    // outside the range would be undefined.
    double t = std::trunc(d);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(t);
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool iequals(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    // Both texts must end together: neither "tru" nor "true1" matches "true".
    return i == a.size() && b[i] == '\0';
}

Result to_bool(const Value& v) {
    switch (v.type()) {
    case ValueType::Int: case ValueType::Int64: return Value(v.get_int64() != 0);
    case ValueType::Double:
        // NaN != 0.0 is true, so without this check NaN would convert to true.
        if (std::isnan(v.get_double())) return std::nullopt;
        return Value(v.get_double() != 0.0);
    case ValueType::String: {
        std::string text = v.get_string();
        if (iequals(text, "true") || text == "1") return Value(true);
        if (iequals(text, "false") || text == "0") return Value(false);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Common integer reading for to_int and to_int64. DateTime and TimeSpan give nothing here, which
// is why a time does not convert to Int; to_int64 handles them before it calls this.
std::optional<int64_t> integer_of(const Value& v) {
    switch (v.type()) {
    case ValueType::Bool: return v.get_bool() ? 1 : 0;
    case ValueType::Int: case ValueType::Int64: return v.get_int64();
    case ValueType::Double: return truncate(v.get_double());
    case ValueType::String: {
        int64_t n = 0;
        if (value_text::to_int64(v.get_string(), n)) return n;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

Result to_int(const Value& v) {
    std::optional<int64_t> n;
    if (v.type() == ValueType::String) {
        // "2.0" reads as 2; "2.5" does not convert.
        n = integer_of(v);
        double d = 0;
        // Second try for text that is not a plain integer: it must be a finite double without a
        // fraction. "3e9" passes here as 3000000000 and is then refused by the int32 check below.
        if (!n && value_text::to_double(v.get_string(), d) && std::isfinite(d) && std::trunc(d) == d)
            n = truncate(d);
    } else {
        n = integer_of(v);
    }
    // Applies to both routes, so 4294967296 fails instead of being cut down to 0.
    if (!n || !in_int32(*n)) return std::nullopt;
    return Value(static_cast<int>(*n));
}

Result to_int64(const Value& v) {
    // A time converts to its raw nanosecond count: Timestamp(5) gives 5.
    if (v.type() == ValueType::DateTime || v.type() == ValueType::TimeSpan)
        return Value(static_cast<long long>(v.get_int64()));
    std::optional<int64_t> n = integer_of(v);
    if (!n) return std::nullopt;
    return Value(static_cast<long long>(*n));
}

Result to_double(const Value& v) {
    switch (v.type()) {
    case ValueType::Bool: return Value(v.get_bool() ? 1.0 : 0.0);
    // Integers beyond 2^53 in magnitude may be rounded, as a double has 53 significant bits.
    case ValueType::Int: case ValueType::Int64: return Value(static_cast<double>(v.get_int64()));
    case ValueType::String: {
        double d = 0;
        if (value_text::to_double(v.get_string(), d)) return Value(d);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Treats an empty text as a failed conversion. A caller whose value may rightly have an empty text
// must deal with that before calling, as to_string does for Binary.
Result text_or_fail(std::string text) {
    if (text.empty()) return std::nullopt;  // built without the SDK text helpers
    return Value(text);
}

Result to_string(const Value& v) {
    switch (v.type()) {
    case ValueType::Bool: return Value(v.get_bool() ? "true" : "false");
    case ValueType::Int: case ValueType::Int64: return Value(std::to_string(v.get_int64()));
    case ValueType::Double: return Value(value_text::from_double(v.get_double()));
    case ValueType::DateTime: return text_or_fail(value_text::ns_to_iso(v.get_int64()));
    case ValueType::TimeSpan: return text_or_fail(value_text::ns_to_duration(v.get_int64()));
    case ValueType::Binary: {
        // No bytes encode to an empty text, which text_or_fail would report as a failure.
        if (v.empty()) return Value("");
        Binary b = v.get_binary();
        return text_or_fail(value_text::bytes_to_base64(std::string(reinterpret_cast<const char*>(b.data()), b.size())));
    }
    default: return std::nullopt;
    }
}

// Integers are taken as nanoseconds, text as an ISO 8601 time or duration depending on the target.
// Bool and Double do not convert.
Result to_time(const Value& v, ValueType to) {
    int64_t ns = 0;
    if (is_integer_type(v.type())) {
        ns = v.get_int64();
    } else if (v.type() == ValueType::String) {
        bool ok = to == ValueType::DateTime ? value_text::iso_to_ns(v.get_string(), ns)
                                           : value_text::duration_to_ns(v.get_string(), ns);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (to == ValueType::DateTime) return Value(Timestamp(ns));
    return Value(Timespan(ns));
}

Result to_binary(const Value& v) {
    if (v.type() != ValueType::String) return std::nullopt;
    // The decoded bytes go into a local, so a refused text leaves the source value as it was.
    std::string bytes;
    if (!value_text::base64_to_bytes(v.get_string(), bytes)) return std::nullopt;
    return Value(Binary(bytes.data(), bytes.size()));
}

Result to_container(const Value& v, ValueType to) {
    bool is_map = v.type() == ValueType::Map || v.type() == ValueType::Struct;
    // Map and Struct hold the same kind of content, so only the type given to the new value
    // differs. Records convert to Struct but not directly to Map.
    if (is_map) return Value(v.get_map(), to);
    if (to == ValueType::Struct) {
        // Records become the struct of their members.
        if (v.type() == ValueType::Event) return detail::event_to_struct(v.get_event());
        if (v.type() == ValueType::Message) return detail::message_to_struct(v.get_message());
        if (v.type() == ValueType::Alarm) return detail::alarm_to_struct(v.get_alarm());
    }
    return std::nullopt;
}

// Fills a fresh record from the members and hands it over only when the whole read succeeds.
Result to_record(const Value& v, ValueType to) {
    if (v.type() != ValueType::Map && v.type() != ValueType::Struct) return std::nullopt;
    if (to == ValueType::Event) {
        Event e;
        if (!detail::event_from_struct(v, e)) return std::nullopt;
        return Value(std::move(e));
    }
    if (to == ValueType::Message) {
        Message m;
        if (!detail::message_from_struct(v, m)) return std::nullopt;
        return Value(std::move(m));
    }
    // Only Alarm is left here, as converted() sends no other type than the three records.
    Alarm a;
    if (!detail::alarm_from_struct(v, a)) return std::nullopt;
    return Value(std::move(a));
}

// Chooses by target type. Value::convert has already dealt with equal types, Null and Any, so they
// need no case here.
Result converted(const Value& v, ValueType to) {
    switch (to) {
    case ValueType::Bool: return to_bool(v);
    case ValueType::Int: return to_int(v);
    case ValueType::Int64: return to_int64(v);
    case ValueType::Double: return to_double(v);
    case ValueType::String: return to_string(v);
    case ValueType::DateTime: case ValueType::TimeSpan: return to_time(v, to);
    case ValueType::Binary: return to_binary(v);
    case ValueType::Map: case ValueType::Struct: return to_container(v, to);
    case ValueType::Event: case ValueType::Message: case ValueType::Alarm: return to_record(v, to);
    default: return std::nullopt;  // Vector from anything but Null, unknown numbers
    }
}

// Guards against numbers cast to ValueType that name no type. Any is absent because convert
// handles it before asking.
bool is_value_type(ValueType t) {
    switch (t) {
    case ValueType::Null: case ValueType::Bool: case ValueType::Int: case ValueType::Double:
    case ValueType::String: case ValueType::Vector: case ValueType::Map: case ValueType::Struct:
    case ValueType::Binary: case ValueType::Int64: case ValueType::DateTime:
    case ValueType::TimeSpan: case ValueType::Event: case ValueType::Message: case ValueType::Alarm:
        return true;
    default: return false;
    }
}

}  // namespace

// Converts in place. The new value is built aside and swapped in only on success, so false means
// that the value is unchanged. The order of the checks matters, since later steps rely on earlier
// ones having returned.
bool Value::convert(ValueType to) {
    if (to == kind) return true;
    if (to == ValueType::Any) {
        // The text of the value, its type left open.
        if (!convert(ValueType::String)) return false;
        set_type(ValueType::Any);
        return true;
    }
    // Must precede the Null branch, where reset would otherwise be called with an unknown type.
    if (!is_value_type(to)) return false;
    if (kind == ValueType::Any) {
        // An Any converts as the String of its text.
        Value text(get_string());
        if (!text.convert(to)) return false;
        swap(text);
        return true;
    }
    // Null turns into the empty value of the target, such as 0 for Int, and every value can be
    // dropped to Null.
    if (to == ValueType::Null || kind == ValueType::Null) {
        reset(to);
        return true;
    }
    Result result = converted(*this, to);
    if (!result) return false;
    swap(*result);
    return true;
}

}  // namespace VexoSrv
