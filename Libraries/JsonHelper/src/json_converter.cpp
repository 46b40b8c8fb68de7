/*
 * Builds the element paths and results that report conversion errors, and writes JSON values as
 * compact text.
 */
#include "converters/json_converter.h"

#include <rapidjson/writer.h>

namespace VexoSrv {
namespace converters {

std::string concat_path(const std::string& path, const char* name)
{
    // An empty path stays empty, so nothing is built when no path is tracked; otherwise "a" and
    // "b" give "a.b".
    if (path.empty() || name == nullptr)
        return path;
    return path + "." + name;
}

std::string concat_path(const std::string& path, int32_t index)
{
    if (path.empty())
        return path;
    return path + "[" + std::to_string(index) + "]";
}

ResultPair process_error(ErrorValue code, const std::string& path, const char* name)
{
    // Without a path the name alone locates the error, and without either only the code remains.
    if (!path.empty())
        return ResultPair(code, concat_path(path, name));
    if (name != nullptr)
        return ResultPair(code, name);
    return ResultPair(code);
}

namespace detail {

std::string write_compact(const rapidjson::Value& json)
{
    std::vector<uint8_t> bytes;
    Wrapper stream(bytes);
    rapidjson::Writer<Wrapper, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteValidateEncodingFlag>
        writer(stream);
    // The writer stops at a string that is not valid UTF-8; the partial output is dropped and an
    // empty string signals the failure.
    if (!json.Accept(writer))
        return std::string();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace detail
}  // namespace converters
}  // namespace VexoSrv
