#pragma once
// Small host types shared by every value and record: enumerations, points in
// time, durations, borrowed bytes, host strings and call results.
// Thread safety: plain values; a const object may be read from any thread.
// Failures: nothing here throws.

#include <cstdint>
#include <string>
#include <type_traits>

#include "VexoSrvExtExport.h"

namespace VexoSrv {

// Type numbers of a host value. Any (256) names "any type" in schemas and type
// tables; a value of type Any is a text whose type is left open (see
// VexoSrvExtValue.h).
enum class ValueType : uint32_t {
    Null = 0,
    Bool = 1,
    Int = 2,
    Double = 3,
    String = 4,
    Vector = 5,
    Map = 6,
    Struct = 7,
    Binary = 8,
    Int64 = 9,
    DateTime = 10,
    TimeSpan = 11,
    Event = 64,
    Message = 65,
    Alarm = 66,
    Any = 256,
};

// Host error numbers. The host reports signed 32-bit numbers; any number may
// travel in an ErrorValue, the named ones are those the host knows.
// windows.h defines IGNORE as a macro; the host's enumerator wins.
#ifdef IGNORE
#undef IGNORE
#endif
enum class ErrorValue : int32_t {
    SUCCESS = 0, FINISHED = 1, DISCONNECTED = 2, SHUTDOWN = 3, RESTART = 4, SKIP = 5,
    FIRST_INIT = 6, UPGRADE = 7, UNCHANGED = 8, IGNORE = 9,

    SERVER = 256, FAIL = 257, UNEXPECTED = 258, SCRIPT = 259, REQUIRED_EXTENSION_MISSING = 260,
    INIT = 261, NO_LANGUAGE_FILE = 262, SYNTAX = 263, FILE_NOT_FOUND = 264, FILESYSTEM = 265,
    REQUEST_TOO_LARGE = 266, DATABASE = 267, INVALID_POINTER = 268, INVALID_PARAMETER = 269,
    INVALID_TYPE = 270, NOT_REGISTERED = 271, NOT_IMPLEMENTED = 272, ID_IN_USE = 273,
    SYMBOL_IN_USE = 274, INTERRUPTED = 275, FILE_LOCK = 276, FILE_IN_USE = 277, FILE_WRITE = 278,
    INVALID_PATH = 279, HANDLE = 280, ENCODE = 281, DECODE = 282, NETWORK = 283, LANGUAGE = 284,
    CACHE = 285, ENDPOINT_DENIED = 286, ENDPOINT_BUSY = 287, ENDPOINT_INVALID = 288,
    WEBSERVER_UNEXPECTED = 289, WEBSOCKET_UNEXPECTED = 290, LUA_EXEC = 291, ENTRY_NOT_FOUND = 292,
    INVALID_SYMBOL = 293, BLACKLISTED = 294, UPLOAD_TIMER_EXPIRED = 295,
    SERVER_ALREADY_RUNNING = 296, PROTOCOL = 297, PAGING = 298,

    INVALID_SUBSYMBOL = 512, SYMBOL_NOT_MAPPED = 513, SYMBOL_SCHEMA_MISSING = 514,
    INVALID_METHOD = 515,

    API = 768, INTERFACE_VERSION = 769, INTERFACE_POINTER = 770, CRT_NOT_FOUND = 771,
    CRT_INIT = 772,

    STORAGE = 1280, STORAGE_WRITE = 1281, STORAGE_VERSION = 1282, STORAGE_CREATE = 1283,
    STORAGE_STORE = 1284, STORAGE_LOAD = 1285, STORAGE_FILE_NOT_FOUND = 1286,
    STORAGE_ADD_PARAMETER = 1287, STORAGE_SCHEMA = 1288, STORAGE_CONSTRAINT = 1289,
    STORAGE_ADD = 1290, STORAGE_EXTENSION = 1291, STORAGE_PARAMETER = 1292, STORAGE_TYPE = 1293,
    CONNECT = 1294, STORAGE_BACKUP = 1295,

