/*
 * Walks, builds, splits and rewrites symbol paths such as "a[1]::b", in which "::" sets components
 * apart and brackets hold an index. PathIterator cuts the path into components at construction,
 * then cuts a component into pieces when next() reaches it; its accessors answer for the piece it
 * stands on. PathTarget drives that walk through a Value with node(). The free functions work on
 * the text, some through the iterator and some by searching for the separators themselves.
 */
#include "helper/symbol_path.h"

#include "VexoSrvExtData.h"
#include "helper/algorithm/number.h"
#include "helper/algorithm/string.h"
#include "helper/value_navigation.h"

namespace VexoSrv {

namespace {

const char* const separator = "::";

}  // namespace

// One empty component makes the whole path invalid, and next() then yields no element at all
// instead of the part ahead of the gap.
PathIterator::PathIterator(const char* path) : components(Algorithm::split_path(path)) {
    for (const auto& component : components)
        if (component.empty()) invalid = true;
}

// Has to be called before the first element can be read. A piece of npos means that the current
// component has not been split yet. For "a[1]::b" the calls stop on "a", "1" and "b" in turn, and
// the fourth returns false.
bool PathIterator::next() {
    if (invalid) return false;
    if (first_call) {
        first_call = false;
        component = 0;
        piece = npos;
    }
    while (component < components.size()) {
        if (piece == npos || piece >= pieces.size()) {
            // This destroys the strings that the accessors hand out by reference, so a caller must
            // copy a name it wants to keep past next().
            pieces.clear();
            Algorithm::split(pieces, components[component], "[", 0);
            // A component that begins with "[" has an empty name piece; only
            // that one leading empty piece is skipped.
            piece = (!pieces.empty() && pieces[0].empty()) ? 1 : 0;
        } else {
            ++piece;
        }
        if (piece < pieces.size()) {
            std::string& text = pieces[piece];
            if (!text.empty() && text.back() == ']') text.pop_back();
            return true;
        }
        ++component;
        piece = npos;
    }
    return false;
}

bool PathIterator::valid() const {
    return !invalid;
}

bool PathIterator::on_piece() const {
    return !first_call && piece != npos && piece < pieces.size();
}

bool PathIterator::first() const {
    if (components.empty()) return true;
    if (first_call) return false;
    return component == 0 && (pieces.empty() || piece == 0);
}

bool PathIterator::last() const {
    if (first_call || components.empty()) return false;
    return component + 1 == components.size() && (piece == npos || piece + 1 >= pieces.size());
}

// Piece 0 is the component's name and later pieces are indices. For "[3]" the walk starts at piece
// 1, so its first element is already an index.
bool PathIterator::is_array() const {
    return on_piece() && piece != 0;
}

bool PathIterator::uses_array_access() const {
    return !pieces.empty();
}

// The accessors below answer the empty text, rather than reading outside the
// piece list, when asked while not standing on an element.
const std::string& PathIterator::get_name() const {
    return (on_piece() && piece == 0) ? pieces[0] : empty_name;
}

int64_t PathIterator::get_index() const {
    if (!is_array()) return 0;
    return Algorithm::parse_leading_int32(pieces[piece]);
}

const std::string& PathIterator::get_name_or_index() const {
    return on_piece() ? pieces[piece] : empty_name;
}

std::size_t PathIterator::component_count() const {
    return components.size();
}

std::size_t PathIterator::index_count() const {
    return pieces.empty() ? 0 : pieces.size() - 1;
}

// When a step finds nothing, value is null, parent is the container that was searched and name is
// the member name that failed, or empty for an index. For "a::b::c" without b, the walk ends with
// parent at a and name "b".
PathTarget::PathTarget(const std::string& path, const Value* root) : value(root) {
    PathIterator it(path.c_str());
    while (it.next()) {
        if (value == nullptr) break;
        parent = value;
        // The step's text alone decides: a name on a Vector is read as an
        // index, an index on a Map or Struct is looked up as a member name.
        value = node(parent, it.get_name_or_index());
        name = it.get_name();
    }
}

std::string path_separator() {
    return separator;
}

void append_path(std::string& path, const std::string& name, ValueType container) {
    switch (container) {
        case ValueType::Vector: path += "[" + name + "]"; break;
        case ValueType::Map:
        case ValueType::Struct:
            if (!path.empty()) path += separator;
            path += name;
            break;
        default: break;
    }
}

void append_path(std::string& path, uint64_t index) {
    path += "[" + Algorithm::to_string(index) + "]";
}

void append_path(std::string& path, int64_t index) {
    path += "[" + Algorithm::to_string(index) + "]";
}

// Without this overload a plain int would convert equally well to uint64_t and int64_t, and the
// call would be ambiguous.
void append_path(std::string& path, int index) {
    append_path(path, static_cast<int64_t>(index));
}

std::string name_from_path(const char* path) {
    std::string name(path);
    Algorithm::erase_from(name, std::string(separator));
    Algorithm::erase_from(name, '[');
    return name;
}

// "a[1]::b" gives "a", "[1]", "b" with brackets, the form join_path() can put together again, and
// "a", "1", "b" without.
std::vector<std::string> split_symbol_name_and_indices(const std::string& path, bool brackets) {
    std::vector<std::string> parts;
    PathIterator it(path.c_str());
    while (it.next()) {
        if (!it.is_array())
            parts.push_back(it.get_name());
        else if (brackets)
            parts.push_back("[" + Algorithm::to_string(it.get_index()) + "]");
        else
            parts.push_back(Algorithm::to_string(it.get_index()));
    }
    return parts;
}

std::string schema_path_to_tavik_path(const std::string& schema_path) {
    std::string path = schema_path;
    Algorithm::replace_all(path, "/additionalProperties/", "/*/");
    Algorithm::replace_all(path, "/properties/", "/");
    Algorithm::replace_all(path, "/items/", "/*/");
    Algorithm::replace_all(path, "/", separator);
    Algorithm::remove_all(path, "#::");
    return path;
}

// Uses up the iterator and writes what is still ahead of it: a fresh one gives the whole path,
// while one already standing on "a" of "a::b[2]" gives "b[2]".
std::string path_to_string(PathIterator& iterator) {
    std::string path;
    while (iterator.next()) {
        if (iterator.is_array()) {
            append_path(path, iterator.get_index());
        } else {
            if (!path.empty()) path += separator;
            path += iterator.get_name();
        }
    }
    return path;
}

std::string join_path(const std::vector<std::string>& parts) {
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && !Algorithm::starts_with(parts[i], '[')) path += separator;
        path += parts[i];
    }
    return path;
}

