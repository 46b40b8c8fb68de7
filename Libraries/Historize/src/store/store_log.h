#pragma once
// Error messages of the store: one message key and one parameter each.

#include <string>

#include "VexoSrvExtData.h"

namespace VexoChronovault {

void log_store_error(const VexoSrv::Context& context, const char* key, const std::string& parameter);
void log_store_error(const VexoSrv::Context& context, const char* key, int32_t parameter);
// Messages sent in a domain of their own rather than a caller's context.
void log_store_error(const char* domain, const char* key, const std::string& parameter);

} // namespace VexoChronovault
