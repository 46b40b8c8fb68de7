#pragma once
// The host's record types: sessions and call contexts, log messages, alarms,
// events, commands and command groups.
// Thread safety: none inside; a const record may be read by many threads.
// Failures: nothing throws except allocation. Text getters that the host
// documents as "null when unset" return nullptr until a setter ran.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VexoSrvExtTypes.h"
#include "VexoSrvExtValue.h"

namespace VexoSrv {

// Root of the host's record interfaces.
// The special members of the record interfaces carry no data: constructors
// only set the virtual table and assignments change nothing. A Windows plug-in
// exports them, so they are written out rather than defaulted.
class VEXO_SDK_EXPORT IObject {
public:
    VEXO_SDK_EXPORT IObject() {}
    VEXO_SDK_EXPORT IObject(const IObject&) {}
    VEXO_SDK_EXPORT IObject& operator=(const IObject&) { return *this; }
    VEXO_SDK_EXPORT virtual ~IObject() {}
};

// A record with a localisable text: a message key (name), the domain that
// raised it, positional parameters and a severity.
class VEXO_SDK_EXPORT ILocalizable : public IObject {
public:
    VEXO_SDK_EXPORT ILocalizable() {}
    VEXO_SDK_EXPORT ILocalizable(const ILocalizable&) : IObject() {}
    VEXO_SDK_EXPORT ILocalizable& operator=(const ILocalizable&) { return *this; }
    VEXO_SDK_EXPORT ~ILocalizable() override {}

    virtual void set_name(const char* name) = 0;
    virtual const char* name() const = 0;      // nullptr when unset
    virtual const char* domain() const = 0;    // nullptr when unset
    virtual Value& parameters() = 0;
    virtual const Value& parameters() const = 0;
    virtual Severity severity() const = 0;
};

namespace detail {
// A host text that may be unset (getters then answer nullptr).
class VEXO_SRV_EXT_API OptionalText {
public:
    const char* get() const { return text ? text->c_str() : nullptr; }
    void set(const char* value) {
        if (value) text = value;
        else text.reset();
    }
    bool isset() const { return text.has_value(); }
    friend bool operator==(const OptionalText& a, const OptionalText& b) { return a.text == b.text; }
    friend bool operator<(const OptionalText& a, const OptionalText& b) { return a.text < b.text; }

private:
    std::optional<std::string> text;
};
}  // namespace detail

// A client session.
class VEXO_SRV_EXT_API Session {
public:
    const char* id() const { return session_id.get(); }
    const char* user() const { return session_user.get(); }
    const char* locale() const { return session_locale.get(); }
    void set_id(const char* id) { session_id.set(id); }
    void set_user(const char* user) { session_user.set(user); }
    void set_locale(const char* locale) { session_locale.set(locale); }
    uint32_t socket_id() const { return socket; }
    void set_socket_id(uint32_t id) { socket = id; }
    EndpointInfo endpoint_info() const { return endpoint; }
    void set_endpoint_info(EndpointInfo info) { endpoint = info; }

    friend VEXO_SRV_EXT_API bool operator==(const Session& a, const Session& b);
    friend bool operator!=(const Session& a, const Session& b) { return !(a == b); }
    friend VEXO_SRV_EXT_API bool operator<(const Session& a, const Session& b);

private:
    detail::OptionalText session_id;
    detail::OptionalText session_user;
    detail::OptionalText session_locale;
    uint32_t socket = 0;
    EndpointInfo endpoint = EndpointInfo::None;
};

// The context of one call between host and extension: the domain the call is
// made for and the client session behind it.
class VEXO_SRV_EXT_API Context {
public:
    Context() = default;
    explicit Context(const char* domain) { set_domain(domain); }

    const char* domain() const { return call_domain.c_str(); }  // never null
    void set_domain(const char* domain) { call_domain = domain ? domain : ""; }
    void set_domain(const std::string& domain) { call_domain = domain; }
    const Session& session() const { return call_session; }
    Session& session() { return call_session; }
    void set_session(const Session& session) { call_session = session; }

private:
    std::string call_domain;
    Session call_session;
};

namespace detail {
// The fields messages and alarms share, behind the ILocalizable operations.
class VEXO_SRV_EXT_API LocalizableRecord : public ILocalizable {
public:
    void set_name(const char* name) override { record_name.set(name); }
    const char* name() const override { return record_name.get(); }
    const char* domain() const override { return record_domain.get(); }
    Value& parameters() override { return params; }
    const Value& parameters() const override { return params; }
    Severity severity() const override { return level; }

