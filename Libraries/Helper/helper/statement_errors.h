#pragma once

// The exceptions a misused statement of the SQLite wrapper throws, apart from
// the statement itself: a caller that only catches them need not see how
// statements are bound.

#include <string>

#include "helper/database.h"

class Query;

// A misused statement. The message is the statement text, "; ", the reason
// (SQLite's message of the connection unless given) and, for a non-zero code,
// "; Error code: " and the code.
class InvalidArgumentException : public DatabaseException {
public:
    InvalidArgumentException(Database& db, const Query& query);
    InvalidArgumentException(Database& db, const Query& query, int code);
    InvalidArgumentException(const Query& query, const std::string& reason, int code);

    const char* what() const noexcept override;
    int code() const noexcept;

private:
    std::string message;
    int error_code = 0;
};

// A row-returning text given to Query::Exec; the message is the text.
class InvalidQueryException : public DatabaseException {
public:
    explicit InvalidQueryException(const Query& query);

    const char* what() const noexcept override;

private:
    std::string message;
};
