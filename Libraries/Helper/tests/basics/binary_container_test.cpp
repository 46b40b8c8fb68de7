/*
 * Checks two byte containers behind one interface: the managed one copies what it is given, the
 * unmanaged one points at the caller's memory. Both convert to a Binary view and to an
 * IBinaryContainer pointer, and the tests go through these conversions as well as the direct
 * calls.
 */
#include "helper/binary_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace VexoSrv;
using namespace VexoSrv::File;

TEST(BinaryContainer, StartEmpty) {
    BinaryManaged managed;
    BinaryUnmanaged unmanaged;
    for (IBinaryContainer* c : {static_cast<IBinaryContainer*>(managed), static_cast<IBinaryContainer*>(unmanaged)}) {
        EXPECT_EQ(c->size(), 0u);
        EXPECT_EQ(c->data(), nullptr);
        EXPECT_EQ(c->content_length(), 0);
        EXPECT_EQ(c->mode(), BinaryMode::Text);
    }
}

TEST(BinaryContainer, ManagedOwnsACopy) {
    std::vector<uint8_t> source = {1, 2, 3};
    BinaryManaged managed;
    managed.set_data(source.data(), source.size());
    // Changing the source after set_data() shows that the container holds its own copy: the bytes
    // must still read 1, 2, 3.
    source[0] = 9;
    const Binary held = managed;
    ASSERT_EQ(held.size(), 3u);
    EXPECT_NE(held.data(), source.data());
    EXPECT_EQ(std::vector<uint8_t>(held.data(), held.data() + held.size()), (std::vector<uint8_t>{1, 2, 3}));

    // A new allocation replaces the bytes; the container writes through data().
    managed.allocate(5);
    std::memset(managed.data(), 0xAB, managed.size());
    EXPECT_EQ(static_cast<Binary*>(managed)->size(), 5u);
    EXPECT_EQ(managed.data()[4], 0xAB);

    // No bytes for a null pointer or a zero length.
    managed.set_data(nullptr, 4);
    EXPECT_EQ(managed.size(), 0u);
    managed.set_data(source.data(), 0);
    EXPECT_EQ(managed.size(), 0u);
    // Two bytes are put in first, so that deallocate() has something to release.
    managed.set_data(source.data(), 2);
    managed.deallocate();
    EXPECT_EQ(managed.size(), 0u);
    EXPECT_EQ(managed.data(), nullptr);
}

TEST(BinaryContainer, UnmanagedPointsAtTheCallersBytes) {
    std::vector<uint8_t> buffer(4, 0);
    BinaryUnmanaged unmanaged;
    unmanaged.set_data(buffer.data(), buffer.size());
    // The call changes nothing: the size stays at the 4 bytes of buffer instead of becoming 100.
    unmanaged.allocate(100);  // the caller provides the room
    EXPECT_EQ(unmanaged.size(), 4u);
    unmanaged.data()[1] = 7;
    EXPECT_EQ(buffer[1], 7);

    const uint8_t other[2] = {5, 6};
    unmanaged.set_data(Binary(other, 2));
    const Binary held = unmanaged;
    // Equal pointers show that neither set_data() nor the conversion copied the bytes.
    EXPECT_EQ(held.data(), other);
    EXPECT_EQ(held.size(), 2u);
}

TEST(BinaryContainer, ContentLengthAndModeAreKeptBesideTheBytes) {
    BinaryManaged managed;
    IBinaryContainer* c = managed;
    c->set_content_length(1000);
    c->set_mode(BinaryMode::Binary);
    // Allocating comes last to show that it leaves both settings alone: the content length stays
    // 1000 although the container holds 10 bytes.
    c->allocate(10);
    EXPECT_EQ(c->content_length(), 1000);
    EXPECT_EQ(c->mode(), BinaryMode::Binary);
    EXPECT_EQ(c->size(), 10u);
}
