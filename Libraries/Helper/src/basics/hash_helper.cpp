/*
 * Computes 32-bit hashes of bytes, texts, values and commands. Runs of bytes go through a
 * multiplicative hash, and combine then folds each result into a running seed, so the order of the
 * fields counts as well as their content. A value starts from its type and recurses into its
 * items, members, payload or parameters. Changing a constant or the order of the fields changes
 * the results, so hashes kept from before would no longer match.
 */
#include "helper/hash_helper.h"

#include <cstring>

namespace VexoSrv {
namespace Hash {

namespace {

constexpr uint32_t plhash_start = 534543;

uint32_t combine(uint32_t seed, uint32_t value) {
    // The constant keeps zeros from vanishing: combine(0, 0) is 0x9E3779B9, not 0. The sums wrap
    // modulo 2^32, which unsigned arithmetic defines.
    return seed ^ (value + 0x9E3779B9u + (seed << 6) + (seed >> 2));
}

uint32_t combine64(uint32_t seed, uint64_t value) {
    // Takes two rounds even when the high half is zero, so it is not interchangeable with combine
    // for small numbers.
    return combine(combine(seed, static_cast<uint32_t>(value >> 32)), static_cast<uint32_t>(value));
}

uint32_t plhash_binary(Binary bytes) { return plhash(bytes.data(), bytes.size()); }

// Record names and domains are C texts that may be unset (nullptr).
uint32_t event_hash(const Event& event) {
    uint32_t h = combine(0, plhash(event.name()));
    h = combine(h, get_hash(event.payload()));
    h = combine(h, plhash(event.domain()));
    return combine64(h, static_cast<uint64_t>(event.time_received().nanoseconds()));
}

uint32_t message_hash(const Message& message) {
    uint32_t h = combine(0, plhash(message.name()));
    h = combine64(h, static_cast<uint64_t>(message.time_raised().nanoseconds()));
    h = combine(h, plhash(message.domain()));
    h = combine(h, static_cast<uint32_t>(message.severity()));
    return combine(h, get_hash(message.parameters()));
}

uint32_t alarm_hash(const Alarm& alarm) {
    uint32_t h = combine(0, static_cast<uint32_t>(alarm.id()));
    h = combine(h, plhash(alarm.name()));
    h = combine(h, static_cast<uint32_t>(alarm.confirmation_state()));
    h = combine64(h, static_cast<uint64_t>(alarm.time_cleared().nanoseconds()));
    h = combine64(h, static_cast<uint64_t>(alarm.time_raised().nanoseconds()));
    h = combine(h, plhash(alarm.domain()));
    h = combine(h, static_cast<uint32_t>(alarm.severity()));
    return combine(h, get_hash(alarm.parameters()));
}

// Members count in iteration order, value before name. An empty container gives 0, which get_hash
// still mixes with the type.
uint32_t members_hash(const Value& value) {
    uint32_t m = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        m = combine(m, get_hash(it.value()));
        m = combine(m, plhash(it.name().c_str()));
    }
    return m;
}

uint64_t double_bits(double d) {
    uint64_t bits;
    // Copies the bit pattern without breaking the aliasing rules. Bits count here, not numeric
    // equality: 0.0 and -0.0 give different results.
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

}  // namespace

uint32_t plhash(const void* bytes, size_t length) {
    uint32_t h = plhash_start;
    // A null pointer, a zero length and a length above INT64_MAX all give the start value.
    if (bytes == nullptr || static_cast<int64_t>(length) <= 0) return h;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // For the single byte 97 this is 534543 * 101 + 97 = 53988940. Longer input wraps modulo 2^32.
    for (size_t i = 0; i < length; ++i) h = h * 101 + p[i];
    return h;
}

uint32_t plhash(const char* text) {
    // Unset and empty texts hash alike.
    return text == nullptr ? plhash_start : plhash(text, std::strlen(text));
}

uint32_t get_hash(const void* bytes, size_t length) {
    // Has the form of a Value's hash, with 0 in the place of the type.
    return combine(combine(0, 0), plhash(bytes, length));
}

uint32_t get_hash(const std::string& bytes) { return get_hash(bytes.data(), bytes.size()); }

uint32_t get_hash(int64_t value) { return combine64(0, static_cast<uint64_t>(value)); }

uint32_t get_hash(const Value& value) {
    const uint32_t s = combine(0, static_cast<uint32_t>(value.type()));
    switch (value.type()) {
    case ValueType::Null:
        return combine(s, 0xFFFFFFFFu);
    case ValueType::Bool:
        return combine(s, value.get_bool() ? 1 : 0);
    case ValueType::Int:
    case ValueType::Double:
        // Both kinds of number are hashed as a double, but s already carries the type, so Int 1
        // and Double 1.0 start from different seeds.
        return combine64(s, double_bits(value.get_double()));
    case ValueType::String:
    case ValueType::Binary:
        return combine(s, plhash_binary(value.get_binary()));
    case ValueType::Vector: {
        // Items are folded straight into s, so an empty vector hashes to s itself.
        uint32_t h = s;
        for (const Value& item : value.get_vector()) h = combine(h, get_hash(item));
        return h;
    }
    case ValueType::Map:
    case ValueType::Struct:
        return combine(s, members_hash(value));
    case ValueType::Int64:
        return combine64(s, static_cast<uint64_t>(value.get_int64()));
    case ValueType::DateTime:
        return combine64(s, static_cast<uint64_t>(value.get_timestamp().nanoseconds()));
    case ValueType::TimeSpan:
        return combine64(s, static_cast<uint64_t>(value.get_timespan().nanoseconds()));
    case ValueType::Event:
        return combine(s, event_hash(value.get_event()));
    case ValueType::Message:
        return combine(s, message_hash(value.get_message()));
    case ValueType::Alarm:
        return combine(s, alarm_hash(value.get_alarm()));
    case ValueType::Any:
        // An any-typed value carries text; it is hashed as a C text, up to its NUL.
        return combine(s, plhash(static_cast<std::string>(value).c_str()));
    }
    return s;
}

uint32_t get_hash(const Command& command) {
    uint32_t h = combine(0, static_cast<uint32_t>(command.result()));
    h = combine(h, command.extension_result());
    h = combine(h, static_cast<uint32_t>(command.options()));
    h = combine(h, get_hash(command.read_value()));
    h = combine(h, get_hash(command.write_value()));
    // Of the paging only maxEntries counts. A command without paging hashes like one whose
    // maxEntries is 0.
    const int32_t max_entries = command.has_paging() ? command.paging()["maxEntries"].get_int32() : 0;
    return combine(h, static_cast<uint32_t>(max_entries));
}

// The hashlist functions update the caller's seed in place, so a hash can be built up over several
// calls, whose order matters.
void hashlist(uint32_t& seed, int32_t value) { seed = combine(seed, static_cast<uint32_t>(value)); }

void hashlist(uint32_t& seed, const char* text) { seed = combine(seed, plhash(text)); }

void hashlist64(uint32_t& seed, int64_t value) { seed = combine64(seed, static_cast<uint64_t>(value)); }

}  // namespace Hash
}  // namespace VexoSrv