    SCHEMA = 1536, TYPE_MISMATCH = 1537, RANGE_MISMATCH = 1538, INVALID_FIELD = 1539,
    REQUIRED_FIELD = 1540, UNEXPECTED_FIELD = 1541, ENUM_VALUE_MISMATCH = 1542,
    ARRAY_RANGE_MISMATCH = 1543, STRING_LENGTH_MISMATCH = 1544, MULTIPLE_MATCHES = 1545,
    NO_MATCHES = 1546, UNIQUE = 1547, FORMAT = 1548, TYPE_MISSING = 1549, EXCLUDED = 1550,
    MIGRATION = 1551, MIGRATION_RULE = 1552, MIGRATION_PATH = 1553, RECURSION = 1554,
    REGEX = 1555,

    EXTENSION = 2048, EXTENSION_LOAD = 2049, INVALID_DOMAIN = 2050, DOMAIN_ACTIVE = 2051,
    LOG_EXTENSION = 2052, AUTH_EXTENSION = 2053, EXTENSION_CONFIG = 2054,
    EXTENSION_HANDLER = 2055, UNLOAD_FAILED = 2056, AUTH_WAIT = 2057, DOMAIN_DISABLED = 2058,
    EXTENSION_CONNECT = 2059, REMOTE_CONNECT = 2060, REMOTE_TIMEOUT = 2061,

    SESSION = 4096, INVALID_SESSION = 4097, AUTH_USER_NOT_FOUND = 4098, AUTH_FAILED = 4099,
    AUTH_GROUP_NOT_FOUND = 4100, INSUFFICIENT_ACCESS = 4101, CREATE_SESSION = 4102,
    SESSION_NOT_FOUND = 4103, CERTIFICATE = 4104, NO_LOGIN_DATA = 4105, ALREADY_LOGGED_IN = 4106,
    SESSION_TIMEOUT = 4107, TOO_MANY_CONNECTIONS = 4108, DECRYPT = 4109, AUTH_DISABLED = 4110,
    CERTIFICATE_NOT_VALID = 4111,

    CHECKSUM = 4608, INVALID_CHECKSUM = 4609, CHECKSUM_UNEXPECTED = 4610, CHECKSUM_MATCH = 4611,
    SIGNATURE = 4612, SIGNATURE_MISSING = 4613, SIGNATURE_MISMATCH = 4614, KEY_MISSING = 4615,
    RESTART_REQUIRED = 4616, INITIALIZE_PASSWORD = 4617,
};

// Log severities.
enum class Severity : int32_t {
    Diagnostics = -1,
    Verbose = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    Critical = 4,
};

// The host's listener kinds; each listener interface answers its own in type().
enum class ListenerType : int32_t {
    Config = 0, EventLocalization = 1, Alarm = 2, Request = 3, Subscription = 4, Session = 5,
    Shutdown = 6, Historize = 7, Auth = 8, File = 9, Command = 10, Script = 11,
    CommitConfig = 12, ExportConfig = 13, Event = 14, AsyncRequest = 15,
    AsyncEventLocalization = 16, Http = 17, AsyncHttp = 18,
};

enum class AlarmState : int32_t {
    Raised = 0, Confirmed = 1, Cleared = 2, ClearedAndConfirmed = 3, Invalid = 4,
};

enum class AlarmConfirmationState : int32_t {
    NotSupported = 0, NotRequired = 1, Wait = 2, Confirmed = 3, Reset = 4,
};

// What an event carries as its payload.
enum class EventType : int32_t { Message = 0, Alarm = 1, Payload = 2 };

// A symbol's access level, stored in 8 bits.
enum class Access : uint8_t { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

// Flag set: where a session's client connects from.
enum class EndpointInfo : uint8_t {
    None = 0x0, Local = 0x1, Remote = 0x2, Internal = 0x4, Persistent = 0x8,
};

// Flag set chosen by the client for one command.
enum class CommandOption : uint32_t {
    None = 0x0,
    SendWriteValue = 0x1,
    SendErrorMessage = 0x2,
    Poll = 0x4,
    Offline = 0x8,
    Config = 0x10,
    UniqueHash = 0x20,
    Add = 0x40,
    Replace = 0x80,
    ForceSingleWrite = 0x100,
    Check = 0x200,  // only check access: no value is read or written
    ValidateRead = 0x400,
    Delete = 0x800,
    PagingHandled = 0x1000,
    Transaction = 0x2000,
    ProcessTimingAsTimespan = 0x4000,
    Extension1 = 0x10000,
    Extension2 = 0x20000,
    Extension3 = 0x40000,
    Extension4 = 0x80000,
    Import = 0x100000,
};

// Flag set the server keeps for a command in its mapper.
enum class InternalCommandOption : uint32_t {
    None = 0x0,
    Changed = 0x1,
    NotFound = 0x2,
    Invalid = 0x4,
    Skip = 0x8,
    Prepared = 0x10,
    Mapped = 0x40,
    Offline = 0x80,
    Method = 0x100,
    Sub = 0x200,
    AdminInit = 0x400,
    Config = 0x800,
    Unchanged = 0x1000,
    Raw = 0x2000,
    PreserveWriteValue = 0x4000,
    KeyAccess = 0x8000,
    SubsymbolMapping = 0x80000,
};

// Bit operators for the flag sets above.
template <class E> struct is_flag_set : std::false_type {};
template <> struct is_flag_set<EndpointInfo> : std::true_type {};
template <> struct is_flag_set<CommandOption> : std::true_type {};
template <> struct is_flag_set<InternalCommandOption> : std::true_type {};

template <class E, class = std::enable_if_t<is_flag_set<E>::value>>
constexpr E operator|(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) | static_cast<U>(b)));
}
template <class E, class = std::enable_if_t<is_flag_set<E>::value>>
constexpr E operator&(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(static_cast<U>(a) & static_cast<U>(b)));
}
template <class E, class = std::enable_if_t<is_flag_set<E>::value>>
constexpr E operator~(E a) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(~static_cast<U>(a)));
}
template <class E, class = std::enable_if_t<is_flag_set<E>::value>>
constexpr E& operator|=(E& a, E b) { return a = a | b; }
template <class E, class = std::enable_if_t<is_flag_set<E>::value>>
constexpr E& operator&=(E& a, E b) { return a = a & b; }
// True when any bit of `flag` is set in `set`.
template <class E, class = std::enable_if_t<is_flag_set<E>::value>>
constexpr bool has_flag(E set, E flag) {
    using U = std::underlying_type_t<E>;
    return (static_cast<U>(set) & static_cast<U>(flag)) != 0;
}

