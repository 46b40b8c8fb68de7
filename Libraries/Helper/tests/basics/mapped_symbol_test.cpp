/*
 * Checks the settings record of a mapped symbol: its defaults, its two ways of construction, the
 * questions is_relocated() and force_unique_hash() answered from domain, mapping and use_mapping,
 * and the independence of copies. The copy tests share two helpers: filled() makes a record with
 * unusual values and expect_filled() checks that they arrived.
 */
#include "helper/mapped_symbol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace VexoSrv;

TEST(MappedSymbolParameters, Defaults) {
    const MappedSymbolParameters p;
    EXPECT_EQ(p.access, Access::ReadWrite);
    EXPECT_TRUE(p.use_mapping);
    EXPECT_FALSE(p.has_write_value);
    EXPECT_TRUE(p.has_read_value);
    // A record built without arguments is visible, unlike one built from attributes that say
    // nothing about hidden, which the next test expects to be hidden.
    EXPECT_FALSE(p.hidden);
    EXPECT_FALSE(p.is_function);
    EXPECT_EQ(p.options, Value(ValueType::Map));
    EXPECT_TRUE(p.dynamic);
    EXPECT_EQ(p.migration_state, 0);
    EXPECT_FALSE(p.is_relocated());
    EXPECT_FALSE(p.force_unique_hash());
}

TEST(MappedSymbolParameters, ConstructedFromSettingsOrAttributes) {
    const MappedSymbolParameters given(Access::Read, "Temp::Value", "PLC1", "::sub");
    EXPECT_EQ(given.access, Access::Read);
    EXPECT_EQ(given.mapping, "Temp::Value");
    EXPECT_EQ(given.domain, "PLC1");
    EXPECT_EQ(given.subsymbol_mapping, "::sub");
    EXPECT_FALSE(given.hidden);

    struct Case {
        const char* what;
        Value attributes;
        bool hidden;
        Access access;
    };
    Value shown(ValueType::Struct);
    shown.insert("hidden", Value(false));
    shown.insert("access", Value(1));
    Value wrapped(ValueType::Struct);
    // Only the low byte counts: 0x102 & 0xFF is 2, which is Access::Write.
    wrapped.insert("access", Value(0x102));  // kept in 8 bits
    // A number serves as a flag here: 1 reads as hidden.
    wrapped.insert("hidden", Value(1));
    // Attributes without members, or a value that is no struct at all, fall back to hidden with
    // read and write access and raise no error.
    const Case cases[] = {
        {"no members", Value(ValueType::Struct), true, Access::ReadWrite},
        {"not a struct", Value(5), true, Access::ReadWrite},
        {"shown, read only", shown, false, Access::Read},
        {"hidden by a number, access wraps", wrapped, true, Access::Write},
    };
    for (const Case& c : cases) {
        const MappedSymbolParameters p(c.attributes);
        EXPECT_EQ(p.hidden, c.hidden) << c.what;
        EXPECT_EQ(p.access, c.access) << c.what;
    }
}

TEST(MappedSymbolParameters, RelocatedAndUniqueHash) {
    struct Case {
        const char* domain;
        const char* mapping;
        bool use_mapping;
        bool relocated;
        bool unique_hash;
    };
    // With mapping in use, the VexoSrv domain counts as relocated for "Config" itself or a path
    // below "Config::"; "Configuration" and "Config:" show that a bare prefix is not enough. With
    // use_mapping off, the "Temp" row is relocated although its domain and name do not match. The
    // unique hash needs the exact domain and an exact function name, so "GetCurrentUser::x" fails.
    // Letter case matters throughout.
    const Case cases[] = {
        {"VexoSrv", "Config", true, true, false},
        {"VexoSrv", "Config::Logging", true, true, false},
        {"VexoSrv", "Configuration", true, false, false},
        {"VexoSrv", "Config:", true, false, false},
        {"VexoSrv", "config::Logging", true, false, false},
        {"PLC1", "Temp", false, true, false},
        {"VexoSrv", "GetCurrentUser", true, false, true},
        {"VexoSrv", "IsAuthRequired", true, false, true},
        {"VexoSrv", "GetCurrentUser::x", true, false, false},
        {"PLC1", "GetCurrentUser", true, false, false},
        {"vexosrv", "IsAuthRequired", true, false, false},
    };
    for (const Case& c : cases) {
        MappedSymbolParameters p(Access::ReadWrite, c.mapping, c.domain, "");
        // This constructor takes no use_mapping argument, so the flag is set afterwards and before
        // the questions are asked.
        p.use_mapping = c.use_mapping;
        EXPECT_EQ(p.is_relocated(), c.relocated) << c.domain << " " << c.mapping;
        EXPECT_EQ(p.force_unique_hash(), c.unique_hash) << c.domain << " " << c.mapping;
    }
}

namespace {

MappedSymbolParameters filled() {
    MappedSymbolParameters p(Access::Write, "Func", "PLC1", "::a::b");
    p.name = "Sym";
    p.is_function = true;
    p.migration_state = 2;
    p.options.insert("persistedOfflineValue", Value(3));
    p.sub_paths.root = {"vexo:server", "root"};
    // The target path is stored under the root key set just above; flatten() starts from root, so
    // expect_filled() would not find it under another key.
    p.sub_paths.items[p.sub_paths.root].target_paths = {{"m"}};
    return p;
}

void expect_filled(const MappedSymbolParameters& p) {
    EXPECT_EQ(p.access, Access::Write);
    EXPECT_EQ(p.name, "Sym");
    EXPECT_EQ(p.mapping, "Func");
    EXPECT_EQ(p.domain, "PLC1");
    EXPECT_EQ(p.subsymbol_mapping, "::a::b");
    EXPECT_TRUE(p.is_function);
    EXPECT_EQ(p.migration_state, 2);
    EXPECT_EQ(p.options["persistedOfflineValue"], Value(3));
    EXPECT_EQ(p.sub_paths.flatten(), std::vector<PathComponents>{{"m"}});
}

}  // namespace

TEST(MappedSymbolParameters, CopyAndMove) {
    const MappedSymbolParameters source = filled();

    MappedSymbolParameters copied(source);
    expect_filled(copied);
    MappedSymbolParameters assigned;
    assigned = source;
    expect_filled(assigned);
    // The copies are deep.
    copied.options.insert("more", Value(1));
    // Both changes are made to the copy and then the source is checked, which would have lost its
    // paths if the two shared them.
    copied.sub_paths.items.clear();
    expect_filled(source);

    MappedSymbolParameters moved_from = filled();
    MappedSymbolParameters moved(std::move(moved_from));
    expect_filled(moved);

    // Move assignment copies the options: the source keeps them.
    MappedSymbolParameters assign_source = filled();
    MappedSymbolParameters move_assigned;
    // The source is read again below, so its options have to survive this move; the other members
    // are not checked there.
    move_assigned = std::move(assign_source);
    expect_filled(move_assigned);
    EXPECT_EQ(assign_source.options["persistedOfflineValue"], Value(3));
}
