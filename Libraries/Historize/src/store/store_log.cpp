/*
 * Sends the store's error messages to the server log, each with a message key and its parameters.
 * The overloads taking a context share one helper, while the one taking a domain name needs no
 * context.
 */
#include "store_log.h"

#include "helper/log.h"

namespace VexoChronovault {

namespace {

template <typename T>
void send(const VexoSrv::Context& context, const char* key, const T& parameter)
{
    // The caller's context is const, so the log gets the address of a local copy, which outlives
    // the temporary Log object.
    VexoSrv::Context copy(context);
    VexoSrv::Log(VexoSrv::Severity::Error, key, &copy) << parameter;
}

} // namespace

void log_store_error(const VexoSrv::Context& context, const char* key, const std::string& parameter)
{
    send(context, key, parameter);
}

void log_store_error(const VexoSrv::Context& context, const char* key, int32_t parameter)
{
    send(context, key, parameter);
}

void log_database_open_failure(const VexoSrv::Context& context, const std::string& path,
                               const SqliteFailure& failure)
{
    VexoSrv::Context copy(context);
    VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DATABASE_OPEN", &copy) << path << failure.message << failure.code;
}

void log_store_error(const char* domain, const char* key, const std::string& parameter)
{
    VexoSrv::Log(VexoSrv::Severity::Error, key, domain) << parameter;
}

} // namespace VexoChronovault