class Timespan;

namespace detail {
// Milliseconds to nanoseconds, saturating at the ends of the 64-bit range.
constexpr int64_t ms_to_ns(int64_t ms) {
    constexpr int64_t factor = 1000000;
    constexpr int64_t top = INT64_MAX / factor;
    constexpr int64_t bottom = INT64_MIN / factor;
    return ms > top ? INT64_MAX : (ms < bottom ? INT64_MIN : ms * factor);
}
}  // namespace detail

// A point in time: signed 64-bit nanoseconds since 1970-01-01T00:00:00Z.
class Timestamp {
public:
    constexpr Timestamp() = default;
    constexpr explicit Timestamp(int64_t nanoseconds) : ns(nanoseconds) {}

    // The system clock, read anew at each call.
    VEXO_SRV_EXT_API static Timestamp now();
    // Saturates at the ends of the nanosecond range.
    static constexpr Timestamp from_milliseconds(int64_t ms) { return Timestamp(detail::ms_to_ns(ms)); }
    // A Windows file time (100 ns intervals since 1601-01-01T00:00:00Z, as the
    // two halves of a FILETIME make it); saturates at the end of the range.
    static constexpr Timestamp from_file_time(uint64_t file_time) {
        constexpr uint64_t unix_epoch = 116444736000000000ULL;  // 1970-01-01 as a file time
        constexpr uint64_t intervals_per_ns_range = static_cast<uint64_t>(INT64_MAX) / 100;
        if (file_time >= unix_epoch) {
            const uint64_t after = file_time - unix_epoch;
            return Timestamp(after > intervals_per_ns_range ? INT64_MAX : static_cast<int64_t>(after) * 100);
        }
        const uint64_t before = unix_epoch - file_time;
        return Timestamp(before > intervals_per_ns_range ? INT64_MIN : -static_cast<int64_t>(before) * 100);
    }

    constexpr int64_t nanoseconds() const { return ns; }
    // Whole milliseconds, rounded toward negative infinity.
    constexpr int64_t milliseconds() const { return ns >= 0 ? ns / 1000000 : -((-(ns + 1)) / 1000000) - 1; }

