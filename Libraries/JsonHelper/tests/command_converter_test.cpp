// The command converter: the plain form, the request form read from clients,
// the response form written back, the error object and the request hash.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "converters/command_json_converter.h"
#include "converters/value_json_converter.h"
#include "helper/error_names.h"
#include "json/filter.h"
#include "test_json.h"

namespace {

using VexoSrv::Command;
using VexoSrv::CommandOption;
using VexoSrv::ErrorValue;
using VexoSrv::InternalCommandOption;
using VexoSrv::JsonConverterSettings;
using VexoSrv::ResultPair;
using VexoSrv::Timestamp;
using VexoSrv::Value;
using VexoSrv::converters::JsonConverter;
using json_test::Parsed;
using json_test::written;

namespace Settings = VexoSrv::JsonSettings;
// Tests pass this value as it is or with further bits added, as in request |
// Settings::ResolveSymbol. Settings without it, such as 0 or 0x220, select the plain form.
constexpr JsonConverterSettings request = Settings::RequestForm;

// Hands out the shared instance by const reference, so a test cannot attach a resolver to it by
// accident; with_resolver() works on a copy instead.
const JsonConverter<Command>& process_converter() { return JsonConverter<Command>::get(); }

// Answers from fixed tables and records what it was asked.
class FakeResolver : public VexoSrv::ICommandResolver {
public:
    // An empty result tells the converter that the symbol is unknown; it does not make the read
    // fail, as the "Nobody" case of the resolver test shows.
    std::optional<VexoSrv::MappedSymbolParameters> find_mapped_symbol(const char* name) override
    {
        // Recorded before the search, so that a name missing from the table is seen as well. The
        // "Nobody" case depends on this.
        looked_up.emplace_back(name);
        const auto found = symbols.find(name);
        if (found == symbols.end())
            return std::nullopt;
        return found->second;
    }
    // Puts both arguments into the text, so an expected message such as "Ext says 5" proves that
    // the converter passed on the right domain and the right code.
    VexoSrv::String extension_error_string(const char* domain, uint32_t code) override
    {
        return VexoSrv::String(std::string(domain) + " says " + std::to_string(code));
    }
    CommandOption session_options(const VexoSrv::Session& session) override
    {
        // A session without an id returns null here, and a std::string must not be built from
        // null, so such a session is recorded as an empty string.
        sessions.emplace_back(session.id() ? session.id() : "");
        return added_options;
    }

    // The key is the first part of a symbol, without members or indexes: both "Area::sub[2]" and
    // "Area[0]::x" are looked up as "Area".
    std::map<std::string, VexoSrv::MappedSymbolParameters> symbols;
    // With the default of None, attaching this resolver leaves the options of a command as they
    // were; the session test sets Offline to see a difference.
    CommandOption added_options = CommandOption::None;
    // Grows with each lookup. A test that runs several cases against one resolver has to clear it
    // before each case.
    std::vector<std::string> looked_up;
    std::vector<std::string> sessions;
};

// A copy of the process-wide converter with `resolver` attached.
JsonConverter<Command> with_resolver(FakeResolver& resolver)
{
    // The converter keeps the address of the resolver and does not own it, so the resolver must
    // outlive the returned converter. Tests declare the resolver first, which makes it the last of
    // the two to be destroyed.
    JsonConverter<Command> converter = process_converter();
    converter.set_resolver(&resolver);
    VexoSrv::Session session;
    session.set_id("client-7");
    converter.set_session(session);
    return converter;
}

// Converts into a fresh document and turns that into text. Tests compare the text exactly, so the
// order in which the converter writes its members is part of what they check.
std::string text_of(const Command& command, JsonConverterSettings settings,
                    const JsonConverter<Command>& converter = process_converter())
{
    // No allocator is handed in, so the document creates its own. The converter must allocate from
    // that one, because the values have to live as long as the document that holds them.
    VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
    converter.to_json(command, document, document.GetAllocator(), settings);
    return VexoSrv::document_to_string(document);
}

// The compact text of one member of what the converter writes; "" when absent.
std::string member_of(const Command& command, JsonConverterSettings settings, const char* name,
                      const JsonConverter<Command>& converter = process_converter())
{
    // The output is parsed again rather than inspected in place, so a test sees the member as a
    // receiver of the text would.
    Parsed parsed(text_of(command, settings, converter));
    // A member holding an empty string comes back as two quote characters, so a result of "" can
    // only mean that the member is absent.
    const auto member = parsed.document.FindMember(name);
    return member == parsed.document.MemberEnd() ? std::string()
                                                 : VexoSrv::converters::detail::write_compact(member->value);
}

// Collects what from_json() gives back: its return value and the two arguments it updates in
// place. The hash has to start at a known number, since from_json() combines into it instead of
// setting it.
struct Read {
    ResultPair result;
    uint32_t hash = 0;
    std::string domain;
};

// The domain goes in as the caller's argument and comes back in the result, possibly replaced. The
// path passed to from_json() is empty, so error texts have no prefix here: "error" rather than the
// "p.error" that tests with the path "p" expect.
Read read(const std::string& json, Command& command, JsonConverterSettings settings,
          const JsonConverter<Command>& converter = process_converter(), std::string domain = std::string())
{
    Parsed parsed(json);
    Read r;
    r.domain = std::move(domain);
    r.result = converter.from_json(parsed.document, command, settings, r.hash, r.domain, std::string());
    return r;
}

// Uses a new command and a hash starting at 0 on each call, so two results differ only through the
// text and the settings. The check is an EXPECT because the fatal ASSERT macros work only in
// functions that return void; after a failed read the hash is still returned.
uint32_t hash_of(const std::string& json, JsonConverterSettings settings = request)
{
    Command command;
    const Read r = read(json, command, settings);
    EXPECT_TRUE(r.result.success()) << json << ": " << r.result.text();
    return r.hash;
}

// Gives the flags as a plain number, so a test can compare them with CommandFlags constants joined
// with raw bits.
uint32_t flags_of(const Command& command) { return static_cast<uint32_t>(command.mapper().internal_options()); }

// A command with something in every field the plain form writes.
Command full_command(uint32_t options, uint32_t flags)
{
    Command command("Area::Symbol[1]");
    command.set_mapping("Mapped::Symbol");
    command.set_domain("Ext");
    command.set_path("sub::path");
    command.set_options(static_cast<CommandOption>(options));
    command.set_result(ErrorValue::EXTENSION);
    // Larger than 2147483647, so the value survives only if it is handled as an unsigned 32-bit
    // number all the way.
    command.set_extension_result(4000000000u);
    // Holds a two-byte UTF-8 character, quotes and a line feed, so the writer has to escape and
    // the reader has to undo it.
    command.set_result_string("r\xC3\xA9sult \"quoted\"\n");
    // The start has a fraction of 0.1234567 seconds and the end below is a whole second, which
    // covers time texts with and without a fraction.
    command.set_processing_start(Timestamp(1700000000123456700));
    command.set_processing_end(Timestamp(1700000001000000000));
    command.mapper().set_internal_options(static_cast<InternalCommandOption>(flags));
    command.mapper().set_symbol_name("Symbol");
    command.mapper().set_hash(0xDEADBEEF);
    command.paging()["limit"] = Value(10);
    command.paging()["offset"] = Value(20);
    command.paging()["orderBy"] = Value("time");
    command.set_symbol_options(Value(VexoSrv::ValueType::Struct));
    command.symbol_options()["depth"] = Value(3);
    Value read(VexoSrv::ValueType::Struct);
    read["a"] = Value(1.5);
    read["b"] = Value("text");
    command.set_read_value(read);
    Value write(VexoSrv::ValueType::Vector);
    write.get_vector().push_back(Value(true));
    // 2 to the power of 40 does not fit into 32 bits, so a reader that narrows integers would lose
    // it.
    write.get_vector().push_back(Value(int64_t(1) << 40));
    command.set_write_value(write);
    return command;
}

}  // namespace

