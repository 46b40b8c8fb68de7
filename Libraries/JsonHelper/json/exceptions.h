#pragma once
// The exceptions of the JSON schema library. Each carries a finished message
// and the host error value it stands for; the library's outer entry points
// catch general_exception and hand both on as a ResultPair.
//
// Every constructor takes the path of the offending schema node or value first
// (empty when there is none) and builds the whole text itself; the location
// part reads " at '<path>': " (or ": " without a path).
// Failures: constructors throw nothing but allocation failures.

#include <cstdint>
#include <exception>
#include <set>
#include <string>

#include "VexoSrvExtValue.h"

class general_exception : public std::exception {
public:
    // "Schema error" + location + the error's name + " (" + details + ")".
    general_exception(const std::string& path, VexoSrv::ErrorValue error, const std::string& details);
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
    VexoSrv::ErrorValue error = VexoSrv::ErrorValue::SCHEMA;

protected:
    general_exception() = default;
};

// INVALID_TYPE: a "convert" rule that cannot be used.
class conversion_exception : public general_exception {
public:
    conversion_exception(const std::string& path, const std::string& conversion);
};

// SYNTAX: a schema that cannot be read.
class syntax_exception : public general_exception {
public:
    syntax_exception(const std::string& path, VexoSrv::ErrorValue error);
    syntax_exception(const std::string& path, const std::string& detail);
};

// UNIQUE: a repeated array element.
class unique_exception : public general_exception {
public:
    unique_exception(const std::string& path, const VexoSrv::Value& value);
};

// RANGE_MISMATCH, in the forms of the checks that raise it.
class invalid_range_exception : public general_exception {
public:
    invalid_range_exception(const std::string& path, const VexoSrv::Value& value);
    // "Expected 'true'"; the flag does not change the text.
    invalid_range_exception(const std::string& path, bool unused);
    invalid_range_exception(const std::string& path, const VexoSrv::Value& expected, const VexoSrv::Value& actual);
    invalid_range_exception(const std::string& path, uint64_t expected, uint64_t actual);
    // The failed relation read as limit, operator, value: "<value><op><limit>".
    invalid_range_exception(const std::string& path, const VexoSrv::Value& limit, const std::string& op,
                            const VexoSrv::Value& value);
};

// INVALID_PARAMETER; the value holds a type code and is shown by its type name.
class invalid_parameter_exception : public general_exception {
public:
    invalid_parameter_exception(const std::string& path, const std::string& name, const VexoSrv::Value& value);
};

// REGEX: a pattern that does not compile, or a text it does not match.
class regex_exception : public general_exception {
public:
    regex_exception(const std::string& path, const std::string& pattern);
    regex_exception(const std::string& path, const std::string& pattern, const std::string& value);
};

// FORMAT: a text that is not of its named format.
class format_exception : public general_exception {
public:
    format_exception(const std::string& path, const std::string& format, const std::string& value);
};

// STRING_LENGTH_MISMATCH: "<length><op><limit>".
class string_length_exception : public general_exception {
public:
    string_length_exception(const std::string& path, uint32_t length, const std::string& op, uint32_t limit);
};

// TYPE_MISMATCH: "Invalid type" + location + "Expected <x>, got <actual>".
class invalid_type_exception : public general_exception {
public:
    // The expected types in ascending code order, joined with " or ".
    invalid_type_exception(const std::string& path, const std::set<VexoSrv::ValueType>& expected,
                           VexoSrv::ValueType actual);
    invalid_type_exception(const std::string& path, VexoSrv::ValueType expected, VexoSrv::ValueType actual);
    invalid_type_exception(const std::string& path, const std::string& expected, VexoSrv::ValueType actual);
    // Located at path + "::" + member, also when the path is empty.
    invalid_type_exception(const std::string& path, const std::string& member, VexoSrv::ValueType expected,
                           VexoSrv::ValueType actual);

    void get_details(const std::string& path, const std::string& expected, VexoSrv::ValueType actual);
};