    void set_domain(const char* domain) { record_domain.set(domain); }
    void set_severity(Severity severity) { level = severity; }
    void set_parameters(Value parameters) { params = std::move(parameters); }
    // A record is set once it has a name.
    bool isset() const { return record_name.isset(); }

protected:
    LocalizableRecord();
    LocalizableRecord(const LocalizableRecord&);
    LocalizableRecord(LocalizableRecord&&) noexcept;
    LocalizableRecord& operator=(const LocalizableRecord&);
    LocalizableRecord& operator=(LocalizableRecord&&) noexcept;
    ~LocalizableRecord() override;

    // Three-way comparison of the shared fields: name, domain, parameters, severity.
    int compare_localizable(const LocalizableRecord& other) const;

private:
    detail::OptionalText record_name;
    detail::OptionalText record_domain;
    Value params;
    Severity level = Severity::Verbose;
};
}  // namespace detail

// A log message: a localisation key with parameters; the host owns the wording.
// Parameters are a Map whose members are the positional keys ("0", "1", ...).
class VEXO_SRV_EXT_API Message : public detail::LocalizableRecord {
public:
    Message();
    Message(const Message&);
    Message(Message&&) noexcept;
    Message& operator=(const Message&);
    Message& operator=(Message&&) noexcept;
    ~Message() override;

    Timestamp time_raised() const { return raised; }
    void set_time_raised(Timestamp t) { raised = t; }

    friend VEXO_SRV_EXT_API bool operator==(const Message& a, const Message& b);
    friend bool operator!=(const Message& a, const Message& b) { return !(a == b); }
    friend VEXO_SRV_EXT_API bool operator<(const Message& a, const Message& b);
    friend VEXO_SDK_EXPORT bool operator<=(const Message& a, const Message& b) { return !(b < a); }
    friend VEXO_SDK_EXPORT bool operator>(const Message& a, const Message& b) { return b < a; }
    friend VEXO_SDK_EXPORT bool operator>=(const Message& a, const Message& b) { return !(a < b); }

private:
    Timestamp raised;
};

// An alarm: a message-like record with an identity and a life cycle.
class VEXO_SRV_EXT_API Alarm : public detail::LocalizableRecord {
public:
    Alarm();
    Alarm(const Alarm&);
    Alarm(Alarm&&) noexcept;
    Alarm& operator=(const Alarm&);
    Alarm& operator=(Alarm&&) noexcept;
    ~Alarm() override;

    int32_t id() const { return alarm_id; }
    void set_id(int32_t id) { alarm_id = id; }
    Timestamp time_raised() const { return raised; }
    Timestamp time_cleared() const { return cleared; }
    Timestamp time_confirmed() const { return confirmed; }
    void set_time_raised(Timestamp t) { raised = t; }
    void set_time_cleared(Timestamp t) { cleared = t; }
    void set_time_confirmed(Timestamp t) { confirmed = t; }
    AlarmState alarm_state() const { return state; }
    void set_alarm_state(AlarmState s) { state = s; }
    AlarmConfirmationState confirmation_state() const { return confirmation; }
    void set_confirmation_state(AlarmConfirmationState s) { confirmation = s; }
    bool is_active() const { return active; }
    void set_active(bool a) { active = a; }

    friend VEXO_SRV_EXT_API bool operator==(const Alarm& a, const Alarm& b);
    friend bool operator!=(const Alarm& a, const Alarm& b) { return !(a == b); }
    friend VEXO_SRV_EXT_API bool operator<(const Alarm& a, const Alarm& b);
    friend VEXO_SDK_EXPORT bool operator<=(const Alarm& a, const Alarm& b) { return !(b < a); }
    friend VEXO_SDK_EXPORT bool operator>(const Alarm& a, const Alarm& b) { return b < a; }
    friend VEXO_SDK_EXPORT bool operator>=(const Alarm& a, const Alarm& b) { return !(a < b); }

private:
    int32_t alarm_id = 0;
    Timestamp raised;
    Timestamp cleared;
    Timestamp confirmed;
    AlarmState state = AlarmState::Raised;
    AlarmConfirmationState confirmation = AlarmConfirmationState::NotSupported;
    bool active = false;
};

// Something that happened: when it was received, from which session, a payload
// (which may be a message or an alarm), a name and a domain.
class VEXO_SRV_EXT_API Event {
public:
    Event();
    Event(const Event&);
    Event(Event&&) noexcept;
    Event& operator=(const Event&);
    Event& operator=(Event&&) noexcept;
    ~Event();

