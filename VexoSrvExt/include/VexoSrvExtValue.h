#pragma once
// The host's variant value and its two containers.
//
// A Value holds one of the types of ValueType: a scalar, a text, bytes, a time,
// a vector of values, a map or struct of named values, or a record (event,
// message, alarm). Values form trees; every child lives in its own allocation,
// so the address of a child stays valid while siblings are added or removed
// and until the child itself is removed or its parent is retyped or cleared.
//
// Thread safety: none inside; a value may be read by many threads at once as
// long as nobody changes it.
// Failures: nothing throws except allocation. Readers and conversions report
// failure by their result (false, 0, empty, a shared null value).
//
// Choices this library makes where callers may need to know them:
//
// * Member order: the members of a Map or Struct are kept, and iterated, in
//   the order they were first inserted. insert_or_update keeps the position of
//   a member it replaces; remove closes the gap.
// * insert(name, v) on a name that already exists changes nothing and returns
//   the existing member. insert_or_update(name, v) replaces its content.
// * Member access: the read-only operator[] and find() give the shared null
//   value (or nullptr) for a missing member and insert nothing. The changeable
//   operator[] appends a Null member when the name is missing; on a Null value
//   it first makes the value a Struct. On any other type it returns a scratch
//   Null value private to the calling thread, so a write through it is lost.
//   Index access beyond the end behaves the same way.
// * set_type(t): no-op when the value already has type t; otherwise the content
//   is dropped and the value becomes the empty value of t (false, 0, 0.0, "",
//   no bytes, no elements or members, time 0, an empty record). Numbers that
//   are no type make the value Null.
// * Any (256): a value of type Any holds a text, like a String, whose type is
//   left open. set_type between String and Any keeps the text; set_type(Any)
//   on another scalar or on Null gives Any with the empty text. A container or
//   a record has no single text, so set_type(Any) leaves it unchanged (type
//   and content): retyping a tree to Any retypes its leaves and keeps its
//   shape. Readers, size(), empty() and clear() treat Any as a String.
// * convert(t): changes the value in place to type t, keeping its meaning.
//   A failed conversion leaves the value unchanged and returns false.
//   Converting to the value's own type always succeeds and changes nothing.
//   Table (rows: from, columns: to; "-" fails):
//     from \ to   Null Bool Int   Int64 Double String DateTime TimeSpan Binary Map/Struct
//     Null        yes  yes  yes   yes   yes    yes    yes      yes      yes    yes      (the empty value)
//     Bool        yes  =    0/1   0/1   0/1    t/f    -        -        -      -
//     Int         yes  !=0  =     yes   yes    dec    ns       ns       -      -
//     Int64       yes  !=0  range =     yes    dec    ns       ns       -      -
//     Double      yes  !=0  trunc trunc =      text   -        -        -      -
//     String      yes  word num   num   num    =      iso      iso-dur  base64 -
//     DateTime    yes  -    -     ns    -      iso    =        -        -      -
//     TimeSpan    yes  -    -     ns    -      iso-dur -       =        -      -
//     Binary      yes  -    -     -     -      base64 -        -        =      -
//     Map/Struct  yes  -    -     -     -      -      -        -        -      relabel
//     Vector      yes  -    -     -     -      -      -        -        -      -
//   Any converts as String does, in both directions: from Any every column
//   reads as from String, and convert(Any) is convert(String) followed by the
//   retype (so it fails for containers and records, and from Null gives the
//   empty text).
//   Bool from a number: non-zero is true (NaN fails). Bool from String: "true"
//   or "false" (any case), "1" or "0". Int from Int64: only within the signed
//   32-bit range. Int and Int64 from Double: the finite value truncated toward
//   zero, within range. Numbers from String: the whole text, classic locale,
//   decimal integer text (for Int and Int64) or any number text (for Double:
//   also "NaN", "Infinity", "-Infinity"); an Int target also takes an integral
//   number text such as "2.0". Double to String: the shortest text that reads
//   back to the same number. DateTime and TimeSpan to and from String use ISO
//   8601 texts (a date-time with "Z", a duration); Binary to and from String
//   uses base64. A Map or Struct becomes the other with its members kept.
//   A Map or Struct also converts to an Event, Message or Alarm when its
//   members describe one (the member names of the records' JSON forms), and a
//   record converts back to a Struct of those members.
// * Readers (get_bool, get_int32, ...) of another type read through the same
//   table on a copy and give 0, false or an empty text when it fails.
// * Equality (==) is strict on type: numbers of different types are never
//   equal (Int 1, Int64 1 and Double 1.0 are three different values), and a
//   Map never equals a Struct. Two values are equal exactly when neither is
//   less than the other, so a NaN equals a NaN.
// * Order (<): one strict weak order over all values. Values of different
//   types order by type number. Within a type: false < true; numbers, times
//   and durations by size; Double by size with -0.0 equal to 0.0 and every
//   NaN after +Infinity; texts and bytes by unsigned byte comparison; vectors
//   element by element (a proper prefix first); maps and structs by their
//   members sorted by name, compared as (name, value) pairs, so insertion
//   order does not matter; records field by field; Any by its text, as a
//   String (an Any and a String of the same text are two different values).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {

