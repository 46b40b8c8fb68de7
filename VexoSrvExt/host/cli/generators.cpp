/*
 * Turns the JSON description of a simulated symbol value into a callable that computes the value
 * for each read. make_generator picks the form and hands it to a builder; containers call
 * make_generator again for their parts, so forms nest to any depth the JSON has. Fields are
 * checked while building, so a bad spec throws before the first read. The callables capture parsed
 * numbers, Values and part lists rather than the JSON spec, and they change nothing they capture,
 * so the same read number and time give the same answer.
 */
#include "generators.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "value_json.h"

namespace VexoHost {
namespace {

using VexoSrv::Value;
using VexoSrv::ValueType;

double number_field(const rapidjson::Value& spec, const char* name, double fallback) {
    auto it = spec.FindMember(name);
    // Only a missing field takes the fallback; one that is present but not a number, null
    // included, throws.
    if (it == spec.MemberEnd()) return fallback;
    if (!it->value.IsNumber()) throw std::runtime_error(std::string("generator field ") + name + " must be a number");
    return it->value.GetDouble();
}

ValueType type_field(const rapidjson::Value& spec, ValueType fallback) {
    auto it = spec.FindMember("type");
    if (it == spec.MemberEnd()) return fallback;
    static const std::map<std::string, ValueType> names = {
        {"bool", ValueType::Bool},     {"int", ValueType::Int},       {"int64", ValueType::Int64},
        {"double", ValueType::Double}, {"string", ValueType::String},
    };
    // A type that is not a text is treated like an unknown name, so both end in the same error.
    auto found = it->value.IsString() ? names.find(it->value.GetString()) : names.end();
    if (found == names.end()) throw std::runtime_error("generator type must be bool, int, int64, double or string");
    return found->second;
}

// Wraps a numeric curve into a generator that gives values of `type`.
Generator numeric(ValueType type, std::function<double(uint64_t, double)> curve) {
    return [type, curve = std::move(curve)](uint64_t read, double seconds) {
        double number = curve(read, seconds);
        // Integer types are rounded first, halves away from zero, so a curve at 2.6 gives 3 and
        // one at -2.5 gives -3. The other types go into convert as a double.
        Value value = type == ValueType::Int || type == ValueType::Int64 ? Value(std::llround(number))
                                                                          : Value(number);
        // Needed even after rounding: llround gives a 64-bit number, which still has to become the
        // requested type.
        value.convert(type);
        return value;
    };
}

// SplitMix64: a stateless mix of (seed, read) into 64 well-spread bits.
uint64_t mix(uint64_t x) {
    // Without this addition an input of 0 would stay 0 through the shifts and multiplications
    // below. Overflow is intended and wraps, as unsigned arithmetic does.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

Generator make_numeric(const std::string& kind, const rapidjson::Value& spec) {
    if (kind == "sine") {
        double amplitude = number_field(spec, "amplitude", 1.0);
        double offset = number_field(spec, "offset", 0.0);
        auto period_it = spec.FindMember("period");
        double period = period_it == spec.MemberEnd() || !period_it->value.IsString()
                            ? 10.0
                            : static_cast<double>(duration_ms(period_it->value.GetString())) / 1000.0;
        // The curve divides by the period, so zero has to be refused here, at load time.
        if (period <= 0) throw std::runtime_error("sine period must be positive");
        return numeric(type_field(spec, ValueType::Double), [=](uint64_t, double seconds) {
            // With the defaults the value starts at 0 and reaches 1 after 2.5 s, a quarter of the
            // 10 s period.
            return offset + amplitude * std::sin(2.0 * M_PI * seconds / period);
        });
    }
    if (kind == "ramp") {
        double start = number_field(spec, "start", 0.0);
        double slope = number_field(spec, "slope", 1.0);
        double max = number_field(spec, "max", 0.0);
        return numeric(type_field(spec, ValueType::Double), [=](uint64_t, double seconds) {
            double span = max - start;
            double climbed = slope * seconds;
            // With start 20, max 100 and slope 1, the span is 80; after 90 s fmod leaves 10 and
            // the value is 30. When max is not above start, as with both defaults at 0, the ramp
            // climbs without wrapping.
            return span > 0 ? start + std::fmod(climbed, span) : start + climbed;
        });
    }
    if (kind == "counter") {
        double start = number_field(spec, "start", 0.0);
        double step = number_field(spec, "step", 1.0);
        return numeric(type_field(spec, ValueType::Int),
                       [=](uint64_t read, double) { return start + step * static_cast<double>(read); });
    }
    if (kind == "random") {
        double min = number_field(spec, "min", 0.0);
        double max = number_field(spec, "max", 1.0);
        auto seed = static_cast<uint64_t>(number_field(spec, "seed", 1.0));
        return numeric(type_field(spec, ValueType::Double), [=](uint64_t read, double) {
            // The shift keeps 53 bits, as many as a double holds exactly, and the division by 2^53
            // puts unit in the range from 0 to below 1. Multiplying the seed keeps neighbouring
            // seeds apart: with a plain seed + read, seed 2 would repeat seed 1 one read later.
            double unit = static_cast<double>(mix(seed * 0x100000001b3ULL + read) >> 11) / 9007199254740992.0;
            return min + (max - min) * unit;
        });
    }
    throw std::runtime_error("unknown generator " + kind);
}

Generator make_sequence(const rapidjson::Value& spec) {
    auto it = spec.FindMember("values");
    // The empty array is refused because the generator takes the read number modulo the array's
    // size: with three values, read 4 gives index 1.
    if (it == spec.MemberEnd() || !it->value.IsArray() || it->value.Empty())
        throw std::runtime_error("sequence needs a non-empty \"values\" array");
    std::vector<Value> values;
    for (const auto& element : it->value.GetArray()) values.push_back(read_value(element));
    return [values](uint64_t read, double) { return values[read % values.size()]; };
}

Generator make_container(const rapidjson::Value& members, bool is_struct) {
    std::vector<std::pair<std::string, Generator>> parts;
    if (is_struct) {
        if (!members.IsObject()) throw std::runtime_error("struct needs an object of member generators");
        for (auto it = members.MemberBegin(); it != members.MemberEnd(); ++it)
            parts.emplace_back(it->name.GetString(), make_generator(it->value));
    } else {
        if (!members.IsArray()) throw std::runtime_error("vector needs an array of element generators");
        for (const auto& element : members.GetArray()) parts.emplace_back(std::string(), make_generator(element));
    }
    // Every part gets the same read number and time, so the members of one value belong to the
    // same moment. An empty object or array gives an empty container.
    return [parts, is_struct](uint64_t read, double seconds) {
        Value value(is_struct ? ValueType::Struct : ValueType::Vector);
        for (const auto& part : parts) {
            if (is_struct)
                value.insert_or_update(part.first, part.second(read, seconds));
            else
                value.push_back(part.second(read, seconds));
        }
        return value;
    };
}

}  // namespace

Generator make_generator(const rapidjson::Value& spec) {
    if (!spec.IsObject()) throw std::runtime_error("a generator is a JSON object");
    // The container forms are looked for first, so "generator" is not consulted in a spec that
    // also has "struct" or "vector".
    if (spec.HasMember("struct")) return make_container(spec["struct"], true);
    if (spec.HasMember("vector")) return make_container(spec["vector"], false);
    auto kind = spec.FindMember("generator");
    if (kind == spec.MemberEnd() || !kind->value.IsString())
        throw std::runtime_error("a generator needs \"generator\", \"struct\" or \"vector\"");
    std::string name = kind->value.GetString();
    if (name == "sequence") return make_sequence(spec);
    if (name == "constant") {
        if (!spec.HasMember("value")) throw std::runtime_error("constant needs a \"value\"");
        Value value = read_value(spec["value"]);
        return [value](uint64_t, double) { return value; };
    }
    // Any name not handled above goes on to make_numeric, which throws for one it does not know
    // either.
    return make_numeric(name, spec);
}

}  // namespace VexoHost