    Timestamp time_received() const { return received; }
    void set_time_received(Timestamp t) { received = t; }
    const Session& session() const { return event_session; }
    void set_session(const Session& s) { event_session = s; }
    const Value& payload() const { return event_payload; }
    Value& payload() { return event_payload; }
    void set_payload(Value v) { event_payload = std::move(v); }
    const char* name() const { return event_name.get(); }
    void set_name(const char* name) { event_name.set(name); }
    const char* domain() const { return event_domain.get(); }
    void set_domain(const char* domain) { event_domain.set(domain); }
    // What the payload is: Message, Alarm or any other value (Payload).
    EventType payload_type() const;

    friend VEXO_SRV_EXT_API bool operator==(const Event& a, const Event& b);
    friend bool operator!=(const Event& a, const Event& b) { return !(a == b); }
    friend VEXO_SRV_EXT_API bool operator<(const Event& a, const Event& b);
    friend VEXO_SDK_EXPORT bool operator<=(const Event& a, const Event& b) { return !(b < a); }
    friend VEXO_SDK_EXPORT bool operator>(const Event& a, const Event& b) { return b < a; }
    friend VEXO_SDK_EXPORT bool operator>=(const Event& a, const Event& b) { return !(a < b); }

private:
    Timestamp received;
    Session event_session;
    Value event_payload;
    detail::OptionalText event_name;
    detail::OptionalText event_domain;
};

// What the server keeps about how a command is mapped to a symbol.
// symbol_name() is the text by which a command's sub-path is found: the part
// of the command's name that addresses the mapped symbol itself.
class VEXO_SRV_EXT_API ICommandMapper {
public:
    ICommandMapper() = default;
    ICommandMapper(const ICommandMapper&) = default;
    ICommandMapper& operator=(const ICommandMapper&) = default;
    virtual ~ICommandMapper();

    virtual InternalCommandOption internal_options() const = 0;
    virtual void set_internal_options(InternalCommandOption options) = 0;
    virtual const char* symbol_name() const = 0;
    virtual void set_symbol_name(const char* name) = 0;
    virtual uint32_t hash() const = 0;
    virtual void set_hash(uint32_t hash) = 0;
    virtual void set_mapping(const char* mapping) = 0;
    virtual void set_domain(const char* domain) = 0;
    virtual void set_result(ErrorValue result) = 0;
    virtual void set_path(const char* path) = 0;
    virtual const Value& parameter_value() const = 0;
    virtual void set_parameter_value(const Value& value) = 0;
};

class Command;

namespace detail {
// The mapper a Command owns; it writes through to its command.
class VEXO_SRV_EXT_API CommandMapper final : public ICommandMapper {
public:
    explicit CommandMapper(Command* owner) : owner(owner) {}

    InternalCommandOption internal_options() const override { return internal; }
    void set_internal_options(InternalCommandOption options) override { internal = options; }
    const char* symbol_name() const override { return symbol.get(); }
    void set_symbol_name(const char* name) override { symbol.set(name); }
    uint32_t hash() const override { return command_hash; }
    void set_hash(uint32_t hash) override { command_hash = hash; }
    void set_mapping(const char* mapping) override;
    void set_domain(const char* domain) override;
    void set_result(ErrorValue result) override;
    void set_path(const char* path) override;
    const Value& parameter_value() const override { return parameter; }
    void set_parameter_value(const Value& value) override { parameter = value; }

private:
    friend class VexoSrv::Command;
    Command* owner;
    InternalCommandOption internal = InternalCommandOption::None;
    detail::OptionalText symbol;
    uint32_t command_hash = 0;
    Value parameter;
};
}  // namespace detail

// One request to a server symbol: which symbol (name, mapping, domain), the
// client's options, paging, the value to write, the value read, the results
// and the processing times.
class VEXO_SRV_EXT_API Command {
public:
    Command();
    explicit Command(const char* name);
    explicit Command(const std::string& name) : Command(name.c_str()) {}
    Command(const Command& other);
    Command(Command&& other) noexcept;
    Command& operator=(const Command& other);
    Command& operator=(Command&& other) noexcept;
    ~Command();