class Value;
class Event;
class Message;
class Alarm;

// Iterator by position over a container that offers item_at(pos) and
// name_at(pos): the members of a Map (with their names), the elements of a
// Vector, or the entries of a Value (the name is empty for vector elements).
// Positions stay meaningful while entries are only appended.
template <class Owner, class Ref>
class PositionIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::remove_cv_t<std::remove_reference_t<Ref>>;
    using difference_type = std::ptrdiff_t;
    using pointer = std::remove_reference_t<Ref>*;
    using reference = Ref;

    PositionIterator() = default;
    PositionIterator(Owner* owner, size_t pos) : owner(owner), pos(pos) {}
    // A changeable iterator converts to the read-only one.
    template <class Other, class OtherRef,
              std::enable_if_t<!std::is_same_v<Other, Owner> && std::is_convertible_v<Other*, Owner*>, int> = 0>
    PositionIterator(const PositionIterator<Other, OtherRef>& other)
        : owner(other.container()), pos(other.index()) {}

    const std::string& name() const { return owner->name_at(pos); }
    Ref value() const { return owner->item_at(pos); }
    Ref operator*() const { return value(); }
    pointer operator->() const { return &value(); }
    PositionIterator& operator++() { ++pos; return *this; }
    PositionIterator operator++(int) { auto old = *this; ++pos; return old; }
    PositionIterator& operator--() { --pos; return *this; }
    PositionIterator& operator+=(difference_type n) { pos += n; return *this; }
    PositionIterator operator+(difference_type n) const { return {owner, pos + n}; }
    difference_type operator-(const PositionIterator& o) const {
        return static_cast<difference_type>(pos) - static_cast<difference_type>(o.pos);
    }
    bool operator==(const PositionIterator& o) const { return pos == o.pos && owner == o.owner; }
    bool operator!=(const PositionIterator& o) const { return !(*this == o); }
    size_t index() const { return pos; }
    Owner* container() const { return owner; }

private:
    Owner* owner = nullptr;
    size_t pos = 0;
};

namespace detail {
inline const std::string& no_name() {
    static const std::string name;
    return name;
}
}  // namespace detail

// Ordered list of separately allocated elements (stable addresses).
template <class T>
class Vector {
public:
    Vector() = default;
    Vector(const Vector& other) { copy_from(other); }
    Vector(Vector&&) noexcept = default;
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            Vector copy(other);
            items.swap(copy.items);
        }
        return *this;
    }
    Vector& operator=(Vector&&) noexcept = default;
    VEXO_SDK_EXPORT ~Vector() {}

    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    void reserve(size_t n) { items.reserve(n); }
    void clear() { items.clear(); }

    // Unchecked: index must be below size().
    T& operator[](size_t i) { return *items[i]; }
    const T& operator[](size_t i) const { return *items[i]; }
    // nullptr at or beyond the end.
    T* at(size_t i) { return i < items.size() ? items[i].get() : nullptr; }
    const T* at(size_t i) const { return i < items.size() ? items[i].get() : nullptr; }

    T& push_back(T value) {
        items.push_back(std::make_unique<T>(std::move(value)));
        return *items.back();
    }
    // Inserts before position pos (pos >= size() appends).
    T& insert(size_t pos, T value) {
        if (pos > items.size()) pos = items.size();
        auto it = items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos),
                               std::make_unique<T>(std::move(value)));
        return **it;
    }
    bool erase(size_t pos) {
        if (pos >= items.size()) return false;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(pos));
        return true;
    }

    // For PositionIterator.
    T& item_at(size_t i) { return (*this)[i]; }
    const T& item_at(size_t i) const { return (*this)[i]; }
    const std::string& name_at(size_t) const { return detail::no_name(); }

    using iterator = PositionIterator<Vector, T&>;
    using const_iterator = PositionIterator<const Vector, const T&>;
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, items.size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, items.size()}; }

