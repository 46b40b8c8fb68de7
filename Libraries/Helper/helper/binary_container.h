#pragma once
// Byte containers that the file-reading functions fill: an owning one
// (BinaryManaged) and one that points at bytes owned elsewhere
// (BinaryUnmanaged). Beside the bytes each keeps a content length, the total
// length of the data a read was asked for (more than the bytes held when a
// range is read in chunks), and a mode: in Text mode a read that delivers
// everything at once writes one zero byte after the data.
// Thread safety: none; a container must not be used from two threads at once.
// Failures: allocation may throw std::bad_alloc; nothing else throws.

#include <cstdint>
#include <memory>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {
namespace File {

enum class BinaryMode : int32_t { Text = 0, Binary = 1 };

class IBinaryContainer {
public:
    virtual void allocate(uint64_t size) = 0;
    virtual uint64_t size() const = 0;
    virtual const uint8_t* data() const = 0;
    virtual uint8_t* data() = 0;
    virtual void set_data(const uint8_t* bytes, uint64_t length) = 0;
    virtual int64_t content_length() const = 0;
    virtual void set_content_length(int64_t length) = 0;
    virtual BinaryMode mode() const = 0;
    virtual void set_mode(BinaryMode mode) = 0;
    virtual ~IBinaryContainer();
};

namespace detail {
// The members both containers share: content length, mode and the record of
// the bytes in use.
class BinaryContainerBase : public IBinaryContainer {
public:
    uint64_t size() const override { return bytes.size(); }
    const uint8_t* data() const override { return bytes.data(); }
    // Writable: the reading functions fill the bytes in place.
    uint8_t* data() override { return const_cast<uint8_t*>(bytes.data()); }
    int64_t content_length() const override { return length; }
    void set_content_length(int64_t content_length) override { length = content_length; }
    BinaryMode mode() const override { return binary_mode; }
    void set_mode(BinaryMode mode) override { binary_mode = mode; }

    operator Binary*() { return &bytes; }
    operator Binary() const { return bytes; }
    operator IBinaryContainer*() { return this; }

protected:
    int64_t length = 0;
    BinaryMode binary_mode = BinaryMode::Text;
    Binary bytes;
};
}  // namespace detail

// Owns its bytes from allocate or set_data until the next such call,
// deallocate or its destruction. Not copyable: the copy would share them.
class BinaryManaged : public detail::BinaryContainerBase {
public:
    BinaryManaged() = default;
    BinaryManaged(const BinaryManaged&) = delete;
    BinaryManaged& operator=(const BinaryManaged&) = delete;

    // Drops the held bytes; the new ones are not initialised.
    void allocate(uint64_t size) override;
    // Drops the held bytes and keeps a copy of the given ones (none for a null
    // pointer or length 0).
    void set_data(const uint8_t* data, uint64_t length) override;
    void deallocate();

private:
    std::unique_ptr<uint8_t[]> owned;
};

// Points at bytes that the caller owns and keeps alive; a read into it writes
// into them, so they must be writable and large enough for the read (and the
// zero byte in Text mode).
class BinaryUnmanaged : public detail::BinaryContainerBase {
public:
    // Does nothing: the caller provides the room.
    void allocate(uint64_t) override {}
    void set_data(const uint8_t* data, uint64_t length) override;
    void set_data(Binary binary);
};

}  // namespace File
}  // namespace VexoSrv