// Bit 0x200 adds "hash" and bit 0x20 adds "readValue"; the four cases are the four combinations of
// the two. "writeValue" appears in all of them, and the hash comes before the values.
TEST(CommandConverter, PlainFormWritesHashAndReadValueOnlyWhenAsked)
{
    Command command("s");
    command.set_read_value(Value(7));
    command.set_write_value(Value(8));
    command.mapper().set_hash(42);
    // Ends without the closing brace, so each case can append its own members and then close the
    // object.
    const std::string common = R"({"name":"s","mapping":"","domain":"","options":0,"result":0,"extensionResult":0,)"
                               R"("resultString":"","customerData":"","path":"","symbolName":"","flags":0)";
    const struct {
        JsonConverterSettings settings;
        std::string text;
    } cases[] = {
        {0, common + R"(,"writeValue":8})"},
        {0x220, common + R"(,"hash":42,"readValue":7,"writeValue":8})"},
        {0x200, common + R"(,"hash":42,"writeValue":8})"},
        {0x20, common + R"(,"readValue":7,"writeValue":8})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(command, c.settings), c.text) << c.settings;
}

// Writes a command, reads the text into a new command and writes that again. Equal texts show that
// the reader dropped nothing the writer had put out.
TEST(CommandConverter, PlainFormRoundTripKeepsEveryField)
{
    // Raw is bit 0x2000, which 0x9DFDF leaves out. With Raw the reader stores "readValue" as text,
    // so the struct from full_command() would come back as a string.
    const struct {
        uint32_t options;
        uint32_t flags;
    } cases[] = {
        {0x1FF7FF, 0x9DFDF},  // every named option and every named flag but Raw
        {0x0, 0x0},
        {0x4000, 0x4000},  // durations are not written with 0x200
        {0xFFFFFFFF, 0x1},
    };
    for (const auto& c : cases) {
        const Command original = full_command(c.options, c.flags);
        const std::string text = text_of(original, 0x220);
        Parsed parsed(text);
        Command copy;
        uint32_t hash = 0;
        std::string domain;
        // Bit 0x1 on top of 0x220 turns a missing member into an error, so this read also proves
        // that the writer put out every member the strict reader asks for.
        ASSERT_EQ(process_converter().from_json(parsed.document, copy, 0x221, hash, domain, ""), ResultPair())
            << text;
        EXPECT_EQ(text_of(copy, 0x220), text);
        // The text comparison cannot notice a value that was already wrong in the first text, so
        // some fields are also compared with the original command or with the number set there.
        EXPECT_EQ(copy.options(), original.options());
        EXPECT_EQ(copy.mapper().hash(), 0xDEADBEEF);
        EXPECT_EQ(copy.processing_start(), original.processing_start());
        EXPECT_EQ(copy.write_value().get_vector()[1].get_int64(), int64_t(1) << 40);
    }
}

TEST(CommandConverter, PlainFormProcessingTimes)
{
    Command command("s");
    command.set_options(CommandOption::ProcessTimingAsTimespan);
    // 5000000000 nanoseconds are five seconds, hence "PT5S" or five seconds after the epoch. The
    // end time is left unset, so the cases also show that an unset time is not written.
    command.set_processing_start(Timestamp(5000000000));
    const struct {
        JsonConverterSettings settings;
        const char* start;
    } cases[] = {
        {0, "\"PT5S\""},
        // Stored and strict forms write points in time.
        {0x1, "\"1970-01-01T00:00:05Z\""},
        {0x2, "\"1970-01-01T00:00:05Z\""},
        {0x40, "\"1970-01-01T00:00:05Z\""},
        {0x200, "\"1970-01-01T00:00:05Z\""},
        {0x1000, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(member_of(command, c.settings, "processedStart"), c.start) << c.settings;
        EXPECT_EQ(member_of(command, c.settings, "processedEnd"), "") << c.settings;
        // The reader takes a duration text as that many nanoseconds since the epoch.
        Parsed parsed(text_of(command, c.settings));
        // Read with settings 0 whatever the text was written with. Both kinds of text have to lead
        // back to 5000000000, and with 0x1000, where nothing was written, the new command keeps 0.
        Command copy;
        uint32_t hash = 0;
        std::string domain;
        ASSERT_TRUE(process_converter().from_json(parsed.document, copy, 0, hash, domain, "p").success());
        EXPECT_EQ(copy.processing_start().nanoseconds(), *c.start ? 5000000000 : 0) << c.settings;
    }
}

// Errors carry the path handed in, "p", followed by the member, as in "p.mapping". A missing
// member is an error only with bit 0x1, so "{}" succeeds with 0 and fails with 0x1 on "p.name".
TEST(CommandConverter, PlainReaderRefusesWrongKindsAndMissingMembers)
{
    // Serves as the positive case for bit 0x1: a text written with 0x220 has all the members that
    // the strict reader requires.
    const std::string full = text_of(full_command(0x3, 0x1), 0x220);
    // The numbers sit at the edges of the type: -1 and 4294967296, which is 2 to the power of 32,
    // both fall just outside an unsigned 32-bit integer. 1.0 is refused for "result" although it
    // is whole, because it is a floating-point number. With 0x1000 the times are not read, so even
    // a wrong kind passes.
    const struct {
        std::string json;
        JsonConverterSettings settings;
        ResultPair result;
    } cases[] = {
        {"[]", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p")},
        {"{}", 0, ResultPair()},
        {"{}", 0x1, ResultPair(ErrorValue::REQUIRED_FIELD, "p.name")},
        {R"({"name":"n","mapping":1})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.mapping")},
        {R"({"extensionResult":-1})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.extensionResult")},
        {R"({"hash":4294967296})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.hash")},
        {R"({"options":["Bogus"]})", 0x2, ResultPair(ErrorValue::INVALID_PARAMETER, "p.options.Bogus")},
        {R"({"result":1.0})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.result")},
        {R"({"processedStart":"5 s"})", 0, ResultPair(ErrorValue::INVALID_PARAMETER, "p.processedStart")},
        {R"({"processedEnd":5})", 0, ResultPair(ErrorValue::TYPE_MISMATCH, "p.processedEnd")},
        {R"({"processedEnd":5})", 0x1000, ResultPair()},
        {full, 0x1, ResultPair()},
    };
    for (const auto& c : cases) {
        Parsed parsed(c.json);
        Command command;
        uint32_t hash = 0;
        std::string domain;
        EXPECT_EQ(process_converter().from_json(parsed.document, command, c.settings, hash, domain, "p"), c.result)
            << c.json;
    }
}

