#pragma once
// Positions inside a host value tree, walked in step with a JSON schema: where
// to read or insert along a symbol path (creating missing nodes from the
// schema's defaults on request), and the removal of one member under the
// schema's rules. They sit beside validate_symbol_name (json/symbol_name.h)
// but live in the schema library, which they need; the JSON library itself
// does not depend on schemas.
//
// Choices where the behaviour was left open or mended:
//   * A walk that stops at a missing element gives no position, also when a
//     final name is given: the final name is never looked up in a shallower
//     node than the path names.
//   * delete_value on a Vector takes only digit-only indices within the
//     vector; a Vector member of a Struct is emptied as a Vector.
//
// Thread safety: stateless; the caller's tree must not be used by another
// thread while it may be changed.
// Failures: get_insert_position reports a missing position as a null pointer
// (schema defaults may throw the exceptions of json/exceptions.h);
// delete_value reports through its result.

#include <cstdint>
#include <string>
#include <utility>

#include "VexoSrvExtTypes.h"
#include "VexoSrvExtValue.h"
#include "json/schema_base.h"

namespace VexoSrv {

// The node at `path` inside `root` (skipping the first `skip` path elements),
// then its child `final_name` unless that is empty or StopAtParent is set.
// An element "{key}" replaces the current node by the list of its keys (names
// of a Map or Struct, indices of a Vector). With a schema and CreateMissing,
// missing nodes are created and filled with the schema's defaults. The bool is
// true when a node was created on the way.
std::pair<Value*, bool> get_insert_position(const std::string& path, const std::string& final_name, Value* root,
                                            JsonSchemaConstPtr schema, PositionModeFlags flags, uint64_t skip);

// Removes the member `name` of `parent`: a Vector's element by its decimal
// index; a Map's member; a Struct's Null member unless the schema requires it
// (then it takes the type the schema gives it), a Struct's Map or Vector
// member is emptied instead. TYPE_MISMATCH for a Struct member of any other
// type and for a parent that is no container; INVALID_PARAMETER for a Vector
// index that is not all digits; ENTRY_NOT_FOUND for one beyond the end;
// INVALID_POINTER for a null parent or name.
ErrorValue delete_value(Value* parent, const char* name, const JsonSchemaConstPtr& schema);

}  // namespace VexoSrv
