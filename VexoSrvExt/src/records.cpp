// Special members and comparisons of the host records.

#include <tuple>

#include "VexoSrvExtData.h"

namespace VexoSrv {

ICommandMapper::~ICommandMapper() = default;

namespace {
// Makes sessions comparable by content: the getters return char pointers, which would otherwise be
// compared by address. Null is mapped to an empty text plus a false flag, so it stays distinct
// from "" and sorts just before it.
auto fields(const Session& s) {
    return std::make_tuple(s.id() ? std::string(s.id()) : std::string(), s.id() != nullptr,
                           s.user() ? std::string(s.user()) : std::string(), s.user() != nullptr,
                           s.locale() ? std::string(s.locale()) : std::string(), s.locale() != nullptr,
                           s.socket_id(), static_cast<int>(s.endpoint_info()));
}
}  // namespace

bool operator==(const Session& a, const Session& b) { return fields(a) == fields(b); }
// Orders by id, then user, locale, socket id and endpoint; a later field counts only when the
// earlier ones are equal.
bool operator<(const Session& a, const Session& b) { return fields(a) < fields(b); }

// ---- Message and Alarm

namespace detail {
LocalizableRecord::LocalizableRecord() = default;
LocalizableRecord::LocalizableRecord(const LocalizableRecord&) = default;
LocalizableRecord::LocalizableRecord(LocalizableRecord&&) noexcept = default;
LocalizableRecord& LocalizableRecord::operator=(const LocalizableRecord&) = default;
LocalizableRecord& LocalizableRecord::operator=(LocalizableRecord&&) noexcept = default;
LocalizableRecord::~LocalizableRecord() = default;

// Returns -1, 0 or 1 over name, domain, parameters and level, in that order. std::tie holds
// references, so no text is copied. Zero comes out when neither side is less, which lets == and <
// of both record types rest on the same order.
int LocalizableRecord::compare_localizable(const LocalizableRecord& other) const {
    auto mine = std::tie(record_name, record_domain, params, level);
    auto theirs = std::tie(other.record_name, other.record_domain, other.params, other.level);
    return mine < theirs ? -1 : (theirs < mine ? 1 : 0);
}
}  // namespace detail

Message::Message() = default;
Message::Message(const Message&) = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(const Message&) = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

bool operator==(const Message& a, const Message& b) {
    return a.compare_localizable(b) == 0 && a.raised == b.raised;
}
bool operator<(const Message& a, const Message& b) {
    int c = a.compare_localizable(b);
    // The raise time only breaks a tie: name "A" raised at 9 sorts before name "B" raised at 5.
    return c != 0 ? c < 0 : a.raised < b.raised;
}

Alarm::Alarm() = default;
Alarm::Alarm(const Alarm&) = default;
Alarm::Alarm(Alarm&&) noexcept = default;
Alarm& Alarm::operator=(const Alarm&) = default;
Alarm& Alarm::operator=(Alarm&&) noexcept = default;
Alarm::~Alarm() = default;

namespace {
// The alarm's own fields in sorting rank, id first; they are looked at only when the localizable
// part is equal. Both operators use this one list, so a field added here reaches both.
auto alarm_fields(const Alarm& a) {
    return std::make_tuple(a.id(), a.time_raised(), a.time_cleared(), a.time_confirmed(),
                           a.alarm_state(), a.confirmation_state(), a.is_active());
}
}  // namespace

bool operator==(const Alarm& a, const Alarm& b) {
    return a.compare_localizable(b) == 0 && alarm_fields(a) == alarm_fields(b);
}
bool operator<(const Alarm& a, const Alarm& b) {
    int c = a.compare_localizable(b);
    return c != 0 ? c < 0 : alarm_fields(a) < alarm_fields(b);
}

// ---- Event

Event::Event() = default;
// The payload is a Value that can own another Event, so a copy duplicates the nesting to its full
// depth.
Event::Event(const Event&) = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(const Event&) = default;
Event& Event::operator=(Event&&) noexcept = default;
Event::~Event() = default;

// Worked out from the payload on each call, so it cannot disagree with it. Null and a nested Event
// count as Payload too.
EventType Event::payload_type() const {
    if (event_payload.type() == ValueType::Message) return EventType::Message;
    if (event_payload.type() == ValueType::Alarm) return EventType::Alarm;
    return EventType::Payload;
}

bool operator==(const Event& a, const Event& b) {
    return std::tie(a.received, a.event_session, a.event_payload, a.event_name, a.event_domain) ==
           std::tie(b.received, b.event_session, b.event_payload, b.event_name, b.event_domain);
}
// Receive time comes first, so sorted events are chronological. The lists here and in operator==
// must name the same members, or two events could be unequal with neither one less.
bool operator<(const Event& a, const Event& b) {
    return std::tie(a.received, a.event_session, a.event_payload, a.event_name, a.event_domain) <
           std::tie(b.received, b.event_session, b.event_payload, b.event_name, b.event_domain);
}

// ---- Command

Command::Command() = default;
Command::Command(const char* name) { set_name(name); }

// The mapper points back at its own command, so copies rebind it.
Command::Command(const Command& other)
    : command_name(other.command_name), command_mapping(other.command_mapping),
      command_domain(other.command_domain), command_path(other.command_path),
      result_text(other.result_text), customer(other.customer),
      command_options(other.command_options), command_result(other.command_result),
      ext_result(other.ext_result), write(other.write), read(other.read),
      paging_value(other.paging_value), symbol_opts(other.symbol_opts), started(other.started),
      ended(other.ended), command_mapper(other.command_mapper) {
    // The copied mapper may still name `other` as owner; without this its setters would change
    // that command, perhaps after its end.
    command_mapper.owner = this;
}

// The plain copies, such as started and command_result, keep their values in `other`. A new member
// must be added here, in the copy constructor and in move assignment.
Command::Command(Command&& other) noexcept
    : command_name(std::move(other.command_name)), command_mapping(std::move(other.command_mapping)),
      command_domain(std::move(other.command_domain)), command_path(std::move(other.command_path)),
      result_text(std::move(other.result_text)), customer(std::move(other.customer)),
      command_options(other.command_options), command_result(other.command_result),
      ext_result(other.ext_result), write(std::move(other.write)), read(std::move(other.read)),
      paging_value(std::move(other.paging_value)), symbol_opts(std::move(other.symbol_opts)),
      started(other.started), ended(other.ended), command_mapper(std::move(other.command_mapper)) {
    command_mapper.owner = this;
}

Command& Command::operator=(const Command& other) {
    if (this != &other) {
        // Build the full copy first, then move it in: if copying throws, this command is
        // unchanged.
        Command copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Command& Command::operator=(Command&& other) noexcept {
    if (this != &other) {
        command_name = std::move(other.command_name);
        command_mapping = std::move(other.command_mapping);
        command_domain = std::move(other.command_domain);
        command_path = std::move(other.command_path);
        result_text = std::move(other.result_text);
        customer = std::move(other.customer);
        command_options = other.command_options;
        command_result = other.command_result;
        ext_result = other.ext_result;
        write = std::move(other.write);
        read = std::move(other.read);
        paging_value = std::move(other.paging_value);
        symbol_opts = std::move(other.symbol_opts);
        started = other.started;
        ended = other.ended;
        command_mapper = std::move(other.command_mapper);
        // The mapper assignment just above may have brought over the other command as owner.
        command_mapper.owner = this;
    }
    return *this;
}

Command::~Command() = default;

Value& Command::paging() {
    // The first call creates an empty Map, so even a caller that only looks makes the paging value
    // exist.
    if (!paging_value) paging_value = Value(ValueType::Map);
    return *paging_value;
}

Value& Command::symbol_options() {
    // Starts as Null rather than Map: the first write by name then turns it into a Struct, the
    // first push_back into a Vector.
    if (!symbol_opts) symbol_opts = Value();
    return *symbol_opts;
}

namespace detail {
// Each setter forwards to the owning command, so owner must be set and that command alive at the
// time of the call.
void CommandMapper::set_mapping(const char* mapping) { owner->set_mapping(mapping); }
void CommandMapper::set_domain(const char* domain) { owner->set_domain(domain); }
void CommandMapper::set_result(ErrorValue result) { owner->set_result(result); }
void CommandMapper::set_path(const char* path) { owner->set_path(path); }
}  // namespace detail

}  // namespace VexoSrv