TEST(CommandConverter, PlainRawReadValueIsKeptAsText)
{
    // 8192 is the Raw bit, 0x2000. The new command has no flags, so Raw can only come from this
    // same document, and the reader must have applied "flags" by the time it treats "readValue".
    Parsed parsed(R"({"flags":8192,"readValue":{"a":[1,2]}})");
    Command command;
    uint32_t hash = 0;
    std::string domain;
    ASSERT_TRUE(process_converter().from_json(parsed.document, command, 0, hash, domain, "").success());
    EXPECT_EQ(command.read_value(), Value(R"({"a":[1,2]})"));
}

// An error object is written when the result or the extension result is not 0; a reason alone is
// not enough. "code" is the extension result for EXTENSION and for an extension result without an
// error, otherwise the result itself. "message" needs SendErrorMessage, and for the code of an
// extension also a resolver that can supply the text.
TEST(CommandConverter, ResponseErrorObjects)
{
    FakeResolver resolver;
    const JsonConverter<Command> resolving = with_resolver(resolver);
    // Taken from the helper, so the test does not depend on the wording. It is placed between
    // quotes without escaping, which works as long as the text has no quotes, backslashes or
    // control characters. It is expected as "reason" only when the command has no reason of its
    // own and messages are requested.
    const std::string pretty_269 = VexoSrv::get_error_string_pretty(ErrorValue::INVALID_PARAMETER,
                                                                    VexoSrv::ErrorMessageDetails::Plain);
    // "domain" is left out in one situation here: a host error on a command whose own domain is
    // "VexoSrv". The same error on a command of domain "Ext", or without a domain, names "VexoSrv"
    // so that the code is not taken for one of the extension's.
    const struct {
        const char* domain;
        ErrorValue result;
        uint32_t extension_result;
        const char* reason;
        CommandOption options;
        bool with_resolver;
        std::string error;
    } cases[] = {
        {"VexoSrv", ErrorValue::SUCCESS, 0, "ignored", CommandOption::SendErrorMessage, true, ""},
        {"VexoSrv", ErrorValue::INVALID_PARAMETER, 0, nullptr, CommandOption::SendErrorMessage, false,
         R"({"code":269,"message":"INVALID_PARAMETER","reason":")" + pretty_269 + "\"}"},
        {"Ext", ErrorValue::INVALID_PARAMETER, 0, "bad", CommandOption::SendErrorMessage, false,
         R"({"domain":"VexoSrv","code":269,"message":"INVALID_PARAMETER","reason":"bad"})"},
        {nullptr, ErrorValue::SYNTAX, 0, nullptr, CommandOption::None, false, R"({"domain":"VexoSrv","code":263})"},
        {"Ext", ErrorValue::EXTENSION, 5, "r", CommandOption::None, true, R"({"domain":"Ext","code":5,"reason":"r"})"},
        {"Ext", ErrorValue::EXTENSION, 5, "r", CommandOption::SendErrorMessage, false,
         R"({"domain":"Ext","code":5,"reason":"r"})"},
        {"Ext", ErrorValue::EXTENSION, 5, "r", CommandOption::SendErrorMessage, true,
         R"({"domain":"Ext","code":5,"message":"Ext says 5","reason":"r"})"},
        // The server's own domain names the host error even for an extension code.
        {"VexoSrv", ErrorValue::EXTENSION, 5, "r", CommandOption::SendErrorMessage, true,
         R"({"domain":"VexoSrv","code":5,"message":"EXTENSION","reason":"r"})"},
        // An extension result alone writes the error object too.
        {"Ext", ErrorValue::SUCCESS, 4000000000u, nullptr, CommandOption::None, false,
         R"({"domain":"Ext","code":4000000000})"},
    };
    for (const auto& c : cases) {
        Command command("s");
        command.set_domain(c.domain);
        command.set_result(c.result);
        command.set_extension_result(c.extension_result);
        command.set_result_string(c.reason);
        command.set_options(c.options);
        // Both choices are const objects that outlive the call, so the conditional yields a
        // reference and no converter is copied.
        EXPECT_EQ(member_of(command, request, "error", c.with_resolver ? resolving : process_converter()), c.error)
            << (c.domain ? c.domain : "(null)") << " " << static_cast<int>(c.result) << " " << c.extension_result;
    }
}

