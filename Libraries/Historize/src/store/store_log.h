#pragma once
// Error messages of the store: one message key and one parameter each.

#include <string>

#include "VexoSrvExtData.h"
#include "helper/database.h"

namespace VexoChronovault {

void log_store_error(const VexoSrv::Context& context, const char* key, const std::string& parameter);
void log_store_error(const VexoSrv::Context& context, const char* key, int32_t parameter);
// "MSG_DATABASE_OPEN" for the database file at `path`, with SQLite's message
// and result code: the file, and why it cannot be used.
void log_database_open_failure(const VexoSrv::Context& context, const std::string& path,
                               const SqliteFailure& failure);
// Messages sent in a domain of their own rather than a caller's context.
void log_store_error(const char* domain, const char* key, const std::string& parameter);

} // namespace VexoChronovault
