#pragma once
// Ordering the elements of a vector value by an 'orderBy' specifier, and
// emptying the containers of a value tree below a depth.
//
// Specifier: parts separated by ", ", each a key path and optionally, after
// one space, a direction word ("DESC" anywhere in it, any case, is
// descending). A vector whose first element is a struct, map, event, message
// or alarm is sorted by the keys' sub-paths (follow_tavik_path), elements
// lacking a key's value coming after those that have it; any other vector by
// its elements and one part. "RAND()" as the only part shuffles. An empty
// part (as in "a, ") has the empty key path, which stands for the element
// itself, so such elements are ordered by the host's value order there.
//
// Failures: refusals are PAGING (298) with a text, the value and the
// companion list then unchanged. Thread safety: works on the caller's value
// alone; each shuffle seeds its own engine.

#include <cstdint>
#include <string>
#include <vector>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {

class Value;

// Sorts (unstably) the elements of the vector `value`. When `companion` is
// given, its first entries are permuted exactly as the elements are (not by
// a shuffle); a companion list shorter than the vector is refused.
ResultPair order_by(Value& value, const std::string& specifier, std::vector<int64_t>* companion = nullptr);
// Empties every vector, struct or map more than `depth` levels below the
// value's own entries (depth 0 empties the containers directly inside it).
// Records and atomic values are never changed. Always SUCCESS.
ResultPair limit_depth(Value& value, int32_t depth);

}  // namespace VexoSrv