private:
    void copy_from(const Vector& other) {
        items.reserve(other.items.size());
        for (const auto& item : other.items) items.push_back(std::make_unique<T>(*item));
    }

    std::vector<std::unique_ptr<T>> items;
};

// Named members in insertion order, each separately allocated (stable addresses).
template <class T>
class Map {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    Map() = default;
    Map(const Map& other) {
        entries.reserve(other.entries.size());
        for (const auto& e : other.entries) entries.push_back({e.name, std::make_unique<T>(*e.value)});
        index = other.index;
    }
    Map(Map&&) noexcept = default;
    Map& operator=(const Map& other) {
        if (this != &other) {
            Map copy(other);
            swap(copy);
        }
        return *this;
    }
    Map& operator=(Map&&) noexcept = default;
    VEXO_SDK_EXPORT ~Map() {}

    void swap(Map& other) noexcept {
        entries.swap(other.entries);
        index.swap(other.index);
    }

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    void reserve(size_t n) { entries.reserve(n); index.reserve(n); }
    void clear() { entries.clear(); index.clear(); }

    size_t index_of(const std::string& name) const {
        auto it = index.find(name);
        return it == index.end() ? npos : it->second;
    }
    T* find(const std::string& name) {
        size_t i = index_of(name);
        return i == npos ? nullptr : entries[i].value.get();
    }
    const T* find(const std::string& name) const {
        size_t i = index_of(name);
        return i == npos ? nullptr : entries[i].value.get();
    }
    bool contains(const std::string& name) const { return index.count(name) != 0; }

    // Unchecked: i must be below size().
    const std::string& name_at(size_t i) const { return entries[i].name; }
    T& value_at(size_t i) { return *entries[i].value; }
    const T& value_at(size_t i) const { return *entries[i].value; }

    // Keeps an existing member unchanged and returns it.
    T& insert(const std::string& name, T value) {
        if (T* existing = find(name)) return *existing;
        return append(name, std::move(value));
    }
    // Replaces an existing member's content in place (same position and address).
    T& insert_or_update(const std::string& name, T value) {
        if (T* existing = find(name)) {
            *existing = std::move(value);
            return *existing;
        }
        return append(name, std::move(value));
    }
    bool remove(const std::string& name) {
        size_t i = index_of(name);
        if (i == npos) return false;
        index.erase(entries[i].name);  // before the erase: `name` may be that very entry's name
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& slot : index)
            if (slot.second > i) --slot.second;
        return true;
    }

    struct Entry {
        std::string name;
        std::unique_ptr<T> value;
    };

    // For PositionIterator.
    T& item_at(size_t i) { return value_at(i); }
    const T& item_at(size_t i) const { return value_at(i); }

    using iterator = PositionIterator<Map, T&>;
    using const_iterator = PositionIterator<const Map, const T&>;
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, entries.size()}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, entries.size()}; }

private:
    T& append(const std::string& name, T value) {
        entries.push_back({name, std::make_unique<T>(std::move(value))});
        // Keyed by the stored copy: `name` may have lived in the storage the push moved.
        index.emplace(entries.back().name, entries.size() - 1);
        return *entries.back().value;
    }

    std::vector<Entry> entries;
    std::unordered_map<std::string, size_t> index;
};

