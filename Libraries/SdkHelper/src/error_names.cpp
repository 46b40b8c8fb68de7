/*
 * Translates the host's enumerations into texts and codes: errors to names, readable texts and
 * category numbers, value types and listener types to names, severities to two-letter codes, with
 * a way back for severities and categories. The error and type lookups scan constant tables row by
 * row, while listener and severity names are picked by using the enumeration value as an index. A
 * value without an entry gets a fallback, such as "ERROR", the Null row, an empty text or category
 * 5. The tables are constant, so the calls need no particular order.
 */
#include "helper/error_names.h"

#include "helper/algorithm/number.h"

namespace VexoSrv {

namespace {

struct ErrorEntry {
    int32_t value;
    const char* name;
    const char* text;
};

// Sorted by value; one row per named host error.
const ErrorEntry error_table[] = {
    {0, "SUCCESS", "No Error: Success"},
    {1, "FINISHED", "No Error: Finished"},
    {2, "DISCONNECTED", "No Error: Disconnected"},
    {3, "SHUTDOWN", "No Error: Shutdown"},
    {4, "RESTART", "No Error: Restart required"},
    {5, "SKIP", "No Error: Skip"},
    {6, "FIRST_INIT", "No Error: First initialization"},
    {7, "UPGRADE", "No Error: Upgrade"},
    {8, "UNCHANGED", "No Error: Unchanged"},
    {9, "IGNORE", "No Error: Ignore"},
    {256, "SERVER", "Server error"},
    {257, "FAIL", "Command failed"},
    {258, "UNEXPECTED", "Unexpected error"},
    {259, "SCRIPT", "Script error"},
    {260, "REQUIRED_EXTENSION_MISSING", "Required extension missing"},
    {261, "INIT", "Initialization failed"},
    {262, "NO_LANGUAGE_FILE", "Language file not found"},
    {263, "SYNTAX", "Invalid syntax"},
    {264, "FILE_NOT_FOUND", "File not found"},
    {265, "FILESYSTEM", "Filesystem error"},
    {266, "REQUEST_TOO_LARGE", "Request too large"},
    {267, "DATABASE", "Database error"},
    {268, "INVALID_POINTER", "Invalid pointer"},
    {269, "INVALID_PARAMETER", "Invalid parameter"},
    {270, "INVALID_TYPE", "Invalid type"},
    {271, "NOT_REGISTERED", "Not registered"},
    {272, "NOT_IMPLEMENTED", "Not implemented"},
    {273, "ID_IN_USE", "ID already in use"},
    {274, "SYMBOL_IN_USE", "Symbol already in use"},
    {275, "INTERRUPTED", "Interrupted"},
    {276, "FILE_LOCK", "Unable to lock file"},
    {277, "FILE_IN_USE", "File in use"},
    {278, "FILE_WRITE", "Unable to write file"},
    {279, "INVALID_PATH", "Invalid path"},
    {280, "HANDLE", "Invalid handle"},
    {281, "ENCODE", "Encoding failed"},
    {282, "DECODE", "Decoding failed"},
    {283, "NETWORK", "Network error"},
    {284, "LANGUAGE", "Language error"},
    {285, "CACHE", "Cache error"},
    {286, "ENDPOINT_DENIED", "Endpoint denied"},
    {287, "ENDPOINT_BUSY", "Endpoint busy"},
    {288, "ENDPOINT_INVALID", "Invalid endpoint"},
    {289, "WEBSERVER_UNEXPECTED", "Unexpected error from web server"},
    {290, "WEBSOCKET_UNEXPECTED", "Unexpected error from web socket"},
    {291, "LUA_EXEC", "Script execution failed"},
    {292, "ENTRY_NOT_FOUND", "Entry not found"},
    {293, "INVALID_SYMBOL", "Invalid symbol"},
    {294, "BLACKLISTED", "Blacklisted"},
    {295, "UPLOAD_TIMER_EXPIRED", "Upload timer expired"},
    {296, "SERVER_ALREADY_RUNNING", "Server already running"},
    {297, "PROTOCOL", "Protocol error"},
    {298, "PAGING", "Paging error"},
    {512, "INVALID_SUBSYMBOL", "Invalid subsymbol"},
    {513, "SYMBOL_NOT_MAPPED", "Symbol not mapped"},
    {514, "SYMBOL_SCHEMA_MISSING", "Schmea missing"},
    {515, "INVALID_METHOD", "Invalid method"},
    {768, "API", "Invalid API usage"},
    {769, "INTERFACE_VERSION", "Invalid interface version - Please update the extension"},
    {770, "INTERFACE_POINTER", "Invalid interface pointer"},
    {771, "CRT_NOT_FOUND", "C runtime not found"},
    {772, "CRT_INIT", "C runtime initialization failed"},
    {1280, "STORAGE", "Config error"},
    {1281, "STORAGE_WRITE", "Unable to write configuration"},
    {1282, "STORAGE_VERSION", "Invalid configuration version"},
    {1283, "STORAGE_CREATE", "Unable to create configuration"},
    {1284, "STORAGE_STORE", "Unable to store configuration"},
    {1285, "STORAGE_LOAD", "Unable to load configuration"},
    {1286, "STORAGE_FILE_NOT_FOUND", "Configuration file not found"},
    {1287, "STORAGE_ADD_PARAMETER", "Error while adding parameter to configuration"},
    {1288, "STORAGE_SCHEMA", "Configuration schema error"},
    {1289, "STORAGE_CONSTRAINT", "Configuration constraint violated"},
    {1290, "STORAGE_ADD", "Unable to add to configuration"},
    {1291, "STORAGE_EXTENSION", "Configuration extension error"},
    {1292, "STORAGE_PARAMETER", "Invalid configuration parameter"},
    {1293, "STORAGE_TYPE", "Invalid configuration type"},
    {1294, "CONNECT", "Unable to connect"},
    {1295, "STORAGE_BACKUP", "Configuration backup failed"},
    {1536, "SCHEMA", "Invalid schema"},
    {1537, "TYPE_MISMATCH", "Type mismatch"},
    {1538, "RANGE_MISMATCH", "Value out of range"},
    {1539, "INVALID_FIELD", "Invalid field"},
    {1540, "REQUIRED_FIELD", "Required field missing"},
    {1541, "UNEXPECTED_FIELD", "Unexpected field"},
    {1542, "ENUM_VALUE_MISMATCH", "Value not in enumeration"},
    {1543, "ARRAY_RANGE_MISMATCH", "Array size out of range"},
    {1544, "STRING_LENGTH_MISMATCH", "String length out of range"},
    {1545, "MULTIPLE_MATCHES", "Multiple schemas match"},
    {1546, "NO_MATCHES", "No schema matches"},
    {1547, "UNIQUE", "Items not unique"},
    {1548, "FORMAT", "Invalid format"},
    {1549, "TYPE_MISSING", "Type missing"},
    {1550, "EXCLUDED", "Value excluded"},
    {1551, "MIGRATION", "Migration failed"},
    {1552, "MIGRATION_RULE", "Invalid migration rule"},
    {1553, "MIGRATION_PATH", "Invalid migration path"},
    {1554, "RECURSION", "Recursion detected"},
    {1555, "REGEX", "Invalid regular expression"},
    {2048, "EXTENSION", "Extension returned an error"},
    {2049, "EXTENSION_LOAD", "Unable to load extension"},
    {2050, "INVALID_DOMAIN", "Invalid domain"},
    {2051, "DOMAIN_ACTIVE", "Domain already active"},
    {2052, "LOG_EXTENSION", "Log extension error"},
    {2053, "AUTH_EXTENSION", "Authentication extension error"},
    {2054, "EXTENSION_CONFIG", "Invalid extension configuration"},
    {2055, "EXTENSION_HANDLER", "Extension handler error"},
    {2056, "UNLOAD_FAILED", "Unable to unload extension"},
    {2057, "AUTH_WAIT", "Waiting for authentication"},
    {2058, "DOMAIN_DISABLED", "Domain disabled"},
    {2059, "EXTENSION_CONNECT", "Unable to connect to extension"},
    {2060, "REMOTE_CONNECT", "Unable to connect to remote"},
    {2061, "REMOTE_TIMEOUT", "Remote timeout"},
    {4096, "SESSION", "Session error"},
    {4097, "INVALID_SESSION", "Invalid session"},
    {4098, "AUTH_USER_NOT_FOUND", "User not found"},
    {4099, "AUTH_FAILED", "Authentication failed"},
    {4100, "AUTH_GROUP_NOT_FOUND", "Group not found"},
    {4101, "INSUFFICIENT_ACCESS", "Insufficient access"},
    {4102, "CREATE_SESSION", "Unable to create session"},
    {4103, "SESSION_NOT_FOUND", "Session not found"},
    {4104, "CERTIFICATE", "Certificate error"},
    {4105, "NO_LOGIN_DATA", "No login data"},
    {4106, "ALREADY_LOGGED_IN", "Already logged in"},
    {4107, "SESSION_TIMEOUT", "Session timeout"},
    {4108, "TOO_MANY_CONNECTIONS", "Too many connections"},
    {4109, "DECRYPT", "Decryption failed"},
    {4110, "AUTH_DISABLED", "Authentication disabled"},
    {4111, "CERTIFICATE_NOT_VALID", "Certificate not valid"},
    {4608, "CHECKSUM", "Invalid checksum"},
    {4609, "INVALID_CHECKSUM", "Invalid checksum"},
    {4610, "CHECKSUM_UNEXPECTED", "Unexpected checksum"},
    {4611, "CHECKSUM_MATCH", "Checksum mismatch"},
    {4612, "SIGNATURE", "Signature error"},
    {4613, "SIGNATURE_MISSING", "Signature missing"},
    {4614, "SIGNATURE_MISMATCH", "Signature mismatch"},
    {4615, "KEY_MISSING", "Security key missing"},
    {4616, "RESTART_REQUIRED", "Restart required"},
    {4617, "INITIALIZE_PASSWORD", "Password not initialized"},
};

// Walks the table from the front, so the lookup does not depend on the sorting, and the first of
// two rows with the same value would win. Null means that the number has no row; the callers then
// supply their own fallback. The pointer leads into the constant table and stays valid.
const ErrorEntry* find_error(ErrorValue value) {
    const auto number = static_cast<int32_t>(value);
    for (const auto& entry : error_table)
        if (entry.value == number) return &entry;
    return nullptr;
}

struct TypeNames {
    ValueType type;
    const char* lower;
    const char* display;
};

// The Null row must stay first, since find_type falls back to row 0 for a type that is not listed.
const TypeNames type_names[] = {
    {ValueType::Null, "null", "Null"},          {ValueType::Bool, "bool", "Bool"},
    {ValueType::Int, "int", "Int"},             {ValueType::Double, "double", "Double"},
    {ValueType::String, "string", "String"},    {ValueType::Vector, "vector", "Vector"},
    {ValueType::Map, "map", "Map"},             {ValueType::Struct, "struct", "Struct"},
    {ValueType::Binary, "binary", "Binary"},    {ValueType::Int64, "int64", "Int64"},
    {ValueType::DateTime, "date-time", "DateTime"}, {ValueType::TimeSpan, "timespan", "TimeSpan"},
    {ValueType::Event, "event", "Event"},       {ValueType::Message, "message", "Message"},
    {ValueType::Alarm, "alarm", "Alarm"},       {ValueType::Any, "any", "Any"},
};

const TypeNames& find_type(ValueType type) {
    for (const auto& entry : type_names)
        if (entry.type == type) return entry;
    return type_names[0];
}

// Indexed by the number of the ListenerType, so the order carries the meaning: a name inserted in
// the middle would shift the names after it. 0 gives "Config" and 18 gives "AsyncHttp".
const char* const listener_names[] = {
    "Config",     "EventLocalization", "Alarm",        "Request",      "Subscription",
    "Session",    "Shutdown",          "Historize",    "Auth",         "File",
    "Command",    "Script",            "CommitConfig", "ExportConfig", "Event",
    "AsyncRequest", "AsyncEventLocalization", "Http",  "AsyncHttp",
};

// Codes in the order severity_from_code tries them, starting at Diagnostics (-1).
const char* const severity_codes[] = {"DD", "VV", "II", "WW", "EE", "CC"};

}  // namespace

String get_error_string(ErrorValue value) {
    const ErrorEntry* entry = find_error(value);
    return String(entry ? entry->name : "ERROR");
}

// 264 gives "File not found", and with WithName "File not found (TAVIK_E_FILE_NOT_FOUND)". A
// number without a row, say 300, gives "300" and "300 (TAVIK_E_ERROR)", so the number still
// reaches the reader.
std::string get_error_string_pretty(ErrorValue value, ErrorMessageDetails details) {
    const ErrorEntry* entry = find_error(value);
    std::string text = entry ? entry->text : Algorithm::to_string(static_cast<int32_t>(value));
    if (details == ErrorMessageDetails::WithName)
        text += std::string(" (TAVIK_E_") + get_error_string(value).name() + ")";
    return text;
}

// An empty path adds nothing. Otherwise 264 with the path "/a" gives "File not found [Path:
// '/a']"; the path goes in as it is, and quotes inside it are not escaped.
std::string get_error_string_with_path(ErrorValue value, const std::string& path) {
    std::string text = get_error_string_pretty(value, ErrorMessageDetails::Plain);
    if (!path.empty()) text += " [Path: '" + path + "']";
    return text;
}

// The pointer leads to a string literal: it stays valid for the whole run and must not be freed.
const char* get_type_string(ValueType type) {
    return find_type(type).lower;
}

// Reads the same row as get_type_string but the other spelling: DateTime is "DateTime" here and
// "date-time" there, so the two results cannot be compared with each other.
const char* Algorithm::value_type_to_string(ValueType type) {
    return find_type(type).display;
}

std::string listener_type_to_string(ListenerType type) {
    const auto index = static_cast<int32_t>(type);
    // Taken from the array itself, so a name appended to listener_names widens the accepted range.
    // Numbers outside it give the empty text instead of a read beyond the array.
    const auto count = static_cast<int32_t>(sizeof listener_names / sizeof listener_names[0]);
    return (index >= 0 && index < count) ? listener_names[index] : "";
}

std::string severity_to_code(Severity severity) {
    // The shift by one places Diagnostics (-1) at index 0; a severity of 1 gives index 2, "II".
    // That code is also the answer for a number outside -1..4.
    const auto index = static_cast<int32_t>(severity) + 1;
    return (index >= 0 && index < 6) ? severity_codes[index] : "II";
}

// Undoes the shift of severity_to_code: "WW" is found at i = 3 and gives severity 2. The match is
// exact and case-sensitive. An unknown or empty code gives Error, not the level behind "II" that
// severity_to_code falls back to. The code must not be null, as a std::string is built from it.
Severity severity_from_code(const char* code) {
    for (int32_t i = 0; i < 6; ++i)
        if (std::string(code) == severity_codes[i]) return static_cast<Severity>(i - 1);
    return Severity::Error;
}

// Folds the error numbers into a small set of categories in two steps: single values first, then
// whole blocks of numbers. Detail is lost on the way, so category_to_error_value cannot in general
// restore the value: 1285 becomes 11 and comes back as 1280.
uint32_t error_value_to_category(ErrorValue value) {
    switch (static_cast<int32_t>(value)) {
        case 0: return 0;
        case 1: return 19;
        case 2: return 2;
        case 3: return 3;
        case 4: return 4;
        case 259:
        case 263: return 6;
        case 264: return 7;
        case 267: return 8;
        case 269: return 9;
        case 286:
        case 288: return 16;
        case 287: return 17;
        case 296: return 18;
        // Lies inside the 1280..1535 block tested below, so it has to be caught here; otherwise it
        // would become category 11.
        case 1294: return 5;
        case 4107: return 15;
        // Shares the category of the 4608..4863 block although its number lies outside that block.
        case 4111: return 14;
        default: break;
    }
    const auto number = static_cast<int32_t>(value);
    // Each range spans 256 numbers and also takes in those that error_table does not name: 1500
    // still gives 11.
    if (number >= 1280 && number <= 1535) return 11;
    if (number >= 1536 && number <= 1791) return 12;
    if (number >= 2048 && number <= 2303) return 13;
    if (number >= 4608 && number <= 4863) return 14;
    // What is left shares category 5 with CONNECT (1294), for example SKIP (5), UNEXPECTED (258)
    // and INVALID_SESSION (4097).
    return 5;
}

// Gives one representative error for a category: 6 covers both 259 and 263 and returns SYNTAX, 16
// covers 286 and 288 and returns ENDPOINT_INVALID. The block categories 11, 12 and 13 return the
// first value of their block, so 12 gives SCHEMA (1536).
ErrorValue category_to_error_value(uint32_t category) {
    switch (category) {
        case 0: return ErrorValue::SUCCESS;
        case 2: return ErrorValue::DISCONNECTED;
        case 3: return ErrorValue::SHUTDOWN;
        case 4: return ErrorValue::RESTART;
        case 6: return ErrorValue::SYNTAX;
        case 7: return ErrorValue::FILE_NOT_FOUND;
        case 8: return ErrorValue::DATABASE;
        case 9: return ErrorValue::INVALID_PARAMETER;
        case 11: return ErrorValue::STORAGE;
        case 12: return ErrorValue::SCHEMA;
        case 13: return ErrorValue::EXTENSION;
        case 15: return ErrorValue::SESSION_TIMEOUT;
        case 16: return ErrorValue::ENDPOINT_INVALID;
        case 17: return ErrorValue::ENDPOINT_BUSY;
        case 18: return ErrorValue::SERVER_ALREADY_RUNNING;
        case 19: return ErrorValue::FINISHED;
        // Categories 5 and 14, which error_value_to_category does produce, end here, together with
        // numbers it never returns, such as 1 and 10.
        default: return ErrorValue::UNEXPECTED;
    }
}

}  // namespace VexoSrv
