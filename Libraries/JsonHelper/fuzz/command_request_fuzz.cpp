// Fuzz target: a client's request read by the command converter, the response
// written for it and read back as a request.
//
// The first byte chooses the reading (bit 0: the symbol is resolved, bit 1:
// the error members are required, bit 2: the write value hashes only with
// "ForceSingleWrite", bit 3: no resolver is attached); the rest is the JSON
// text. Invariants, checked on every input that parses:
//   * reading never crashes and reports every failure as a result, never by
//     an exception;
//   * reading is deterministic: a second read gives the same result, hash and
//     response;
//   * the response of a request that was read reads back as a request (its
//     error members optional) with the same result, the same named options
//     (the response names them; the session's are added again) and the same
//     paging as its storage form reads back (a 64-bit integer there is
//     base64 text and reads back as a string, a text is cut at a NUL byte;
//     "limit" and "offset" are both set once either is);
//   * the response of that equals the first, the error object aside (its
//     reason gathers the domain): one round is a fixed point. Numbers are
//     compared to a few units in the last place, as the parser reads them;
//     the two reads hash alike when the responses are equal as texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "converters/command_json_converter.h"
#include "converters/value_json_converter.h"
#include "json/json_helper.h"
#include "value_match.h"

namespace {

using VexoSrv::Command;
using VexoSrv::JsonConverterSettings;
using VexoSrv::ResultPair;
using VexoSrv::converters::JsonConverter;
namespace bits = VexoSrv::JsonSettings;

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

// Knows one mapped symbol of another extension and one the server serves;
// every session adds the option "Poll".
class FixedResolver : public VexoSrv::ICommandResolver {
public:
    std::optional<VexoSrv::MappedSymbolParameters> find_mapped_symbol(const char* name) override
    {
        const std::string base(name);
        if (base == "Mapped")
            return VexoSrv::MappedSymbolParameters(VexoSrv::Access::ReadWrite, "Ext::Mapped", "Ext", "");
        if (base == "Config")
            return VexoSrv::MappedSymbolParameters(VexoSrv::Access::Read, "Config", "VexoSrv", "");
        return std::nullopt;
    }
    VexoSrv::String extension_error_string(const char* domain, uint32_t code) override
    {
        return VexoSrv::String(std::string(domain) + " " + std::to_string(code));
    }
    VexoSrv::CommandOption session_options(const VexoSrv::Session&) override { return VexoSrv::CommandOption::Poll; }
};

// Every command option that has a name.
constexpr uint32_t named_options = 0x1F7FFF;

struct Read {
    ResultPair result;
    uint32_t hash = 0;
    std::string domain;
    Command command;
};

Read read(const JsonConverter<Command>& converter, const rapidjson::Value& json, JsonConverterSettings settings)
{
    Read r;
    try {
        r.result = converter.from_json(json, r.command, settings, r.hash, r.domain, std::string());
    } catch (...) {
        check(false);
    }
    return r;
}

// The response to a command, the error object left out when `with_error` is
// false.
std::string response(const JsonConverter<Command>& converter, const Command& command, bool with_error)
{
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    converter.to_json(command, document, document.GetAllocator(), bits::RequestForm);
    if (!with_error)
        document.RemoveMember("error");
    return VexoSrv::document_to_string(document);
}

// Equal JSON, except that doubles may differ by a few units in the last place.
bool json_match(const rapidjson::Value& a, const rapidjson::Value& b)
{
    if (a.IsDouble() && b.IsDouble())
        return json_test::doubles_match(a.GetDouble(), b.GetDouble());
    if (a.GetType() != b.GetType())
        return false;
    if (a.IsArray()) {
        if (a.Size() != b.Size())
            return false;
        for (rapidjson::SizeType i = 0; i < a.Size(); ++i)
            if (!json_match(a[i], b[i]))
                return false;
        return true;
    }
    if (a.IsObject()) {
        if (a.MemberCount() != b.MemberCount())
            return false;
        for (auto x = a.MemberBegin(), y = b.MemberBegin(); x != a.MemberEnd(); ++x, ++y)
            if (x->name != y->name || !json_match(x->value, y->value))
                return false;
        return true;
    }
    return a == b;
}

// The storage form of a value, the form in which the response writes paging
// values.
void store(const VexoSrv::Value& value, VexoSrv::JsonDocument& target)
{
    VexoSrv::converters::JsonConverterBase<VexoSrv::Value>::get().to_json(value, target, target.GetAllocator(),
                                                                           bits::Storage);
}

// `read` holds what reading the storage form of `written` gave back: the same
// as reading it here does. A 64-bit integer's storage form is base64 text and
// reads back as a string; a text reads back up to its first NUL byte.
bool stored_alike(const VexoSrv::Value& written, const VexoSrv::Value& read)
{
    VexoSrv::JsonDocument x(nullptr, VexoSrv::json_parse_stack_capacity);
    store(written, x);
    VexoSrv::Value expected;
    uint32_t dropped = 0;
    VexoSrv::converters::JsonConverterBase<VexoSrv::Value>::get().from_json(x, expected, bits::Storage, dropped,
                                                                            std::string());
    VexoSrv::JsonDocument y(nullptr, VexoSrv::json_parse_stack_capacity);
    VexoSrv::JsonDocument z(nullptr, VexoSrv::json_parse_stack_capacity);
    store(expected, y);
    store(read, z);
    return json_match(y, z);
}

bool same_paging(const Command& first, const Command& second)
{
    const VexoSrv::Value& a = first.paging();
    const VexoSrv::Value& b = second.paging();
    for (const char* name : {"orderBy", "filter", "filterMap", "maxSubSymbolDepth"})
        if (!stored_alike(a[name], b[name]))
            return false;
    if (!a["limit"].isset() && !a["offset"].isset())
        return !b["limit"].isset() && !b["offset"].isset();
    return b["limit"].get_int32() == a["limit"].get_int32() && b["offset"].get_int32() == a["offset"].get_int32();
}

// Whether a paging member of another type is written as text in the storage
// form (a 64-bit integer as base64, a time as its ISO 8601 text): read back,
// such a text is taken as a filter text of another meaning, so the response
// need not read back as a request.
bool paging_stored_as_foreign_text(const Command& command)
{
    const VexoSrv::Value& paging = command.paging();
    for (const char* name : {"orderBy", "filter", "filterMap", "maxSubSymbolDepth"}) {
        const VexoSrv::Value& member = paging[name];
        if (!member.isset() || member.type() == VexoSrv::ValueType::String)
            continue;
        VexoSrv::JsonDocument stored(nullptr, VexoSrv::json_parse_stack_capacity);
        store(member, stored);
        if (stored.IsString())
            return true;
    }
    return false;
}

bool texts_match(const std::string& a, const std::string& b)
{
    VexoSrv::JsonDocument x(nullptr, VexoSrv::json_parse_stack_capacity);
    VexoSrv::JsonDocument y(nullptr, VexoSrv::json_parse_stack_capacity);
    std::string a_text = a;
    std::string b_text = b;
    check(VexoSrv::parse_json(x, a_text) && VexoSrv::parse_json(y, b_text));
    return json_match(x, y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    if (!VexoSrv::parse_json(document, text))
        return 0;

    const uint8_t choice = data[0];
    JsonConverterSettings settings = bits::RequestForm;
    if (choice & 1)
        settings |= bits::ResolveSymbol;
    if (choice & 2)
        settings |= bits::RequiredMembers;
    if (choice & 4)
        settings |= bits::UniqueWriteHash;
    FixedResolver resolver;
    JsonConverter<Command> converter = JsonConverter<Command>::get();
    if (!(choice & 8))
        converter.set_resolver(&resolver);

    const Read first = read(converter, document, settings);
    const Read again = read(converter, document, settings);
    check(again.result == first.result && again.hash == first.hash && again.domain == first.domain);
    const std::string answer = response(converter, first.command, true);
    check(response(converter, again.command, true) == answer);
    if (!first.result.success())
        return 0;

    // The response read back as a request; its error members are optional.
    const JsonConverterSettings back_settings = settings & ~bits::RequiredMembers;
    std::string answer_text = answer;
    VexoSrv::JsonDocument answer_document(nullptr, VexoSrv::json_parse_stack_capacity);
    check(VexoSrv::parse_json(answer_document, answer_text));
    const Read second = read(converter, answer_document, back_settings);
    if (!second.result.success() && paging_stored_as_foreign_text(first.command))
        return 0;
    check(second.result.success());
    check(second.command.result() == first.command.result());
    // Reading back adds the session's options again.
    const uint32_t session_options =
        converter.resolver() != nullptr ? static_cast<uint32_t>(VexoSrv::CommandOption::Poll) : 0;
    check(static_cast<uint32_t>(second.command.options()) ==
          ((static_cast<uint32_t>(first.command.options()) & named_options) | session_options));
    check(same_paging(first.command, second.command));

    const std::string second_answer = response(converter, second.command, true);
    VexoSrv::JsonDocument second_document(nullptr, VexoSrv::json_parse_stack_capacity);
    std::string second_text = second_answer;
    check(VexoSrv::parse_json(second_document, second_text));
    const Read third = read(converter, second_document, back_settings);
    check(third.result.success());

    const std::string round_one = response(converter, second.command, false);
    const std::string round_two = response(converter, third.command, false);
    check(texts_match(round_one, round_two));
    if (round_one == round_two)
        check(second.hash == third.hash);
    return 0;
}