// generate_error_object() changes a document that already has content. Members of an existing
// "error" object stay and the new ones go behind them; an "error" of another kind is replaced at
// its old position, so "b" still follows it. A root that is not an object becomes one and loses
// its content.
TEST(CommandConverter, ErrorObjectExtendsAnObjectAndReplacesAnythingElse)
{
    Command command("s");
    // SYNTAX has the code 263. The command has neither a domain nor options, so the expected
    // object consists of "domain" and "code" alone.
    command.set_result(ErrorValue::SYNTAX);
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {R"({"a":1})", R"({"a":1,"error":{"domain":"VexoSrv","code":263}})"},
        {R"({"error":{"x":1},"b":2})", R"({"error":{"x":1,"domain":"VexoSrv","code":263},"b":2})"},
        {R"({"error":5,"b":2})", R"({"error":{"domain":"VexoSrv","code":263},"b":2})"},
        {R"({"error":[1,2]})", R"({"error":{"domain":"VexoSrv","code":263}})"},
        {R"({"error":"text"})", R"({"error":{"domain":"VexoSrv","code":263}})"},
        {R"({"error":null})", R"({"error":{"domain":"VexoSrv","code":263}})"},
        {"[1]", R"({"error":{"domain":"VexoSrv","code":263}})"},
    };
    for (const auto& c : cases) {
        Parsed parsed(c.before);
        process_converter().generate_error_object(command, parsed.document, parsed.document.GetAllocator());
        EXPECT_EQ(VexoSrv::document_to_string(parsed.document), c.after) << c.before;
    }
}

// The write value is held back unless the SendWriteValue option or the PreserveWriteValue flag
// asks for it. An unset read value is left out, or written as null with SendNullReadValue.
// "commandOptions" is missing when no option is set.
TEST(CommandConverter, ResponseMembersFollowOptionsAndFlags)
{
    Command command("name");
    command.set_mapping("mapping");
    command.set_write_value(Value(3));
    const uint32_t send_null = VexoSrv::CommandFlags::SendNullReadValue;
    const struct {
        JsonConverterSettings settings;
        CommandOption options;
        uint32_t flags;
        const char* text;
    } cases[] = {
        {request, CommandOption::None, 0, R"({"symbol":"name"})"},
        {request | Settings::ResolveSymbol, CommandOption::None, 0, R"({"symbol":"mapping"})"},
        {request, CommandOption::None, send_null, R"({"symbol":"name","readValue":null})"},
        {request, CommandOption::SendWriteValue, 0,
         R"({"symbol":"name","writeValue":3,"commandOptions":["SendWriteValue"]})"},
        {request, CommandOption::None, static_cast<uint32_t>(InternalCommandOption::PreserveWriteValue),
         R"({"symbol":"name","writeValue":3})"},
    };
    for (const auto& c : cases) {
        // One command serves all cases, so options and flags are both set each time; otherwise a
        // case would inherit those of the one before it.
        command.set_options(c.options);
        command.mapper().set_internal_options(static_cast<InternalCommandOption>(c.flags));
        EXPECT_EQ(text_of(command, c.settings), c.text) << c.settings << " " << c.flags;
    }

    // Processing times: durations with ProcessTimingAsTimespan, left out with 0x8000.
    command.set_options(CommandOption::ProcessTimingAsTimespan);
    // The last case left PreserveWriteValue set, so the flags are cleared before the part on
    // processing times.
    command.mapper().set_internal_options(InternalCommandOption::None);
    command.set_processing_start(Timestamp(1500000000));
    EXPECT_EQ(member_of(command, request, "processedStart"), "\"PT1.5S\"");
    EXPECT_EQ(member_of(command, request, "processedEnd"), "");
    EXPECT_EQ(member_of(command, request | Settings::NoProcessingTimes, "processedStart"), "");
    // The Hash setting wins over ProcessTimingAsTimespan, as 0x200 does in the plain form:
    // 1500000000 nanoseconds become a point in time 1.5 seconds after the epoch instead of
    // "PT1.5S".
    EXPECT_EQ(member_of(command, request | Settings::Hash, "processedStart"), "\"1970-01-01T00:00:01.5Z\"");
}

