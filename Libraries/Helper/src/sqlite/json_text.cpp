#include "json_text.h"

namespace sqlite_json {

bool is_json_type(VexoSrv::ValueType type)
{
    switch (type) {
    case VexoSrv::ValueType::Vector:
    case VexoSrv::ValueType::Map:
    case VexoSrv::ValueType::Struct:
    case VexoSrv::ValueType::Event:
    case VexoSrv::ValueType::Message:
    case VexoSrv::ValueType::Alarm:
        return true;
    default:
        return false;
    }
}

std::optional<std::string> to_text(const VexoSrv::Value&) { return std::nullopt; }

std::optional<VexoSrv::Value> from_text(const std::string&, VexoSrv::ValueType) { return std::nullopt; }

} // namespace sqlite_json
