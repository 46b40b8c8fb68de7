#include "testhost/config_store.h"

#include <cctype>

namespace VexoTestHost {

using VexoSrv::Value;
using VexoSrv::ValueType;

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
    auto it = domains.find(domain);
    if (it == domains.end() || split_config_path(old_path).empty() ||
        split_config_path(new_path).empty())
        return false;
    if (!walk(it->second, split_config_path(old_path)) || walk(it->second, split_config_path(new_path)))
        return false;
    Value moved;
    return remove_unlocked(domain, old_path, &moved) && set_unlocked(domain, new_path, moved);
}

bool ConfigStore::set_unlocked(const std::string& domain, const std::string& path, const Value& value) {
    std::vector<std::string> parts = split_config_path(path);
    Value& root = domains[domain];
    if (parts.empty()) {
        root = value;
        return true;
    }
    if (root.type() == ValueType::Null) root.set_type(ValueType::Struct);
    Value* parent = parent_of(root, parts, true);
    if (!parent) return false;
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
        if (removed) *removed = std::move(it->second);
        domains.erase(it);
        return true;
    }
    Value* parent = parent_of(it->second, parts, false);
    Value* target = parent ? child(*parent, parts.back()) : nullptr;
    if (!target) return false;
    if (removed) *removed = *target;
    if (parent->type() == ValueType::Vector) return parent->remove(std::stoull(parts.back()));
    return parent->remove(parts.back());
}

}  // namespace VexoTestHost