// With Raw, a string read value is taken as JSON text and put into the response as a value, not as
// a quoted string. Text that cannot be parsed leaves the member out and does not disturb the rest
// of the response.
TEST(CommandConverter, RawReadValueIsParsedWithTheDepthBound)
{
    // nested(3) gives "[[[]]]". The largest accepted case uses one level less than the bound,
    // because the surrounding response object brings the total up to exactly the bound.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 200000 levels could exhaust the stack of a recursive parser, so that case relies on the
    // bound stopping the parse early. The accepted texts are already compact, which is why the
    // output can be compared with the input unchanged.
    const struct {
        std::string text;
        bool written;
    } cases[] = {
        {R"({"a":[1,"x"]})", true},
        // The response object is one level more.
        {nested(VexoSrv::max_json_depth - 1), true},
        // Deeper than the bound: not parsed, so no read value.
        {nested(VexoSrv::max_json_depth + 1), false},
        {nested(200000), false},
        {"{", false},
        {"", false},
    };
    for (const auto& c : cases) {
        Command command("s");
        command.mapper().set_internal_options(InternalCommandOption::Raw);
        command.set_read_value(Value(c.text));
        // The message is cut to 40 characters, since the deepest text is 400000 characters long.
        EXPECT_EQ(member_of(command, request, "readValue"), c.written ? c.text : "") << c.text.substr(0, 40);
    }
    // A Raw read value that is not a string is written by the value converter.
    Command number("s");
    number.mapper().set_internal_options(InternalCommandOption::Raw);
    number.set_read_value(Value(4));
    EXPECT_EQ(member_of(number, request, "readValue"), "4");
}

// A wrong kind is treated differently from member to member: "limit" as a string is skipped,
// "limit" as a number outside the range or with a fraction fails with PAGING, and "commandOptions"
// as a string fails with TYPE_MISMATCH.
TEST(CommandConverter, RequestFailures)
{
    const std::string refused = "Unable to convert the given filter to the object format.";
    // The edges of a signed 32-bit integer are covered on both sides: 2147483648 fails while
    // 2147483647 and -2147483648 pass. 1e300 shows that a huge floating-point number is refused
    // and not converted. With bit 0x1 the "error" object becomes mandatory, as does its "reason".
    const struct {
        const char* json;
        JsonConverterSettings settings;
        ResultPair result;
    } cases[] = {
        {"[]", request, ResultPair(ErrorValue::TYPE_MISMATCH)},
        {"{}", request, ResultPair(ErrorValue::INVALID_SYMBOL)},
        {R"({"symbol":5})", request, ResultPair(ErrorValue::INVALID_SYMBOL)},
        {R"({"symbol":null})", request, ResultPair(ErrorValue::INVALID_SYMBOL)},
        {R"({"symbol":"s","filter":"a == 1 && b"})", request, ResultPair(ErrorValue::PAGING, refused)},
        // "limit" and "offset" must be signed 32-bit integers.
        {R"({"symbol":"s","limit":1.5})", request, ResultPair(ErrorValue::PAGING, "limit")},
        {R"({"symbol":"s","offset":1e300})", request, ResultPair(ErrorValue::PAGING, "offset")},
        {R"({"symbol":"s","offset":-1e300})", request, ResultPair(ErrorValue::PAGING, "offset")},
        {R"({"symbol":"s","limit":2147483648})", request, ResultPair(ErrorValue::PAGING, "limit")},
        {R"({"symbol":"s","limit":-9223372036854775808})", request, ResultPair(ErrorValue::PAGING, "limit")},
        {R"({"symbol":"s","limit":1.0})", request, ResultPair(ErrorValue::PAGING, "limit")},
        {R"({"symbol":"s","commandOptions":"Poll"})", request, ResultPair(ErrorValue::TYPE_MISMATCH)},
        {R"({"symbol":"s","disabledCommandOptions":[1]})", request, ResultPair(ErrorValue::TYPE_MISMATCH)},
        {R"({"symbol":"s","error":"failed"})", request, ResultPair(ErrorValue::PROTOCOL)},
        {R"({"symbol":"s","error":{"code":5}})", request | 0x1, ResultPair(ErrorValue::REQUIRED_FIELD, "::error.reason")},
        {R"({"symbol":"s"})", request | 0x1, ResultPair(ErrorValue::REQUIRED_FIELD, "error")},
        // Accepted: kinds that are skipped, and unknown option names.
        {R"({"symbol":"s","limit":"10","orderBy":5,"customerData":1})", request, ResultPair()},
        {R"({"symbol":"s","limit":-2147483648,"offset":2147483647})", request, ResultPair()},
        {R"({"symbol":"s","commandOptions":["Bogus"],"filter":[{"path":"a","comparator":"==","value":1}]})",
         request, ResultPair()},
    };
    for (const auto& c : cases) {
        Command command;
        EXPECT_EQ(read(c.json, command, c.settings).result, c.result) << c.json;
    }
}

// Options from the request are added to those the command already has, and the disabled ones are
// removed afterwards. Names match regardless of case.
TEST(CommandConverter, RequestFillsPagingAndOptions)
{
    // Poll is 0x4 and Offline 0x8. In the fourth case 0x1 becomes 0xD through the two enabled
    // options, and removing "poll" leaves 0x9. A number is taken as bits: 3 added to 0x4 gives
    // 0x7. A null paging marks a request that must fail: 1.5e1 equals 15 but is a floating-point
    // number.
    const struct {
        const char* json;
        uint32_t options_before;
        uint32_t options_after;
        const char* paging;
    } cases[] = {
        {R"({"symbol":"s","limit":10,"offset":5,"orderBy":"t"})", 0, 0, R"({"limit":10,"offset":5,"orderBy":"t"})"},
        {R"({"symbol":"s","limit":1.5e1})", 0, 0, nullptr},
        {R"({"symbol":"s","disabledCommandOptions":["Poll"]})", 0x5, 0x1, "{}"},
        {R"({"symbol":"s","commandOptions":["Poll","Offline"],"disabledCommandOptions":["poll"]})", 0x1, 0x9, "{}"},
        {R"({"symbol":"s","commandOptions":3})", 0x4, 0x7, "{}"},
        {R"({"symbol":"s","filterMap":{"a":1},"maxSubSymbolDepth":2})", 0, 0, R"({"filterMap":{"a":1},"maxSubSymbolDepth":2})"},
    };
    for (const auto& c : cases) {
        Command command;
        command.set_options(static_cast<CommandOption>(c.options_before));
        const Read r = read(c.json, command, request);
        if (c.paging == nullptr) {
            EXPECT_FALSE(r.result.success()) << c.json;
            continue;
        }
        ASSERT_TRUE(r.result.success()) << c.json << ": " << r.result.text();
        EXPECT_EQ(static_cast<uint32_t>(command.options()), c.options_after) << c.json;
        EXPECT_EQ(written<Value>(command.paging(), 0), c.paging) << c.json;
    }
}

