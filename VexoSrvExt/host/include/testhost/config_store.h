#pragma once
// The host's configuration: one Struct per domain, read and written by "::"
// paths of member names ("" is the whole domain; a numeric component also
// selects a vector element). Values are copied in and out.
// Thread safety: every member may be called from any thread.
// Failures: reads of missing paths give Null; writes and removals report false.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"

namespace VexoTestHost {

// "a::b::c" -> {"a", "b", "c"}; "" -> {}.
std::vector<std::string> split_config_path(const std::string& path);

// A listener's "paths" pattern matches a path when every pattern component
// equals the path's component at the same place or is "*", and the path has at
// least as many components (changes below a matched entry are included).
// The empty pattern matches every path.
bool config_pattern_matches(const std::string& pattern, const std::string& path);

class ConfigStore {
public:
    // A copy of the value at `path`; Null when nothing stands there.
    VexoSrv::Value get(const std::string& domain, const std::string& path) const;
    bool exists(const std::string& domain, const std::string& path) const;
    // Stores a copy, creating Structs for missing parents; "" replaces the domain.
    // False when a parent on the way is neither Null nor a container.
    bool set(const std::string& domain, const std::string& path, const VexoSrv::Value& value);
    // Removes the entry and gives it back through `removed`; false when absent.
    bool remove(const std::string& domain, const std::string& path, VexoSrv::Value* removed = nullptr);
    // Moves the entry at `old_path` to `new_path`; false when rename_refusal
    // names a reason.
    bool rename(const std::string& domain, const std::string& old_path, const std::string& new_path);
    // Why that rename cannot be carried out: ENTRY_NOT_FOUND when the old
    // entry is missing; INVALID_PATH when the new path is empty, names an
    // entry that exists, lies inside the old entry, or has no place for a
    // member (below a scalar or a vector); SUCCESS when it can.
    VexoSrv::ErrorValue rename_refusal(const std::string& domain, const std::string& old_path,
                                       const std::string& new_path) const;

private:
    VexoSrv::ErrorValue rename_refusal_unlocked(const std::string& domain, const std::string& old_path,
                                                const std::string& new_path) const;
    bool set_unlocked(const std::string& domain, const std::string& path, const VexoSrv::Value& value);
    bool remove_unlocked(const std::string& domain, const std::string& path, VexoSrv::Value* removed);

    mutable std::mutex mutex;
    std::map<std::string, VexoSrv::Value> domains;
};

}  // namespace VexoTestHost
