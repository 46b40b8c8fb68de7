/*
 * Holds one tree of values per domain and reads, writes, removes and renames entries by paths such
 * as A::B::0. A path is split at "::" and followed part by part from the domain's root; an empty
 * path means the root itself. The public methods take the mutex, and the _unlocked ones expect it
 * to be held already, so that a rename can check, remove and set under a single lock.
 */
#include "testhost/config_store.h"

#include <algorithm>
#include <cctype>

namespace VexoTestHost {

using VexoSrv::ErrorValue;
using VexoSrv::Value;
using VexoSrv::ValueType;

// An empty path gives no parts, while empty parts inside a path are kept: "A::B" gives A and B,
// "A::" gives A and an empty string.
std::vector<std::string> split_config_path(const std::string& path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    size_t start = 0;
    for (;;) {
        size_t next = path.find("::", start);
        parts.push_back(path.substr(start, next == std::string::npos ? std::string::npos : next - start));
        if (next == std::string::npos) break;
        start = next + 2;
    }
    return parts;
}

// Matches by prefix: "A::*" matches "A::x" and also "A::x::y", but not "A", which has fewer parts.
// An empty pattern matches every path.
bool config_pattern_matches(const std::string& pattern, const std::string& path) {
    std::vector<std::string> want = split_config_path(pattern);
    std::vector<std::string> have = split_config_path(path);
    if (want.size() > have.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != "*" && want[i] != have[i]) return false;
    return true;
}

namespace {

bool is_index(const std::string& part) {
    // Eighteen digits always fit in 64 bits, so std::stoull cannot overflow on a part accepted
    // here.
    if (part.empty() || part.size() > 18) return false;
    for (char c : part)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

const Value* child(const Value& node, const std::string& part) {
    if (node.type() == ValueType::Vector) return is_index(part) ? node.at(std::stoull(part)) : nullptr;
    return node.find(part);
}

Value* child(Value& node, const std::string& part) {
    // Reuses the const lookup; the cast only gives back the write access the caller already had to
    // the node.
    return const_cast<Value*>(child(static_cast<const Value&>(node), part));
}

const Value* walk(const Value& root, const std::vector<std::string>& parts) {
    const Value* node = &root;
    for (const auto& part : parts) {
        node = child(*node, part);
        if (!node) return nullptr;
    }
    return node;
}

// The parent of the last component, created on the way when `create` is set.
Value* parent_of(Value& root, const std::vector<std::string>& parts, bool create) {
    Value* node = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Value* next = child(*node, parts[i]);
        if (!next) {
            // Only the first missing part can fail this test, since each later parent is a Struct
            // made here. A refused path therefore leaves no half-built parents behind.
            if (!create || (node->type() != ValueType::Struct && node->type() != ValueType::Map &&
                            node->type() != ValueType::Null))
                return nullptr;
            next = &node->insert(parts[i], Value(ValueType::Struct));
        }
        node = next;
    }
    return node;
}

}  // namespace

Value ConfigStore::get(const std::string& domain, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = domains.find(domain);
    if (it == domains.end()) return Value();
    const Value* found = walk(it->second, split_config_path(path));
    // Returns a copy, as a pointer into the tree would outlive the lock. A missing entry gives a
    // default Value; exists() tells it apart from a stored one.
    return found ? *found : Value();
}

bool ConfigStore::exists(const std::string& domain, const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = domains.find(domain);
    return it != domains.end() && walk(it->second, split_config_path(path)) != nullptr;
}

bool ConfigStore::set(const std::string& domain, const std::string& path, const Value& value) {
    std::lock_guard<std::mutex> lock(mutex);
    return set_unlocked(domain, path, value);
}

bool ConfigStore::remove(const std::string& domain, const std::string& path, Value* removed) {
    std::lock_guard<std::mutex> lock(mutex);
    return remove_unlocked(domain, path, removed);
}

bool ConfigStore::rename(const std::string& domain, const std::string& old_path,
                         const std::string& new_path) {
    std::lock_guard<std::mutex> lock(mutex);
    // The mutex stays held from this check to the final set, so no other thread can take the new
    // name in between. The mutex is not recursive, hence the _unlocked calls.
    if (rename_refusal_unlocked(domain, old_path, new_path) != ErrorValue::SUCCESS) return false;
    Value moved;
    return remove_unlocked(domain, old_path, &moved) && set_unlocked(domain, new_path, moved);
}

ErrorValue ConfigStore::rename_refusal(const std::string& domain, const std::string& old_path,
                                       const std::string& new_path) const {
    std::lock_guard<std::mutex> lock(mutex);
    return rename_refusal_unlocked(domain, old_path, new_path);
}

// Checked whole before anything moves: the old entry must not be taken out
// when the new one then cannot be put in.
ErrorValue ConfigStore::rename_refusal_unlocked(const std::string& domain, const std::string& old_path,
                                                const std::string& new_path) const {
    const std::vector<std::string> old_parts = split_config_path(old_path);
    const std::vector<std::string> new_parts = split_config_path(new_path);
    auto it = domains.find(domain);
    // An empty old path is refused too: a whole domain cannot be renamed.
    if (it == domains.end() || old_parts.empty() || !walk(it->second, old_parts)) return ErrorValue::ENTRY_NOT_FOUND;
    // The new name must be free, which also refuses renaming an entry to itself.
    if (new_parts.empty() || walk(it->second, new_parts)) return ErrorValue::INVALID_PATH;
    // An entry cannot move below itself: going from A::B to A::B::C would take out the very parent
    // that the new name needs. The size test comes first so that std::equal has enough parts to
    // compare.
    if (new_parts.size() > old_parts.size() && std::equal(old_parts.begin(), old_parts.end(), new_parts.begin()))
        return ErrorValue::INVALID_PATH;
    // set() creates the missing parents as Structs, so only the deepest one
    // that exists must be able to take a member.
    const Value* deepest = &it->second;
    // Stops at the first missing parent. For X::Y::Z with only X present, X is the node whose type
    // decides.
    for (size_t i = 0; i + 1 < new_parts.size(); ++i) {
        const Value* next = child(*deepest, new_parts[i]);
        if (!next) break;
        deepest = next;
    }
    const ValueType type = deepest->type();
    return type == ValueType::Struct || type == ValueType::Map || type == ValueType::Null ? ErrorValue::SUCCESS
                                                                                           : ErrorValue::INVALID_PATH;
}

bool ConfigStore::set_unlocked(const std::string& domain, const std::string& path, const Value& value) {
    std::vector<std::string> parts = split_config_path(path);
    // Creates the domain when it is not there yet, so a first write needs no setup.
    Value& root = domains[domain];
    if (parts.empty()) {
        root = value;
        return true;
    }
    if (root.type() == ValueType::Null) root.set_type(ValueType::Struct);
    Value* parent = parent_of(root, parts, true);
    if (!parent) return false;
    // An existing entry is overwritten whatever its parent is, so a Vector element can be replaced
    // by its index. A new index is refused further down, because only a Struct or Map takes new
    // members.
    if (Value* existing = child(*parent, parts.back())) {
        *existing = value;
        return true;
    }
    if (parent->type() == ValueType::Null) parent->set_type(ValueType::Struct);
    if (parent->type() != ValueType::Struct && parent->type() != ValueType::Map) return false;
    parent->insert(parts.back(), value);
    return true;
}

bool ConfigStore::remove_unlocked(const std::string& domain, const std::string& path, Value* removed) {
    std::vector<std::string> parts = split_config_path(path);
    auto it = domains.find(domain);
    if (it == domains.end()) return false;
    if (parts.empty()) {
        // The value is moved out before the erase destroys it.
        if (removed) *removed = std::move(it->second);
        domains.erase(it);
        return true;
    }
    Value* parent = parent_of(it->second, parts, false);
    Value* target = parent ? child(*parent, parts.back()) : nullptr;
    if (!target) return false;
    // Copied before the removal, since target points into the parent.
    if (removed) *removed = *target;
    // child() has found this part in a Vector, so it is known to be a valid index and std::stoull
    // cannot throw.
    if (parent->type() == ValueType::Vector) return parent->remove(std::stoull(parts.back()));
    return parent->remove(parts.back());
}

}  // namespace VexoTestHost