// The text is parsed while the request is read, so paging holds the structured filter and not the
// string. The raw literal carries JSON escapes, and the filter parser sees the quotes around x
// without backslashes.
TEST(CommandConverter, FilterTextIsStoredInItsValueForm)
{
    Command command;
    ASSERT_TRUE(read(R"({"symbol":"s","filter":"a == 1 || b != \"x\""})", command, request).result.success());
    EXPECT_EQ(command.paging()["filter"],
              VexoSrv::Filter::from_string("a == 1 || b != \"x\"").to_value());
}

// Equal requests must give equal hashes, and the pairs below must not. "offset":1 against
// "limit":1 shows that it matters which member holds a number, not just the number.
TEST(CommandConverter, RequestHashSeparatesWhatIdentifiesARequest)
{
    EXPECT_EQ(hash_of(R"({"symbol":"s","offset":1})"), hash_of(R"({"symbol":"s","offset":1})"));
    const struct {
        const char* a;
        const char* b;
    } differing[] = {
        {R"({"symbol":"s","offset":1})", R"({"symbol":"s","offset":2})"},
        {R"({"symbol":"s","offset":1})", R"({"symbol":"s","limit":1})"},
        {R"({"symbol":"s","orderBy":"a"})", R"({"symbol":"s","orderBy":"b"})"},
        {R"({"symbol":"s","filter":"a == 1"})", R"({"symbol":"s","filter":"a == 2"})"},
        {R"({"symbol":"s","filterMap":[1]})", R"({"symbol":"s","filterMap":[2]})"},
        {R"({"symbol":"s"})", R"({"symbol":"t"})"},
        {R"({"symbol":"s"})", R"({"symbol":"s","commandOptions":["Poll"]})"},
    };
    for (const auto& c : differing)
        EXPECT_NE(hash_of(c.a), hash_of(c.b)) << c.a << " / " << c.b;
    // Not part of the hash: the customer data and the read value.
    EXPECT_EQ(hash_of(R"({"symbol":"s","customerData":"x","readValue":1})"), hash_of(R"({"symbol":"s"})"));
    // The counter is combined into, not reset.
    Command command;
    // from_json() is called directly because read() begins with a hash of 0, and here another
    // starting number is needed.
    Parsed parsed(R"({"symbol":"s"})");
    uint32_t seeded = 99;
    std::string domain;
    ASSERT_TRUE(process_converter().from_json(parsed.document, command, request, seeded, domain, "").success());
    EXPECT_NE(seeded, hash_of(R"({"symbol":"s"})"));
}

// The write value counts by default. The UniqueHash option or the UniqueWriteHash setting takes it
// out of the hash, and ForceSingleWrite brings it back in both situations.
TEST(CommandConverter, WriteValueEntersTheHashUnlessTheHashIsUnique)
{
    const struct {
        const char* options;
        JsonConverterSettings settings;
        bool differs;
    } cases[] = {
        {"[]", request, true},
        {"[\"UniqueHash\"]", request, false},
        {"[\"UniqueHash\",\"ForceSingleWrite\"]", request, true},
        {"[]", request | Settings::UniqueWriteHash, false},
        {"[\"ForceSingleWrite\"]", request | Settings::UniqueWriteHash, true},
    };
    for (const auto& c : cases) {
        // The object is left open, so the same beginning can be closed at once or continued with a
        // write value. Both texts name the same options, so a difference in the hash can come only
        // from the write value.
        const std::string base = std::string(R"({"symbol":"s","commandOptions":)") + c.options;
        const uint32_t without = hash_of(base + "}", c.settings);
        const uint32_t with = hash_of(base + R"(,"writeValue":{"x":[1,2]}})", c.settings);
        EXPECT_EQ(without != with, c.differs) << c.options << " " << c.settings;
    }
    // Different write values differ when they count.
    EXPECT_NE(hash_of(R"({"symbol":"s","writeValue":1})"), hash_of(R"({"symbol":"s","writeValue":2})"));
}

// Reading a request into a used command first has to drop what the previous one left: both values
// and their flags. Flag 0x1 stands for the unrelated flags, which must survive.
TEST(CommandConverter, RequestReadAndWriteValuesSetTheirFlags)
{
    const uint32_t send_null = VexoSrv::CommandFlags::SendNullReadValue;
    const uint32_t has_write = VexoSrv::CommandFlags::HasWriteValue;
    Command command;
    command.mapper().set_internal_options(static_cast<InternalCommandOption>(send_null | 0x1));
    command.set_read_value(Value(1));
    command.set_write_value(Value(2));
    // A set read value takes precedence over SendNullReadValue, which would otherwise write null.
    EXPECT_EQ(member_of(command, request, "readValue"), "1");

    ASSERT_TRUE(read(R"({"symbol":"s"})", command, request).result.success());
    EXPECT_EQ(flags_of(command), 0x1u);
    EXPECT_FALSE(command.read_value().isset());
    EXPECT_FALSE(command.write_value().isset());
    // If SendNullReadValue had survived the read, null would be written here instead of nothing.
    EXPECT_EQ(member_of(command, request, "readValue"), "");

    ASSERT_TRUE(read(R"({"symbol":"s","readValue":{"a":1},"writeValue":[3]})", command, request).result.success());
    EXPECT_EQ(flags_of(command), 0x1u | has_write);
    EXPECT_EQ(written<Value>(command.read_value(), 0), R"({"a":1})");
    EXPECT_EQ(written<Value>(command.write_value(), 0), "[3]");
}

