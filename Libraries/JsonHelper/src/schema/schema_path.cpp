// Schema paths: the node that describes the part of a value a symbol path
// designates, and the JSON pointers of references read as such paths.
//
// Choice where the behaviour was left open: a reference into its own
// document is accepted when the node found carries the pointer as its full
// dependency name, and also when the pointer's "properties" and "items"
// steps lead to a node (a single items schema is the node of "items").
// Children take their parent's path, not its name, so the names of nested nodes and of nodes in a document with a
// source never equal the pointer, and such references would not resolve.
// The steps of a pointer are decoded as RFC 6901 writes them in a URI
// fragment; a step into another keyword or a bad escape names no node.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "helper/algorithm/string.h"
#include "helper/http_helper.h"
#include "helper/symbol_path.h"
#include "json/exceptions.h"
#include "json/schema_array.h"
#include "json/schema_object.h"
#include "json/schema_validator.h"

namespace VexoSrv {

namespace {

bool is_decimal(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Decodes one step of a pointer in a URI fragment: percent escapes first,
// then "~1" to "/" and "~0" to "~" (RFC 6901). False for a step that holds a
// bare "/" (a step into another keyword) or a "~" that escapes neither.
bool decode_pointer_step(std::string& step)
{
    const std::string text = Http::url_decode(step);
    std::string name;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '/')
            return false;
        if (text[k] != '~') {
            name += text[k];
            continue;
        }
        if (k + 1 == text.size() || (text[k + 1] != '0' && text[k + 1] != '1'))
            return false;
        name += text[++k] == '1' ? '/' : '~';
    }
    step = std::move(name);
    return true;
}

// The family of `kind` a node holds, the primary one or one beside it.
const IJsonSchemaBase* family_of(const JsonSchema& node, SchemaType kind)
{
    if (node.type_family && node.type_family->type() == kind)
        return node.type_family.get();
    for (const auto& family : node.families)
        if (family->type() == kind)
            return family.get();
    return nullptr;
}

// The node a pointer of "/properties/<name>", "/items/<k>" and "/items"
// steps names directly: listed properties, item lists and the single items
// schema, in whichever family of the node holds them; no reference, no
// additional or pattern properties.
JsonSchemaConstPtr listed_child(JsonSchemaConstPtr node, const std::string& pointer)
{
    const std::string prefix = "#/";
    if (pointer.compare(0, prefix.size(), prefix) != 0)
        return {};
    std::vector<std::string> steps = Algorithm::split(pointer.substr(prefix.size()), "/", 0);
    for (size_t k = 0; node && k < steps.size(); ++k) {
        const bool named = k + 1 < steps.size();
        if (steps[k] == "properties" && named && decode_pointer_step(steps[k + 1])) {
            const auto* family = static_cast<const JsonSchemaObject*>(family_of(*node, SchemaType::Object));
            if (!family)
                return {};
            const auto found = family->properties.find(steps[++k]);
            node = found == family->properties.end() ? nullptr : found->second;
        } else if (steps[k] == "items") {
            const auto* family = static_cast<const JsonSchemaArray*>(family_of(*node, SchemaType::Array));
            if (!family)
                return {};
            const array_items_type& items = family->items;
            if (items.schema) {
                node = items.schema;
            } else if (named && is_decimal(steps[k + 1])) {
                const size_t index = std::stoul(steps[++k]);
                node = index < items.list.size() ? items.list[index] : nullptr;
            } else {
                return {};
            }
        } else {
            return {};
        }
    }
    return node;
}

}  // namespace

JsonSchemaConstPtr JsonSchema::follow_tavik_path(const std::string& path, PositionModeFlags flags) const
{
    const JsonSchemaConstPtr self = shared_from_this();
    JsonSchemaConstPtr current = self;
    PathIterator step(path.c_str());
    while (step.next()) {
        if (has_flag(flags, PositionModeFlags::SkipSymbolName) && step.first() && !step.is_array())
            continue;
        const bool index = step.is_array();
        if (current) {
            if (index && current->type_family && current->type_family->type() == SchemaType::Object)
                return {};
            SchemaRecursionCheck check;
            current = index ? current->node(step.get_index(), nullptr, check)
                            : current->node(step.get_name(), nullptr, check);
        }
        if (!current && !id.empty() && id == (index ? std::to_string(step.get_index()) : step.get_name()))
            return self;
    }
    return current;
}

JsonSchemaConstPtr JsonSchema::follow_schema_path(const std::string& pointer, PositionModeFlags flags) const
{
    std::string path = pointer;
    Algorithm::replace_all(path, "/properties/", path_separator());
    Algorithm::replace_all(path, "/items/", path_separator());
    Algorithm::remove_all(path, "#" + path_separator());
    if (path.find('#') != std::string::npos)
        throw general_exception(pointer, ErrorValue::INVALID_PATH, "");
    // The steps are still escaped; decoding them only now keeps an escaped
    // "/" inside its name.
    std::vector<std::string> steps = Algorithm::split(path, path_separator(), 0);
    for (std::string& step : steps)
        if (!decode_pointer_step(step))
            return {};
    return follow_tavik_path(Algorithm::join(steps, path_separator()), flags);
}

JsonSchemaConstPtr JsonSchema::find_by_pointer(const std::string& pointer) const
{
    if (JsonSchemaConstPtr child = listed_child(shared_from_this(), pointer))
        return child;
    const JsonSchemaConstPtr found = follow_schema_path(pointer, PositionModeFlags::None);
    if (found && (found->full_dependency_name == pointer || found->full_dependency_name == "vexo:server" + pointer))
        return found;
    return {};
}

}  // namespace VexoSrv