// Iterators over a value's entries: the members of a Map or Struct (with their
// names) or the elements of a Vector (name() is empty there). Any other type
// iterates nothing.
template <class Owner, class Ref>
using ValueIterator = PositionIterator<Owner, Ref>;
using Iterator = ValueIterator<Value, Value&>;
using ConstIterator = ValueIterator<const Value, const Value&>;

class VEXO_SRV_EXT_API Value {
public:
    Value() noexcept;
    Value(bool v);
    Value(int v);                  // Int
    Value(unsigned int v);         // Int64
    Value(long v);                 // Int64
    Value(unsigned long v);        // Int64 (bit pattern)
    Value(long long v);            // Int64
    Value(unsigned long long v);   // Int64 (bit pattern)
    Value(double v);
    Value(const char* text);       // String; nullptr gives ""
    Value(const char* text, size_t length);  // String, may hold NUL bytes
    Value(const std::string& text);
    Value(Binary bytes);           // Binary (copied)
    Value(const std::vector<uint8_t>& bytes);  // Binary
    Value(Timestamp t);            // DateTime
    Value(Timespan d);             // TimeSpan
    Value(const Event& e);
    Value(const Message& m);
    Value(const Alarm& a);
    Value(const Vector<Value>& elements);  // Vector
    Value(const Map<Value>& members, ValueType type = ValueType::Map);  // Map or Struct
    explicit Value(ValueType type);  // the empty value of that type (see set_type)

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    void swap(Value& other) noexcept;

    // A shared, always-Null value; read-only lookups answer it for "missing".
    static const Value& null();

    // ---- shape
    ValueType type() const { return kind; }
    // Anything but Null.
    bool isset() const { return kind != ValueType::Null; }
    // Null, an empty text or binary, or a container without entries; scalars and
    // records are never empty.
    bool empty() const;
    // Entries of a container, bytes of a String or Binary, 0 otherwise.
    size_t size() const;
    bool is_container() const;

    // ---- typed readers (see the conversion table above)
    bool get_bool() const;
    int32_t get_int32() const;
    int64_t get_int64() const;
    uint32_t get_uint32() const { return static_cast<uint32_t>(get_int64()); }
    double get_double() const;
    // Text: a String's full bytes, or the conversion-table text of a scalar.
    std::string get_string() const;
    // A String's (or an Any's) NUL-terminated bytes; "" for any other type.
    const char* c_str() const;
    // A Binary's bytes (or a String's or an Any's), borrowed; empty for other types.
    Binary get_binary() const;
    Timestamp get_timestamp() const;
    Timespan get_timespan() const;
    // Records: the read-only forms give a shared empty record for another type;
    // the changeable forms first make the value that record (set_type).
    const Event& get_event() const;
    Event& get_event();
    const Message& get_message() const;
    Message& get_message();
    const Alarm& get_alarm() const;
    Alarm& get_alarm();
    // Containers: as the records; get_map serves Map and Struct values alike,
    // and its changeable form makes a value of another type a Map.
    const Map<Value>& get_map() const;
    Map<Value>& get_map();
    const Vector<Value>& get_vector() const;
    Vector<Value>& get_vector();

    explicit operator bool() const { return get_bool(); }
    explicit operator int32_t() const { return get_int32(); }
    explicit operator int64_t() const { return get_int64(); }
    explicit operator double() const { return get_double(); }
    // The value's C text: its text up to the first NUL byte.
    VEXO_SDK_EXPORT explicit operator std::string() const {
        std::string text = get_string();
        size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        return text;
    }
    // A copy of the value's bytes; an empty binary gives an empty list.
    VEXO_SDK_EXPORT explicit operator std::vector<uint8_t>() const {
        Binary bytes = get_binary();
        if (bytes.empty()) return {};
        return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
    }

    // ---- writing
    void set(bool v);
    void set(int v);
    void set(unsigned int v);
    void set(long v);
    void set(unsigned long v);
    void set(long long v);
    void set(unsigned long long v);
    void set(double v);
    void set(const char* text);
    void set(const char* text, size_t length);
    void set(const std::string& text);
    void set(Binary bytes);
    void set(const std::vector<uint8_t>& bytes);
    void set(Timestamp t);
    void set(Timespan d);
    void set(const Event& e);
    void set(Event&& e);
    void set(const Message& m);
    void set(Message&& m);
    void set(const Alarm& a);
    void set(Alarm&& a);