// Only the part of the symbol before the first "::" or "[" is looked up, and the mapping found
// supplies the command's domain, extra options and in one case UniqueHash.
TEST(CommandConverter, SymbolIsResolvedThroughTheResolver)
{
    FakeResolver resolver;
    resolver.symbols["Area"] = VexoSrv::MappedSymbolParameters(VexoSrv::Access::ReadWrite, "Map", "Ext", "");
    // Options stored with a mapping end up in the parameter value of the command, where the end of
    // this test looks for "unit".
    resolver.symbols["Area"].options["unit"] = Value("s");
    resolver.symbols["Cfg"] = VexoSrv::MappedSymbolParameters(VexoSrv::Access::ReadWrite, "Config::x", "Ext", "");
    resolver.symbols["User"] =
        VexoSrv::MappedSymbolParameters(VexoSrv::Access::ReadWrite, "GetCurrentUser", "VexoSrv", "");
    const JsonConverter<Command> converter = with_resolver(resolver);
    const JsonConverterSettings resolve = request | Settings::ResolveSymbol;

    // The domain set on the command and the domain handed back can differ: "Cfg" maps to
    // "Config::x", so the caller gets "VexoSrv" while the command keeps "Ext". "User", mapped to
    // GetCurrentUser in the domain "VexoSrv", also receives UniqueHash.
    const struct {
        const char* symbol;
        JsonConverterSettings settings;
        bool resolving;
        const char* looked_up;
        const char* command_domain;
        const char* domain_after;
        bool unique;
    } cases[] = {
        {"Area::sub[2]", resolve, true, "Area", "Ext", "Ext", false},
        {"Area[0]::x", resolve, true, "Area", "Ext", "Ext", false},
        {"Cfg::a", resolve, true, "Cfg", "Ext", "VexoSrv", false},
        {"User", resolve, true, "User", "VexoSrv", "VexoSrv", true},
        // Unknown: the domain is emptied and the argument kept.
        {"Nobody", resolve, true, "Nobody", "", "Given", false},
        // Without a resolver the symbol is not looked up.
        {"Area", resolve, false, "", "", "Given", false},
        // Without 0x4000 the domain argument is the command's domain.
        {"Area", request, true, "", "Given", "Given", false},
    };
    for (const auto& c : cases) {
        resolver.looked_up.clear();
        Command command;
        const Read r = read(std::string(R"({"symbol":")") + c.symbol + "\"}", command, c.settings,
                            c.resolving ? converter : process_converter(), "Given");
        ASSERT_TRUE(r.result.success()) << c.symbol;
        // The name stays as the client sent it, index and members included; resolving does not
        // replace it with the mapping.
        EXPECT_EQ(std::string(command.name()), c.symbol);
        EXPECT_EQ(resolver.looked_up, *c.looked_up ? std::vector<std::string>{c.looked_up} : std::vector<std::string>{})
            << c.symbol;
        EXPECT_STREQ(command.domain(), c.command_domain) << c.symbol;
        EXPECT_EQ(r.domain, c.domain_after) << c.symbol;
        EXPECT_EQ((command.options() & CommandOption::UniqueHash) != CommandOption::None, c.unique) << c.symbol;
    }

    Command command;
    ASSERT_TRUE(read(R"({"symbol":"Area::x"})", command, resolve, converter).result.success());
    EXPECT_EQ(command.mapper().parameter_value()["unit"], Value("s"));
    // The resolved domain enters the hash.
    Command other;
    // The same text is read with and without the resolver. Without it the command's domain stays
    // empty instead of "Ext", and that alone has to change the hash.
    EXPECT_NE(read(R"({"symbol":"Area::x"})", other, resolve, converter).hash,
              read(R"({"symbol":"Area::x"})", other, resolve).hash);
}

// Bits 0x1, 0x2, 0x40, 0x200 and 0x1000 keep the session's options out, while 0x4 does not. When
// they are kept out, the resolver is not even asked, as the recorded sessions show.
TEST(CommandConverter, SessionOptionsAreAddedUnlessTheSettingsAreStrict)
{
    FakeResolver resolver;
    resolver.added_options = CommandOption::Offline;
    const JsonConverter<Command> converter = with_resolver(resolver);
    const struct {
        JsonConverterSettings settings;
        bool added;
    } cases[] = {
        {request, true},       {request | 0x1, false},   {request | 0x2, false},
        {request | 0x40, false}, {request | 0x200, false}, {request | 0x1000, false},
        {request | 0x4, true},
    };
    for (const auto& c : cases) {
        resolver.sessions.clear();
        Command command;
        command.set_options(CommandOption::Poll);
        // With bit 0x1 the request must contain an "error" object, so all cases send one. Code 0
        // with an empty reason lets the read succeed.
        const ResultPair result = read(R"({"symbol":"s","error":{"code":0,"reason":""}})", command, c.settings, converter).result;
        ASSERT_TRUE(result.success()) << c.settings << " " << result.text();
        EXPECT_EQ(command.options(), c.added ? CommandOption::Poll | CommandOption::Offline : CommandOption::Poll)
            << c.settings;
        EXPECT_EQ(resolver.sessions, c.added ? std::vector<std::string>{"client-7"} : std::vector<std::string>{});
    }
}

