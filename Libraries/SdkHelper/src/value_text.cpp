// The SDK functions that read or change host values: number text of a value,
// JavaScript-style coercion and the debug text with its locale cache.

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>

#include "VexoSrvExtData.h"
#include "helper/algorithm/hex.h"
#include "helper/algorithm/number.h"
#include "helper/conversions.h"
#include "helper/iso8601.h"

namespace VexoSrv {

namespace {

// Int64 does not count as a number here, so to_boolean() and to_text() leave such a value alone
// and return false.
bool is_number(const Value& value) {
    return value.type() == ValueType::Double || value.type() == ValueType::Int;
}

// Converts in place, as the three functions after it do, and reports whether the value now has the
// wanted type. A String that cannot be read as a number keeps its text.
bool to_number(Value& value) {
    switch (value.type()) {
        case ValueType::Null: value.set(0.0); break;
        case ValueType::String: {
            const std::string text = value.get_string();
            double number = 0;
            // These words are matched by hand because stream extraction does not read them as
            // numbers. They are the spellings to_text() writes.
            if (text == "Infinity") {
                number = std::numeric_limits<double>::infinity();
            } else if (text == "-Infinity") {
                number = -std::numeric_limits<double>::infinity();
            } else if (text == "NaN") {
                number = std::numeric_limits<double>::quiet_NaN();
            } else {
                std::istringstream stream(text);
                // Keeps the decimal point a point whatever global locale the process has set.
                stream.imbue(std::locale::classic());
                stream >> number;
                if (stream.fail() || std::isnan(number)) return false;
            }
            value.set(number);
            break;
        }
        // JavaScript's Number(true) is 1: the Bool becomes a number, not an Int
        // that would then fail the type test.
        case ValueType::Bool: value.set(value.get_bool() ? 1.0 : 0.0); break;
        default: value.convert(ValueType::Double); break;
    }
    return value.type() == ValueType::Double;
}

bool to_boolean(Value& value) {
    if (is_number(value)) {
        const double number = value.get_double();
        // NaN is falsy in JavaScript, like 0.
        value.set(!std::isnan(number) && !Algorithm::compare_double(number, 0.0));
    } else if (value.type() == ValueType::String) {
        // Text is judged by its length alone, as in JavaScript, so "false" and "0" both become
        // true.
        value.set(!value.get_string().empty());
    } else if (value.type() == ValueType::Null) {
        value.set(false);
    }
    return value.type() == ValueType::Bool;
}

bool to_text(Value& value) {
    const double infinity = std::numeric_limits<double>::infinity();
    if (value.type() == ValueType::Bool) {
        value.set(value.get_bool() ? "true" : "false");
    } else if (is_number(value)) {
        const double number = value.get_double();
        // The special values get JavaScript's spelling; the remaining numbers go through the
        // general conversion. Negating the number lets the third test compare with the same
        // positive infinity as the second.
        if (std::isnan(number))
            value.set("NaN");
        else if (Algorithm::compare_double(number, infinity))
            value.set("Infinity");
        else if (Algorithm::compare_double(-number, infinity))
            value.set("-Infinity");
        else
            value.convert(ValueType::String);
    } else if (value.type() == ValueType::Null) {
        value.set("null");
    }
    return value.type() == ValueType::String;
}

// Empty text becomes 0, as with JavaScript's BigInt(""). Text that does not parse stays a String,
// and the type test at the end then reports the failure.
bool to_bigint64(Value& value) {
    if (value.type() == ValueType::String) {
        const std::string text = value.get_string();
        if (text.empty()) {
            value.set(int64_t{0});
            return true;
        }
        if (auto number = Algorithm::try_to_int64(text)) value.set(*number);
    } else if (is_number(value)) {
        value.convert(ValueType::Int64);
    }
    return value.type() == ValueType::Int64;
}

// One locale per name for the life of the process; building a locale is
// expensive and the debug text asks for the same few names over and over.
class LocaleCache {
public:
    // The lock is held while a locale is being built, so two threads asking for the same new name
    // do not both build it. The result is returned by value, which leaves no reference into the
    // map outside the lock.
    std::locale get(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = locales.find(name);
        if (found != locales.end()) return found->second;
        std::locale locale;
        try {
            locale = std::locale(name.c_str());
        } catch (const std::runtime_error&) {
            // If this name is unknown too, the exception leaves the function, nothing is stored,
            // and value_to_debug_string() goes on with the stream's default locale.
            locale = std::locale("en-US");
        }
        // Stored under the name that was asked for, even when the fallback was taken, so a name
        // that failed once is not tried again.
        locales.emplace(name, locale);
        return locale;
    }

private:
    std::mutex mutex;
    std::map<std::string, std::locale> locales;
};

LocaleCache& locale_cache() {
    // Built on first use; the language makes this initialization happen once even when several
    // threads arrive together.
    static LocaleCache cache;
    return cache;
}

// Writes the address from its highest byte to its lowest, in eight steps. The text tells where a
// container lives and says nothing about its content. Shifts up to 56 need a uintptr_t of 64 bits.
std::string identity_text(const void* container) {
    auto address = reinterpret_cast<uintptr_t>(container);
    std::string text;
    for (int shift = 56; shift >= 0; shift -= 8)
        text += Algorithm::to_hex(static_cast<uint8_t>(address >> shift));
    return text;
}

// Hexadecimal output shows the bit pattern without a sign: 255 gives 0xff and -1 gives 0x followed
// by sixteen f. The stream is set back to decimal afterwards.
void write_integer(std::ostringstream& stream, int64_t number, int32_t flags) {
    if (flags & 1)
        stream << "0x" << std::hex << number << std::dec;
    else
        stream << number;
}

// A std::string must not be built from a null pointer, so a record without a name yields empty
// text.
const char* record_name(const char* name) {
    return name ? name : "";
}

}  // namespace

std::string Algorithm::to_string(const Value& value) {
    // convert() works in place, so the caller's constant value needs a copy to be converted.
    Value copy(value);
    copy.convert(ValueType::String);
    return copy.get_string();
}

// False means either an unknown target or a value that did not reach the wanted type.
bool javascript_conversion(Value& value, const std::string& target) {
    if (target == "number") return to_number(value);
    if (target == "boolean") return to_boolean(value);
    if (target == "string") return to_text(value);
    if (target == "bigint64") return to_bigint64(value);
    // Nothing is converted for this target; a value passes only if it is a String already.
    if (target == "bigint") return value.type() == ValueType::String;
    return false;
}

// Applies just the conversions that keep the content: Map and Struct into each other, Int to
// Double, and Double to Int for whole numbers, so 3.0 is converted and 3.5 is not. In other cases
// the value stays as it is without a report, and a caller who needs the type has to check it.
void convert_strict(Value& value, ValueType type) {
    const ValueType from = value.type();
    const bool map_relabel = (from == ValueType::Map && type == ValueType::Struct) ||
                             (from == ValueType::Struct && type == ValueType::Map);
    const bool widen = from == ValueType::Int && type == ValueType::Double;
    const bool integral = from == ValueType::Double && type == ValueType::Int && Algorithm::is_integer(value.get_double());
    if (map_relabel || widen || integral) value.convert(type);
}

std::string value_to_debug_string(const Context& context, const Value& value) {
    return value_to_debug_string(context, value, 2);
}

// The flags are bits: 1 writes integers in hexadecimal, 2 asks for two decimals, 4 for four, and 8
// for scientific notation. 2 wins over 4 when both are set. With 10, which is 8 and 2, the number
// 1250 reads 1.25e+03 in a plain locale. The flags shape number output alone, as the other types
// return without using the stream.
std::string value_to_debug_string(const Context& context, const Value& value, int32_t flags) {
    std::ostringstream stream;
    if (const char* name = context.session().locale()) {
        try {
            stream.imbue(locale_cache().get(name));
        } catch (const std::exception&) {
            // The stream keeps its default locale.
        }
    }
    stream << ((flags & 8) ? std::scientific : std::fixed);
    if (flags & 2)
        stream << std::setprecision(2);
    else if (flags & 4)
        stream << std::setprecision(4);

    switch (value.type()) {
        case ValueType::Null: return "[NULL]";
        case ValueType::Bool: return value.get_bool() ? "true" : "false";
        // Going through double loses nothing, because a double holds every 32-bit integer exactly.
        case ValueType::Int: write_integer(stream, static_cast<int64_t>(value.get_double()), flags); break;
        case ValueType::Int64: write_integer(stream, value.get_int64(), flags); break;
        case ValueType::Double: stream << value.get_double(); break;
        case ValueType::String:
        case ValueType::Any: return value.get_string();
        case ValueType::Vector: return "[ARRAY: 0x" + identity_text(&value.get_vector()) + " ELEMENTS]";
        case ValueType::Map: return "[NAMEDARRAY: 0x" + identity_text(&value.get_map()) + " ELEMENTS]";
        case ValueType::Struct: return "[STRUCT: 0x" + identity_text(&value.get_map()) + " ELEMENTS]";
        case ValueType::Binary: return "[BINARY: " + std::to_string(value.get_binary().size()) + " BYTES]";
        case ValueType::DateTime: return ns_to_iso(value.get_timestamp().nanoseconds());
        case ValueType::TimeSpan: return ns_to_duration_iso(value.get_timespan().nanoseconds());
        case ValueType::Event: return record_name(value.get_event().name());
        case ValueType::Message: return record_name(value.get_message().name());
        case ValueType::Alarm: return record_name(value.get_alarm().name());
        default: return {};
    }
    return stream.str();
}

}  // namespace VexoSrv