std::string path_without_name(const char* path) {
    std::string rest(path);
    Algorithm::replace(rest, name_from_path(path), "");
    Algorithm::remove_start(rest, separator);
    return rest;
}

void remove_name_from_path(std::string& path) {
    const auto colons = path.find(separator);
    const auto bracket = path.find('[');
    if (colons == std::string::npos && bracket == std::string::npos) {
        path.clear();
        return;
    }
    // Cuts at whichever comes first, dropping a separator but keeping a bracket: "a::b" leaves
    // "b", and "a[1]::b" leaves "[1]::b".
    std::size_t cut = bracket;
    if (colons != std::string::npos) cut = (bracket < colons + 2) ? bracket : colons + 2;
    path.erase(0, cut);
}

// Counts from 1, with indices as elements of their own: element 2 of "a[3]::b" is "3". Zero or a
// number past the end gives the empty text.
std::string path_element(const std::string& path, std::size_t n) {
    PathIterator it(path.c_str());
    for (std::size_t i = 1; it.next(); ++i)
        if (i == n) return it.get_name_or_index();
    return {};
}

// "a[2]" splits into "a" and "2". "a::b[2]" has its separator at 1 and its bracket at 4, so it
// splits at 4 into "a::b" and "[2]".
void split_last_path_element(std::string& path, std::string& last) {
    const auto p = path.rfind(separator);
    const auto q = path.rfind('[');
    if (p == std::string::npos && q == std::string::npos) {
        last = path;
        path.clear();
    } else if (p == std::string::npos) {
        last = path.substr(q + 1);
        Algorithm::remove_end(last, "]");
        path.erase(q);
    } else if (q == std::string::npos) {
        last = path.substr(p + 2);
        path.erase(p);
    } else {
        // A "[" behind the separator stays in `last` with its "]".
        last = path.substr(std::max(p + 2, q));
        path.erase(std::max(p, q));
    }
}

std::string path_to_dotted_name(std::string path) {
    Algorithm::replace_all(path, '[', '.');
    Algorithm::replace_all(path, separator, ".");
    Algorithm::remove_all(path, ']');
    Algorithm::replace_all(path, '-', '_');
    return path;
}

}  // namespace VexoSrv