    void set_type(ValueType type);
    bool convert(ValueType type);
    // Empties a container or text and keeps the type; other types become their
    // empty value.
    void clear();
    void reserve(size_t n);

    // ---- members (Map and Struct)
    Value& operator[](const char* name);
    VEXO_SDK_EXPORT Value& operator[](const std::string& name) { return (*this)[name.c_str()]; }
    const Value& operator[](const char* name) const;
    VEXO_SDK_EXPORT const Value& operator[](const std::string& name) const { return (*this)[name.c_str()]; }
    Value* find(const std::string& name);
    const Value* find(const std::string& name) const;
    bool contains(const std::string& name) const { return find(name) != nullptr; }
    // On Null the value becomes a Struct first; on other non-map types nothing is
    // inserted and the thread's scratch value is returned.
    Value& insert(const std::string& name, Value value);
    Value& insert_or_update(const std::string& name, Value value);
    // Removes a member by name; false when there is none.
    bool remove(const std::string& name);

    // ---- elements (Vector)
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value& operator[](I index) { return element(static_cast<size_t>(index)); }
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    const Value& operator[](I index) const { return element(static_cast<size_t>(index)); }
    // nullptr at or beyond the end, or when not a Vector.
    Value* at(size_t index);
    const Value* at(size_t index) const;
    // On Null the value becomes a Vector first.
    Value& push_back(Value value);
    // Inserts before pos (an iterator of this value; end() appends).
    Value& insert(const ConstIterator& pos, Value value);
    // Removes an element by index; false beyond the end.
    bool remove(size_t index);
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    bool remove(I index) { return remove(static_cast<size_t>(index)); }
    // Removes the entry the iterator points at (member or element).
    bool erase(const ConstIterator& pos);

    // ---- iteration, in the value's own order
    Iterator begin();
    Iterator end();
    ConstIterator begin() const;
    ConstIterator end() const;
    ConstIterator cbegin() const { return begin(); }
    ConstIterator cend() const { return end(); }
    // The same over the elements of a Vector (empty for any other type).
    Iterator begin_vector() { return begin(); }
    Iterator end_vector() { return kind == ValueType::Vector ? end() : begin(); }
    ConstIterator begin_vector() const { return begin(); }
    ConstIterator end_vector() const { return kind == ValueType::Vector ? end() : begin(); }

    // Name of the entry at position pos of a Map/Struct ("" for a Vector).
    const std::string& entry_name(size_t pos) const;
    Value& entry_value(size_t pos);
    const Value& entry_value(size_t pos) const;
    // For PositionIterator.
    const std::string& name_at(size_t pos) const { return entry_name(pos); }
    Value& item_at(size_t pos) { return entry_value(pos); }
    const Value& item_at(size_t pos) const { return entry_value(pos); }

    friend VEXO_SRV_EXT_API bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }
    friend VEXO_SRV_EXT_API bool operator<(const Value& a, const Value& b);
    friend VEXO_SDK_EXPORT bool operator<=(const Value& a, const Value& b) { return !(b < a); }
    friend VEXO_SDK_EXPORT bool operator>(const Value& a, const Value& b) { return b < a; }
    friend VEXO_SDK_EXPORT bool operator>=(const Value& a, const Value& b) { return !(a < b); }

private:
    Value& element(size_t index);
    const Value& element(size_t index) const;
    void reset(ValueType type);

    using Heavy = std::variant<std::monostate,
                               std::string,                 // String text, Binary bytes
                               std::unique_ptr<Vector<Value>>,
                               std::unique_ptr<Map<Value>>,  // Map and Struct
                               std::unique_ptr<Event>,
                               std::unique_ptr<Message>,
                               std::unique_ptr<Alarm>>;
    union Scalar {
        bool b;
        int32_t i32;
        int64_t i64;  // Int64, DateTime and TimeSpan nanoseconds
        double d;
    };

    ValueType kind = ValueType::Null;
    Scalar scalar{};
    Heavy heavy;
};

inline void swap(Value& a, Value& b) noexcept { a.swap(b); }

}  // namespace VexoSrv