// The text is put together from domain, message and reason, as in "Ext m: r", with absent parts
// left out. "code" is stored before "reason" is read, so a bad reason leaves the new code behind
// while the old text stays. A command that already holds a host error keeps it, and with
// `required` that counts as a missing "error".
TEST(CommandConverter, ErrorObjectIsReadIntoTheResults)
{
    // `keep` leaves the extension result alone: code 5 is stored as the result while the old 9
    // remains. Otherwise a negative code wraps around as an unsigned number: -7 becomes 4294967296
    // - 7 = 4294967289.
    const struct {
        const char* json;
        ErrorValue result_before;
        bool required;
        bool keep;
        ResultPair outcome;
        int32_t result;
        uint32_t extension_result;
        const char* result_string;
    } cases[] = {
        {R"({"error":{"domain":"Ext","code":5,"message":"m","reason":"r"}})", ErrorValue::SUCCESS, false, false,
         ResultPair(), 5, 5, "Ext m: r"},
        {R"({"error":{"domain":"Ext","code":5,"message":"m","reason":"r"}})", ErrorValue::SUCCESS, false, true,
         ResultPair(), 5, 9, "Ext m: r"},
        {R"({"error":{"domain":"VexoSrv","code":269,"reason":"r"}})", ErrorValue::EXTENSION, true, false,
         ResultPair(), 269, 9, "VexoSrv: r"},
        {R"({"error":{"message":"m","reason":"r"}})", ErrorValue::SUCCESS, false, false, ResultPair(), 0, 9, "m: r"},
        {R"({"error":{"code":-7,"reason":"r"}})", ErrorValue::SUCCESS, false, false, ResultPair(), -7, 4294967289u,
         "r"},
        // Without "reason" the text is domain and message alone, unless required.
        {R"({"error":{"domain":"Ext","code":7}})", ErrorValue::SUCCESS, false, false, ResultPair(), 7, 7, "Ext"},
        {R"({"error":{"code":7}})", ErrorValue::SUCCESS, true, false,
         ResultPair(ErrorValue::REQUIRED_FIELD, "p::error.reason"), 7, 7, "before"},
        {R"({"error":{"reason":"r"}})", ErrorValue::SUCCESS, true, false,
         ResultPair(ErrorValue::REQUIRED_FIELD, "p::error.code"), 0, 9, "before"},
        {R"({"error":{"code":2147483648,"reason":"r"}})", ErrorValue::SUCCESS, false, false,
         ResultPair(ErrorValue::TYPE_MISMATCH, "p::error.code"), 0, 9, "before"},
        {R"({"error":{"code":1,"reason":[]}})", ErrorValue::SUCCESS, false, false,
         ResultPair(ErrorValue::TYPE_MISMATCH, "p::error.reason"), 1, 1, "before"},
        {R"({"error":[]})", ErrorValue::SUCCESS, false, false, ResultPair(ErrorValue::PROTOCOL), 0, 9, "before"},
        {"{}", ErrorValue::SUCCESS, false, false, ResultPair(), 0, 9, "before"},
        {"{}", ErrorValue::SUCCESS, true, false, ResultPair(ErrorValue::REQUIRED_FIELD, "p.error"), 0, 9, "before"},
        // A result other than 0 and EXTENSION is kept: "error" is not read.
        {R"({"error":{"code":1,"reason":"r"}})", ErrorValue::SYNTAX, false, false, ResultPair(), 263, 9, "before"},
        {R"({"error":{"code":1,"reason":"r"}})", ErrorValue::SYNTAX, true, false,
         ResultPair(ErrorValue::REQUIRED_FIELD, "p.error"), 263, 9, "before"},
    };
    for (const auto& c : cases) {
        Parsed parsed(c.json);
        Command command;
        command.set_result(c.result_before);
        // The 9 here and "before" below are markers: a case that expects them shows that the call
        // did not touch that field.
        command.set_extension_result(9);
        command.set_result_string("before");
        EXPECT_EQ(process_converter().set_error_from_json_value(parsed.document, command, "p", c.required, c.keep),
                  c.outcome)
            << c.json;
        EXPECT_EQ(static_cast<int32_t>(command.result()), c.result) << c.json;
        EXPECT_EQ(command.extension_result(), c.extension_result) << c.json;
        EXPECT_STREQ(command.result_string(), c.result_string) << c.json;
    }
}

// Sends a request through the reader and the writer. The response has its own fixed order, so
// "offset" comes before "limit" and "SendWriteValue" before "Poll" although the request has them
// the other way round, and "maxEntries" appears with 0 although it was not sent.
TEST(CommandConverter, ResponseFromARequestKeepsSymbolPagingAndOptions)
{
    Command command;
    // SendWriteValue is among the options because the response would otherwise leave out the write
    // value.
    const char* json = R"({"symbol":"Area::x","limit":10,"offset":5,"orderBy":"t","filter":"a == 1",)"
                       R"("filterMap":{"m":true},"commandOptions":["Poll","SendWriteValue"],"writeValue":3,)"
                       R"("customerData":"c","readValue":[1]})";
    ASSERT_TRUE(read(json, command, request).result.success());
    Value filter = VexoSrv::Filter::from_string("a == 1").to_value();
    // Leaving out the processing times keeps the expected text independent of any times on the
    // command.
    EXPECT_EQ(text_of(command, request | Settings::NoProcessingTimes),
              json_test::concat({R"({"symbol":"Area::x","customerData":"c","readValue":[1],"writeValue":3,)",
                                 R"("offset":5,"limit":10,"maxEntries":0,"orderBy":"t","filter":)",
                                 written<Value>(filter, Settings::Storage),
                                 R"(,"filterMap":{"m":true},"commandOptions":["SendWriteValue","Poll"]})"}));
}

TEST(CommandConverter, ProcessWideInstanceHasNoResolverAndCopiesAreIndependent)
{
    const JsonConverter<Command>& shared = process_converter();
    EXPECT_EQ(&shared, &VexoSrv::Singleton<JsonConverter<Command>>::get());
    EXPECT_EQ(shared.resolver(), nullptr);
    EXPECT_EQ(shared.session().id(), nullptr);
    FakeResolver resolver;
    const JsonConverter<Command> copy = with_resolver(resolver);
    EXPECT_EQ(copy.resolver(), &resolver);
    // Checked again after the copy has received its resolver, because state shared between the two
    // would show up in the process-wide instance.
    EXPECT_EQ(process_converter().resolver(), nullptr);
}
