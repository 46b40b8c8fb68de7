#pragma once
// Symbol paths: the symbol name, then struct or map members joined by "::",
// with vector elements as decimal indices in square brackets, as in
// Motor::axes[2]::speed.
// Failures: none; a malformed path (an empty component) gives empty or
// partial results. Thread safety: stateless; a PathIterator belongs to one
// thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VexoSrv {
class Value;
enum class ValueType : uint32_t;

// Walks a path element by element: each component (split at "::") yields its
// name piece and then one element per "[index]".
class PathIterator {
public:
    explicit PathIterator(const char* path);

    bool next();
    bool valid() const;
    bool first() const;
    bool last() const;
    bool is_array() const;
    bool uses_array_access() const;
    // The name piece stood on; empty on an index piece.
    const std::string& get_name() const;
    // The index piece read like strtol in base 10, saturated to 32 bits; 0 on a name.
    int64_t get_index() const;
    // The name, or the index text without brackets.
    const std::string& get_name_or_index() const;
    std::size_t component_count() const;
    std::size_t index_count() const;

private:
    bool first_call = true;
    bool invalid = false;
    std::string empty_name;
    std::vector<std::string> components;
    std::size_t component = 0;  // meaningful once first_call is false
    std::vector<std::string> pieces;
    std::size_t piece = npos;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    bool on_piece() const;
};

// Where a path leads inside a value tree. The pointers borrow from the tree
// given to the constructor and are valid while it is unchanged.
struct PathTarget {
    PathTarget(const std::string& path, const Value* root);

    std::string name;
    const Value* value = nullptr;
    const Value* parent = nullptr;
};

std::string path_separator();
// Appends "[name]" for a Vector container, "::name" (bare when the path is
// empty) for a Map or Struct, and nothing for any other type.
void append_path(std::string& path, const std::string& name, ValueType container);
void append_path(std::string& path, uint64_t index);
void append_path(std::string& path, int64_t index);
// A plain int literal would be ambiguous between the two index forms.
void append_path(std::string& path, int index);
// The symbol name: the text before the first "::", cut at the first "[".
std::string name_from_path(const char* path);
// Names and indices in order; indices re-printed from their number, in
// brackets when `brackets` is true. An invalid path gives an empty list.
std::vector<std::string> split_symbol_name_and_indices(const std::string& path, bool brackets);
std::string schema_path_to_tavik_path(const std::string& schema_path);
// The rest of the path from the iterator's position, in normal form.
std::string path_to_string(PathIterator& iterator);
// Inverse of split_symbol_name_and_indices with brackets.
std::string join_path(const std::vector<std::string>& parts);
std::string path_without_name(const char* path);
void remove_name_from_path(std::string& path);
// Text of the n-th element, counting from 1; empty when there is none.
std::string path_element(const std::string& path, std::size_t n);
void split_last_path_element(std::string& path, std::string& last);
std::string path_to_dotted_name(std::string path);

}  // namespace VexoSrv