    const char* name() const { return command_name.get(); }
    void set_name(const char* name) { command_name.set(name); }
    const char* mapping() const { return command_mapping.get(); }
    void set_mapping(const char* mapping) { command_mapping.set(mapping); }
    const char* domain() const { return command_domain.get(); }
    void set_domain(const char* domain) { command_domain.set(domain); }
    const char* path() const { return command_path.get(); }
    void set_path(const char* path) { command_path.set(path); }

    CommandOption options() const { return command_options; }
    void set_options(CommandOption options) { command_options = options; }

    // The host's result of the command.
    ErrorValue result() const { return command_result; }
    void set_result(ErrorValue result) { command_result = result; }
    // The extension's own error code (0 success) and its text.
    uint32_t extension_result() const { return ext_result; }
    void set_extension_result(uint32_t result) { ext_result = result; }
    const char* result_string() const { return result_text.get(); }
    void set_result_string(const char* text) { result_text.set(text); }
    const char* customer_data() const { return customer.get(); }
    void set_customer_data(const char* data) { customer.set(data); }

    Value& write_value() { return write; }
    const Value& write_value() const { return write; }
    void set_write_value(Value v) { write = std::move(v); }
    Value& read_value() { return read; }
    const Value& read_value() const { return read; }
    void set_read_value(Value v) { read = std::move(v); }

    bool has_paging() const { return paging_value.has_value(); }
    // A Map; the changeable form creates an empty one when there is none.
    Value& paging();
    const Value& paging() const { return paging_value ? *paging_value : Value::null(); }
    void set_paging(Value paging) { paging_value = std::move(paging); }

    bool has_symbol_options() const { return symbol_opts.has_value(); }
    Value& symbol_options();
    const Value& symbol_options() const { return symbol_opts ? *symbol_opts : Value::null(); }
    void set_symbol_options(Value options) { symbol_opts = std::move(options); }

    Timestamp processing_start() const { return started; }
    void set_processing_start(Timestamp t) { started = t; }
    Timestamp processing_end() const { return ended; }
    void set_processing_end(Timestamp t) { ended = t; }

    ICommandMapper& mapper() { return command_mapper; }
    const ICommandMapper& mapper() const { return command_mapper; }

private:
    friend class detail::CommandMapper;

    detail::OptionalText command_name;
    detail::OptionalText command_mapping;
    detail::OptionalText command_domain;
    detail::OptionalText command_path;
    detail::OptionalText result_text;
    detail::OptionalText customer;
    CommandOption command_options = CommandOption::None;
    ErrorValue command_result = ErrorValue::SUCCESS;
    uint32_t ext_result = 0;
    Value write;
    Value read;
    std::optional<Value> paging_value;
    std::optional<Value> symbol_opts;
    Timestamp started;
    Timestamp ended;
    detail::CommandMapper command_mapper{this};
};

// An ordered group of commands for one domain, with the group's result.
class VEXO_SRV_EXT_API CommandGroup {
public:
    CommandGroup() = default;
    explicit CommandGroup(const char* domain) { set_domain(domain); }

    const char* domain() const { return group_domain.c_str(); }
    void set_domain(const char* domain) { group_domain = domain ? domain : ""; }
    ErrorValue result() const { return group_result; }
    void set_result(ErrorValue result) { group_result = result; }

    size_t size() const { return commands.size(); }
    bool empty() const { return commands.empty(); }
    Command& operator[](size_t i) { return commands[i]; }
    const Command& operator[](size_t i) const { return commands[i]; }
    Command& add(Command command) {
        commands.push_back(std::move(command));
        return commands.back();
    }
    void reserve(size_t n) { commands.reserve(n); }
    void clear() { commands.clear(); }

    std::vector<Command>::iterator begin() { return commands.begin(); }
    std::vector<Command>::iterator end() { return commands.end(); }
    std::vector<Command>::const_iterator begin() const { return commands.begin(); }
    std::vector<Command>::const_iterator end() const { return commands.end(); }

private:
    std::string group_domain;
    ErrorValue group_result = ErrorValue::SUCCESS;
    std::vector<Command> commands;
};

}  // namespace VexoSrv
