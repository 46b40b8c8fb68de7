// Value: construction, shape, typed readers, writers and member/element access.
// Conversions live in value_convert.cpp, the order in value_compare.cpp.

#include <cstring>

#include "VexoSrvExtData.h"

namespace VexoSrv {

namespace {

// Writes through a changeable accessor that found nothing must not reach any
// shared value, so each thread gets a scratch value, reset on every use.
Value& scratch() {
    // One per thread, shared by all failed accesses in it: a second one clears what was written
    // through the first, and references to both name the same object.
    thread_local Value value;
    value = Value();
    return value;
}

// String and Any keep their text in the same place.
bool holds_text(ValueType type) { return type == ValueType::String || type == ValueType::Any; }

bool is_record(ValueType type) {
    return type == ValueType::Event || type == ValueType::Message || type == ValueType::Alarm;
}

}  // namespace

// Returned by reference for a missing member or element, so it is const and lives until the
// process ends.
const Value& Value::null() {
    static const Value value;
    return value;
}

Value::Value() noexcept = default;
Value::Value(bool v) { set(v); }
Value::Value(int v) { set(v); }
Value::Value(unsigned int v) { set(v); }
Value::Value(long v) { set(v); }
Value::Value(unsigned long v) { set(v); }
Value::Value(long long v) { set(v); }
Value::Value(unsigned long long v) { set(v); }
Value::Value(double v) { set(v); }
Value::Value(const char* text) { set(text); }
Value::Value(const char* text, size_t length) { set(text, length); }
Value::Value(const std::string& text) { set(text); }
Value::Value(Binary bytes) { set(bytes); }
Value::Value(const std::vector<uint8_t>& bytes) { set(bytes); }
Value::Value(Timestamp t) { set(t); }
Value::Value(Timespan d) { set(d); }
Value::Value(const Event& e) { set(e); }
Value::Value(const Message& m) { set(m); }
Value::Value(const Alarm& a) { set(a); }
Value::Value(const Vector<Value>& elements) : kind(ValueType::Vector) {
    heavy = std::make_unique<Vector<Value>>(elements);
}
// Any type other than Struct gives a Map, so the kind always matches the map storage set below.
Value::Value(const Map<Value>& members, ValueType type)
    : kind(type == ValueType::Struct ? ValueType::Struct : ValueType::Map) {
    heavy = std::make_unique<Map<Value>>(members);
}
Value::Value(ValueType type) { reset(type); }

// Deep copy: containers and records sit behind unique_ptr, which cannot be copied, so each is
// cloned. The case numbers are positions in the Heavy variant (1 text or bytes, 2 Vector, 3 Map or
// Struct, 4 Event, 5 Message, 6 Alarm) and must follow any change of its order.
Value::Value(const Value& other) : kind(other.kind), scalar(other.scalar) {
    switch (other.heavy.index()) {
    case 0: break;
    case 1: heavy = std::get<1>(other.heavy); break;
    case 2: heavy = std::make_unique<Vector<Value>>(*std::get<2>(other.heavy)); break;
    case 3: heavy = std::make_unique<Map<Value>>(*std::get<3>(other.heavy)); break;
    case 4: heavy = std::make_unique<Event>(*std::get<4>(other.heavy)); break;
    case 5: heavy = std::make_unique<Message>(*std::get<5>(other.heavy)); break;
    case 6: heavy = std::make_unique<Alarm>(*std::get<6>(other.heavy)); break;
    }
}

Value::Value(Value&& other) noexcept
    : kind(other.kind), scalar(other.scalar), heavy(std::move(other.heavy)) {
    // After the move the source's variant still holds a unique_ptr, now null. Making the source
    // Null keeps it usable; otherwise the kind of a moved Vector would lead size() to dereference
    // that null pointer.
    other.kind = ValueType::Null;
    other.scalar = Scalar{};
    other.heavy = std::monostate{};
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // Copy first: `other` may be a child of this value.
        Value copy(other);
        swap(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // Move out first: `other` may be a child of this value, destroyed by the reset.
        Value taken(std::move(other));
        swap(taken);
    }
    return *this;
}

Value::~Value() = default;

// All three must travel together: kind decides which Heavy alternative or Scalar member is read.
void Value::swap(Value& other) noexcept {
    std::swap(kind, other.kind);
    std::swap(scalar, other.scalar);
    heavy.swap(other.heavy);
}

// Drops the content and makes an empty value of the type, even if the type is the same. The new
// storage is built before anything is changed, so a failed allocation leaves the value as it was.
void Value::reset(ValueType type) {
    Heavy fresh;
    Scalar zero{};
    switch (type) {
    case ValueType::Bool: case ValueType::Int: case ValueType::Int64: case ValueType::Double:
    case ValueType::DateTime: case ValueType::TimeSpan:
        break;
    case ValueType::String: case ValueType::Binary: case ValueType::Any: fresh = std::string(); break;
    case ValueType::Vector: fresh = std::make_unique<Vector<Value>>(); break;
    case ValueType::Map: case ValueType::Struct: fresh = std::make_unique<Map<Value>>(); break;
    case ValueType::Event: fresh = std::make_unique<Event>(); break;
    case ValueType::Message: fresh = std::make_unique<Message>(); break;
    case ValueType::Alarm: fresh = std::make_unique<Alarm>(); break;
    default: type = ValueType::Null; break;
    }
    kind = type;
    scalar = zero;
    heavy.swap(fresh);
    // `fresh` now holds the old content and dies here, after this value is consistent.
}

// Changes the kind without converting the content: Int 5 set to String becomes an empty text.
// Setting the current type does nothing, so existing content stays.
void Value::set_type(ValueType type) {
    if (type == kind) return;
    if (type == ValueType::Any && (is_container() || is_record(kind))) return;  // no single text to keep
    // Binary is not a text here, so going from Binary to String falls through to reset and drops
    // the bytes.
    if (holds_text(type) && holds_text(kind)) {
        kind = type;  // String and Any share their text
        return;
    }
    reset(type);
}

// Empties the value but keeps its kind; a scalar goes back to zero and a record is replaced by a
// new one.
void Value::clear() {
    switch (kind) {
    case ValueType::String: case ValueType::Binary: case ValueType::Any: std::get<1>(heavy).clear(); break;
    case ValueType::Vector: {
        // The elements move to a local and are destroyed at the end of the block, when this vector
        // is already empty.
        Vector<Value> old;
        std::swap(old, *std::get<2>(heavy));
        break;
    }
    case ValueType::Map: case ValueType::Struct: {
        Map<Value> old;
        old.swap(*std::get<3>(heavy));
        break;
    }
    default: reset(kind); break;
    }
}

void Value::reserve(size_t n) {
    if (kind == ValueType::Vector) std::get<2>(heavy)->reserve(n);
    else if (kind == ValueType::Map || kind == ValueType::Struct) std::get<3>(heavy)->reserve(n);
    else if (holds_text(kind) || kind == ValueType::Binary) std::get<1>(heavy).reserve(n);
}

bool Value::is_container() const {
    return kind == ValueType::Vector || kind == ValueType::Map || kind == ValueType::Struct;
}

bool Value::empty() const {
    switch (kind) {
    case ValueType::Null: return true;
    case ValueType::String: case ValueType::Binary: case ValueType::Any: return std::get<1>(heavy).empty();
    case ValueType::Vector: return std::get<2>(heavy)->empty();
    case ValueType::Map: case ValueType::Struct: return std::get<3>(heavy)->empty();
    // A scalar is never empty, not even 0 or false, and neither is a record.
    default: return false;
    }
}

size_t Value::size() const {
    switch (kind) {
    case ValueType::String: case ValueType::Binary: case ValueType::Any: return std::get<1>(heavy).size();
    case ValueType::Vector: return std::get<2>(heavy)->size();
    case ValueType::Map: case ValueType::Struct: return std::get<3>(heavy)->size();
    // Scalars and records have size 0 although empty() is false for them, so the two tests are not
    // interchangeable.
    default: return 0;
    }
}

// ---- writers

void Value::set(bool v) { reset(ValueType::Bool); scalar.b = v; }
void Value::set(int v) { reset(ValueType::Int); scalar.i32 = v; }
// Goes to Int64 because Int would turn 4000000000 negative.
void Value::set(unsigned int v) { reset(ValueType::Int64); scalar.i64 = v; }
// Int64 whatever the width of long, which differs between platforms.
void Value::set(long v) { reset(ValueType::Int64); scalar.i64 = v; }
void Value::set(unsigned long v) { reset(ValueType::Int64); scalar.i64 = static_cast<int64_t>(v); }
void Value::set(long long v) { reset(ValueType::Int64); scalar.i64 = v; }
void Value::set(unsigned long long v) { reset(ValueType::Int64); scalar.i64 = static_cast<int64_t>(v); }
void Value::set(double v) { reset(ValueType::Double); scalar.d = v; }
// The text ends at the first NUL; the overload with a length keeps NULs inside it. A null pointer
// gives an empty String, not a Null value.
void Value::set(const char* text) { set(text ? text : "", text ? std::strlen(text) : 0); }
void Value::set(const char* text, size_t length) { set(std::string(text ? text : "", text ? length : 0)); }
void Value::set(const std::string& text) {
    std::string copy(text);  // `text` may live inside this value
    reset(ValueType::String);
    std::get<1>(heavy).swap(copy);
}
void Value::set(Binary bytes) {
    // `bytes` is a view that may point into this value, so it is copied out before reset frees the
    // old storage.
    std::string copy(reinterpret_cast<const char*>(bytes.data()), bytes.data() ? bytes.size() : 0);
    reset(ValueType::Binary);
    std::get<1>(heavy).swap(copy);
}
void Value::set(const std::vector<uint8_t>& bytes) { set(Binary(bytes.data(), bytes.size())); }
void Value::set(Timestamp t) { reset(ValueType::DateTime); scalar.i64 = t.nanoseconds(); }
void Value::set(Timespan d) { reset(ValueType::TimeSpan); scalar.i64 = d.nanoseconds(); }

// Records are taken into a local first: they may be parts of this value.
void Value::set(const Event& e) { set(Event(e)); }
// get_event() turns this value into an Event first, which destroys other content, so the source
// must already be in `taken`. An Event already held is assigned in place, not rebuilt.
void Value::set(Event&& e) { Event taken(std::move(e)); get_event() = std::move(taken); }
void Value::set(const Message& m) { set(Message(m)); }
void Value::set(Message&& m) { Message taken(std::move(m)); get_message() = std::move(taken); }
void Value::set(const Alarm& a) { set(Alarm(a)); }
void Value::set(Alarm&& a) { Alarm taken(std::move(a)); get_alarm() = std::move(taken); }

// ---- readers

bool Value::get_bool() const {
    if (kind == ValueType::Bool) return scalar.b;
    // Readers are const, so a value of another kind is converted in a copy. A failed conversion
    // gives the type's zero value, which the caller cannot tell from a real one; the result of
    // convert can.
    Value copy(*this);
    return copy.convert(ValueType::Bool) ? copy.scalar.b : false;
}

int32_t Value::get_int32() const {
    if (kind == ValueType::Int) return scalar.i32;
    Value copy(*this);
    return copy.convert(ValueType::Int) ? copy.scalar.i32 : 0;
}

int64_t Value::get_int64() const {
    // Times need no conversion: DateTime and TimeSpan hand out their raw nanoseconds, and Int is
    // widened.
    switch (kind) {
    case ValueType::Int64: case ValueType::DateTime: case ValueType::TimeSpan: return scalar.i64;
    case ValueType::Int: return scalar.i32;
    default: break;
    }
    Value copy(*this);
    return copy.convert(ValueType::Int64) ? copy.scalar.i64 : 0;
}

double Value::get_double() const {
    if (kind == ValueType::Double) return scalar.d;
    Value copy(*this);
    return copy.convert(ValueType::Double) ? copy.scalar.d : 0.0;
}

std::string Value::get_string() const {
    if (holds_text(kind)) return std::get<1>(heavy);
    Value copy(*this);
    return copy.convert(ValueType::String) ? std::get<1>(copy.heavy) : std::string();
}

// No conversion here: an Int gives "", where get_string would try to convert. The pointer holds
// until the value changes or dies.
const char* Value::c_str() const {
    return holds_text(kind) ? std::get<1>(heavy).c_str() : "";
}

// A view of the stored bytes, not a copy, valid only while this value is unchanged. String and Any
// give the bytes of their text; kinds without text or bytes give an empty view.
Binary Value::get_binary() const {
    if (!holds_text(kind) && kind != ValueType::Binary) return Binary();
    const std::string& bytes = std::get<1>(heavy);
    return Binary(bytes.data(), bytes.size());
}

Timestamp Value::get_timestamp() const {
    if (kind == ValueType::DateTime) return Timestamp(scalar.i64);
    Value copy(*this);
    return copy.convert(ValueType::DateTime) ? Timestamp(copy.scalar.i64) : Timestamp();
}

Timespan Value::get_timespan() const {
    if (kind == ValueType::TimeSpan) return Timespan(scalar.i64);
    Value copy(*this);
    return copy.convert(ValueType::TimeSpan) ? Timespan(copy.scalar.i64) : Timespan();
}

// The const readers of records and containers do not convert; another kind yields a shared empty
// object.
const Event& Value::get_event() const {
    static const Event none;
    return kind == ValueType::Event ? *std::get<4>(heavy) : none;
}
// Unlike the const reader, this changes the value: any other kind becomes an empty Event and its
// content is lost.
Event& Value::get_event() {
    set_type(ValueType::Event);
    return *std::get<4>(heavy);
}
const Message& Value::get_message() const {
    static const Message none;
    return kind == ValueType::Message ? *std::get<5>(heavy) : none;
}
Message& Value::get_message() {
    set_type(ValueType::Message);
    return *std::get<5>(heavy);
}
const Alarm& Value::get_alarm() const {
    static const Alarm none;
    return kind == ValueType::Alarm ? *std::get<6>(heavy) : none;
}
Alarm& Value::get_alarm() {
    set_type(ValueType::Alarm);
    return *std::get<6>(heavy);
}
const Map<Value>& Value::get_map() const {
    static const Map<Value> none;
    return (kind == ValueType::Map || kind == ValueType::Struct) ? *std::get<3>(heavy) : none;
}
Map<Value>& Value::get_map() {
    // A Struct is kept as it is; set_type(ValueType::Map) would see a different kind and empty it.
    if (kind != ValueType::Map && kind != ValueType::Struct) reset(ValueType::Map);
    return *std::get<3>(heavy);
}
const Vector<Value>& Value::get_vector() const {
    static const Vector<Value> none;
    return kind == ValueType::Vector ? *std::get<2>(heavy) : none;
}
Vector<Value>& Value::get_vector() {
    set_type(ValueType::Vector);
    return *std::get<2>(heavy);
}

// ---- members

Value* Value::find(const std::string& name) {
    if (kind != ValueType::Map && kind != ValueType::Struct) return nullptr;
    return std::get<3>(heavy)->find(name);
}

const Value* Value::find(const std::string& name) const {
    if (kind != ValueType::Map && kind != ValueType::Struct) return nullptr;
    return std::get<3>(heavy)->find(name);
}

Value& Value::operator[](const char* name) {
    // Null grows into a Struct on first use, so v["a"]["b"] on a Null value creates both levels.
    if (kind == ValueType::Null) reset(ValueType::Struct);
    // A scalar, text, Vector or record has no members: a write goes to scratch and is lost without
    // an error.
    if (kind != ValueType::Map && kind != ValueType::Struct) return scratch();
    return std::get<3>(heavy)->insert(name ? name : "", Value());
}

const Value& Value::operator[](const char* name) const {
    const Value* member = find(name ? name : "");
    return member ? *member : null();
}

Value& Value::insert(const std::string& name, Value value) {
    if (kind == ValueType::Null) reset(ValueType::Struct);
    if (kind != ValueType::Map && kind != ValueType::Struct) return scratch();
    return std::get<3>(heavy)->insert(name, std::move(value));
}

// The mingw compiler takes the member that Map::insert_or_update returns for
// the by-value argument it was moved from; it is the map's own element.
#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wreturn-local-addr"
#endif
Value& Value::insert_or_update(const std::string& name, Value value) {
    if (kind == ValueType::Null) reset(ValueType::Struct);
    if (kind != ValueType::Map && kind != ValueType::Struct) return scratch();
    return std::get<3>(heavy)->insert_or_update(name, std::move(value));
}
#if defined(_WIN32) && defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

bool Value::remove(const std::string& name) {
    if (kind != ValueType::Map && kind != ValueType::Struct) return false;
    return std::get<3>(heavy)->remove(name);
}

// ---- elements

Value& Value::element(size_t index) {
    // Does not grow the vector: where at() finds nothing, the write lands in scratch.
    Value* found = at(index);
    return found ? *found : scratch();
}

const Value& Value::element(size_t index) const {
    const Value* found = at(index);
    return found ? *found : null();
}

Value* Value::at(size_t index) {
    return kind == ValueType::Vector ? std::get<2>(heavy)->at(index) : nullptr;
}

const Value* Value::at(size_t index) const {
    return kind == ValueType::Vector ? std::get<2>(heavy)->at(index) : nullptr;
}

Value& Value::push_back(Value value) {
    // Null becomes a Vector here, but a Struct when written by name; any other kind is left as it
    // is and the argument is dropped.
    if (kind == ValueType::Null) reset(ValueType::Vector);
    if (kind != ValueType::Vector) return scratch();
    return std::get<2>(heavy)->push_back(std::move(value));
}

Value& Value::insert(const ConstIterator& pos, Value value) {
    if (kind == ValueType::Null) reset(ValueType::Vector);
    if (kind != ValueType::Vector) return scratch();
    // An iterator of another value marks no place here, so the element is then appended.
    size_t index = pos.container() == this ? pos.index() : size();
    return std::get<2>(heavy)->insert(index, std::move(value));
}

bool Value::remove(size_t index) {
    return kind == ValueType::Vector && std::get<2>(heavy)->erase(index);
}

bool Value::erase(const ConstIterator& pos) {
    // end() and iterators of other values are refused, as the index must be below size().
    if (pos.container() != this || pos.index() >= size()) return false;
    if (kind == ValueType::Vector) return remove(pos.index());
    // Copied because entry_name refers to the name stored in the map, which the removal may
    // destroy while it is still in use.
    std::string name = entry_name(pos.index());
    return remove(name);
}

// ---- iteration

Iterator Value::begin() { return Iterator(this, 0); }
// size() counts bytes for a text, so only containers use it: "abc" has size 3 but nothing to
// iterate over.
Iterator Value::end() { return Iterator(this, is_container() ? size() : 0); }
ConstIterator Value::begin() const { return ConstIterator(this, 0); }
ConstIterator Value::end() const { return ConstIterator(this, is_container() ? size() : 0); }

const std::string& Value::entry_name(size_t pos) const {
    if (kind == ValueType::Map || kind == ValueType::Struct) return std::get<3>(heavy)->name_at(pos);
    return detail::no_name();
}

Value& Value::entry_value(size_t pos) {
    if (kind == ValueType::Map || kind == ValueType::Struct) return std::get<3>(heavy)->value_at(pos);
    // Every kind but Map and Struct is taken for a Vector here; on another kind std::get throws
    // std::bad_variant_access. The position must lie between begin() and end().
    return (*std::get<2>(heavy))[pos];
}

const Value& Value::entry_value(size_t pos) const {
    if (kind == ValueType::Map || kind == ValueType::Struct) return std::get<3>(heavy)->value_at(pos);
    return (*std::get<2>(heavy))[pos];
}

}  // namespace VexoSrv
