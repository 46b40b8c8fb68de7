/*
 * Builds Struct, Map and Vector values in one expression, so that a test can nest them as
 * literals.
 */
#pragma once
// Short literals of host values for tests:
//   make_struct({{"interval", Value(1000)}, {"recordingEnabled", Value(true)}})
//   make_vector({Value(1), Value(2)})

#include <initializer_list>
#include <utility>

#include "VexoSrvExtData.h"

namespace VexoTestHost {

inline VexoSrv::Value make_struct(std::initializer_list<std::pair<const char*, VexoSrv::Value>> members,
                                  VexoSrv::ValueType type = VexoSrv::ValueType::Struct) {
    VexoSrv::Value value(type);
    // An initializer_list exposes its elements as const, so they are bound by reference here and
    // cannot be moved out.
    for (const auto& member : members) value.insert(member.first, member.second);
    return value;
}

inline VexoSrv::Value make_vector(std::initializer_list<VexoSrv::Value> elements) {
    VexoSrv::Value value(VexoSrv::ValueType::Vector);
    for (const auto& element : elements) value.push_back(element);
    return value;
}

}  // namespace VexoTestHost
