#pragma once
// Walking and changing host value trees by path step and by symbol path,
// including the named properties of events, messages and alarms, and the
// struct form of an event.
// Failures: nothing throws of its own; not found is a null pointer, an empty
// optional or an empty PropertyValue. Pointers and references handed out
// point into the caller's tree and stay valid only while it is unchanged.
// Thread safety: stateless; a tree may be read by many threads at once.

#include <optional>
#include <string>

#include "VexoSrvExtTypes.h"
#include "VexoSrvExtValue.h"

namespace VexoSrv {

class Event;

// The answer to a property lookup: a value made for the answer (owned) or a
// value inside the looked-up record (reference); both empty when the name is
// no property of the value.
struct PropertyValue {
    std::optional<Value> owned;
    const Value* reference = nullptr;

    // Takes `offered` over and leaves it Null.
    void set_owned(Value& offered);
    bool empty() const { return !owned && reference == nullptr; }
};

// The child of `value` for one step. A Vector's element by a decimal index
// (digits only), or with `insert` a new Null element appended whatever the
// step; a Map's or Struct's member by name, or with `insert` the member of
// that name, inserted as Null when missing. Null for a null `value`, a
// missing child and any other type.
Value* node(Value* value, const std::string& step, bool insert);
// As above without insert; the index is read by try_to_uint64 alone, so a
// leading blank or "+" is accepted.
const Value* node(const Value* value, const std::string& step);

// A copy of what `path` leads to inside `root`, or empty. A name on a Vector
// is read as an index and an index on a Map or Struct as a member name. The
// named properties of records (named_property) are answered first; an answer
// made for the lookup (a time, a number, a text) ends the walk. The empty
// path and an invalid one (an empty component) give a copy of the root.
std::optional<Value> follow_tavik_path(const std::string& path, const Value& root);

// Copies `source` into `target`, which must already have its shape: vectors
// element by element, maps and structs member by member (the target taking
// the source's type), other values assigned where they differ. Entries only
// the target has stay. UNEXPECTED when the target lacks an element or member
// at any depth, the target then being partly written; SUCCESS otherwise.
ErrorValue set_value_deep(const Value& source, Value& target);

// Properties of events (and of their payloads), messages and alarms by their
// exact names, and of event structs (is_event_value); empty for other values.
PropertyValue named_property(const Value& value, const std::string& name);
PropertyValue event_value_property(const Value& event_struct, const std::string& name);

// Makes `target` the struct form of `event`: "domain", "name",
// "timeReceived", "payload" (moved out of the event, which keeps a Null
// payload), "payloadType" (0 message, 1 alarm, 2 other) and "localizedString".
void event_to_value(Value& target, Event& event, const std::string& localized_text);
// Exactly those six members with their types ("payload" of any type).
bool is_event_value(const Value& value);

}  // namespace VexoSrv