    friend constexpr bool operator==(Timestamp a, Timestamp b) { return a.ns == b.ns; }
    friend constexpr bool operator!=(Timestamp a, Timestamp b) { return a.ns != b.ns; }
    friend constexpr bool operator<(Timestamp a, Timestamp b) { return a.ns < b.ns; }
    friend constexpr bool operator<=(Timestamp a, Timestamp b) { return a.ns <= b.ns; }
    friend constexpr bool operator>(Timestamp a, Timestamp b) { return a.ns > b.ns; }
    friend constexpr bool operator>=(Timestamp a, Timestamp b) { return a.ns >= b.ns; }

private:
    int64_t ns = 0;
};

// A duration: signed 64-bit nanoseconds.
class Timespan {
public:
    constexpr Timespan() = default;
    constexpr explicit Timespan(int64_t nanoseconds) : ns(nanoseconds) {}

    static constexpr Timespan from_milliseconds(int64_t ms) { return Timespan(detail::ms_to_ns(ms)); }

    constexpr int64_t nanoseconds() const { return ns; }
    // Whole milliseconds, truncated toward zero.
    constexpr int64_t milliseconds() const { return ns / 1000000; }

    friend constexpr bool operator==(Timespan a, Timespan b) { return a.ns == b.ns; }
    friend constexpr bool operator!=(Timespan a, Timespan b) { return a.ns != b.ns; }
    friend constexpr bool operator<(Timespan a, Timespan b) { return a.ns < b.ns; }
    friend constexpr bool operator<=(Timespan a, Timespan b) { return a.ns <= b.ns; }
    friend constexpr bool operator>(Timespan a, Timespan b) { return a.ns > b.ns; }
    friend constexpr bool operator>=(Timespan a, Timespan b) { return a.ns >= b.ns; }

private:
    int64_t ns = 0;
};

constexpr Timestamp operator+(Timestamp t, Timespan d) { return Timestamp(t.nanoseconds() + d.nanoseconds()); }
constexpr Timestamp operator-(Timestamp t, Timespan d) { return Timestamp(t.nanoseconds() - d.nanoseconds()); }
constexpr Timespan operator-(Timestamp a, Timestamp b) { return Timespan(a.nanoseconds() - b.nanoseconds()); }

// Bytes borrowed from a value or a caller: the pointer stays valid only while
// the owner is unchanged. An empty binary has size 0 and may have a null data().
class Binary {
public:
    constexpr Binary() = default;
    constexpr Binary(const uint8_t* bytes, size_t count) : bytes(bytes), count(count) {}
    Binary(const void* bytes, size_t count) : bytes(static_cast<const uint8_t*>(bytes)), count(count) {}

    constexpr const uint8_t* data() const { return bytes; }
    constexpr size_t size() const { return count; }
    constexpr bool empty() const { return count == 0; }

private:
    const uint8_t* bytes = nullptr;
    size_t count = 0;
};

// A text handed over by the host or an extension (error names, messages).
class String {
public:
    String() = default;
    String(const char* text) : text(text ? text : "") {}
    String(std::string text) : text(std::move(text)) {}

    const char* name() const { return text.c_str(); }
    const std::string& str() const { return text; }
    bool empty() const { return text.empty(); }

    friend bool operator==(const String& a, const String& b) { return a.text == b.text; }
    friend bool operator!=(const String& a, const String& b) { return a.text != b.text; }

private:
    std::string text;
};

// Result of a host or extension call: an error value and an optional text.
// Compares with an ErrorValue by its value alone.
class ResultPair {
public:
    ResultPair() = default;
    ResultPair(ErrorValue value) : error(value) {}
    ResultPair(ErrorValue value, std::string text) : error(value), message(std::move(text)) {}

    ErrorValue value() const { return error; }
    const std::string& text() const { return message; }
    bool success() const { return error == ErrorValue::SUCCESS; }

    void set_value(ErrorValue value) { error = value; }
    void set_text(std::string text) { message = std::move(text); }

    friend bool operator==(const ResultPair& r, ErrorValue v) { return r.error == v; }
    friend bool operator!=(const ResultPair& r, ErrorValue v) { return r.error != v; }
    friend bool operator==(ErrorValue v, const ResultPair& r) { return r.error == v; }
    friend bool operator!=(ErrorValue v, const ResultPair& r) { return r.error != v; }
    friend bool operator==(const ResultPair& a, const ResultPair& b) {
        return a.error == b.error && a.message == b.message;
    }
    friend bool operator!=(const ResultPair& a, const ResultPair& b) { return !(a == b); }

private:
    ErrorValue error = ErrorValue::SUCCESS;
    std::string message;
};

}  // namespace VexoSrv
