#pragma once
// The extension interfaces between the host server and a plug-in: the host's
// services (IVexoSrvExtHost), the extension object (IVexoSrvExt), the listener
// interfaces an extension implements, and the process-wide host pointer.
//
// The host loads a plug-in with dlopen, looks up the C entry point
// `ext_interface` (ExtInterfaceFunction) and calls it with its host interface;
// the plug-in calls initialize_api(host) and hands back a new extension
// object, which the host owns and destroys through IVexoSrvExt's destructor.
//
// Thread safety: host() may be read from any thread; the host calls listeners
// from its own threads, possibly several at once.
// Failures: host operations answer ErrorValue numbers; no exception crosses
// the interface in either direction.

#include <set>
#include <string>

#include "VexoSrvExtData.h"

// The special members of an interface class: the class has no data, so a
// constructor only sets the virtual table, an assignment changes nothing and
// the destructor has nothing to release. They are written out, not defaulted,
// because a Windows plug-in compiles and exports them (VEXO_SDK_EXPORT).
#define VEXO_INTERFACE_MEMBERS(Class, Base)                          \
    VEXO_SDK_EXPORT Class() {}                                       \
    VEXO_SDK_EXPORT Class(const Class&) : Base() {}                  \
    VEXO_SDK_EXPORT Class& operator=(const Class&) { return *this; }
// The move forms that some interfaces declare besides.
#define VEXO_INTERFACE_MOVE_MEMBERS(Class, Base)                     \
    VEXO_SDK_EXPORT Class(Class&&) noexcept : Base() {}              \
    VEXO_SDK_EXPORT Class& operator=(Class&&) noexcept { return *this; }

namespace VexoSrv {

// Every listener answers its kind in type(), implemented by this library for
// each listener interface; the destructor of the root is this library's too.
class VEXO_SRV_EXT_API IVexoSrvListener {
public:
    VEXO_SDK_EXPORT IVexoSrvListener() {}
    VEXO_SDK_EXPORT IVexoSrvListener(const IVexoSrvListener&) {}
    VEXO_SDK_EXPORT IVexoSrvListener& operator=(const IVexoSrvListener&) { return *this; }

    virtual ListenerType type() const = 0;
    virtual ~IVexoSrvListener();
};

// Bits of the "flags" of a configuration listener's settings: which handlers
// the host calls for changes under the settings' "paths". The extension's own
// domain listener uses 117 (all but BeforeDelete, which it leaves to the
// accepting default) and its server-domain listener 16 (OnChange only).
enum ConfigListenerFlags : int32_t {
    ConfigBeforeChange = 0x01,
    ConfigBeforeDelete = 0x02,
    ConfigBeforeRename = 0x04,
    // 0x08 is not used.
    ConfigOnChange = 0x10,
    ConfigOnDelete = 0x20,
    ConfigOnRename = 0x40,
};

// Configuration listener. Paths are "::"-joined key names relative to the
// listened domain. A non-zero result of a before_* handler vetoes the change;
// the on_* handlers tell what already happened. The trailing text is for the
// host's own diagnostics and may be empty.
class VEXO_SRV_EXT_API IVexoSrvConfigListener : public IVexoSrvListener {
public:
    VEXO_INTERFACE_MEMBERS(IVexoSrvConfigListener, IVexoSrvListener)
    VEXO_SDK_EXPORT ~IVexoSrvConfigListener() override {}

    ListenerType type() const override;

    // `value` is the value about to be stored; a handler may change it.
    virtual ResultPair before_change(Context context, const char* path, Value& value,
                                     const char* text) = 0;
    virtual ResultPair before_delete(Context context, const char* path, const Value& value,
                                     const char* text) = 0;
    virtual ResultPair before_rename(Context context, const char* old_path,
                                     const char* new_path, const char* text) = 0;
    virtual ResultPair on_change(Context context, const char* path, const char* text) = 0;
    // `value` is the value that was deleted.
    virtual ResultPair on_delete(Context context, const char* path, const Value& value,
                                 const char* text) = 0;
    virtual ResultPair on_rename(Context context, const char* old_path, const char* new_path,
                                 const char* text) = 0;
};

// Configuration listener whose handlers all accept (result 0) unless overridden.
class VexoSrvConfigListener : public IVexoSrvConfigListener {
public:
    ResultPair before_change(Context, const char*, Value&, const char*) override { return {}; }
    ResultPair before_delete(Context, const char*, const Value&, const char*) override { return {}; }
    ResultPair before_rename(Context, const char*, const char*, const char*) override { return {}; }
    ResultPair on_change(Context, const char*, const char*) override { return {}; }
    ResultPair on_delete(Context, const char*, const Value&, const char*) override { return {}; }
    ResultPair on_rename(Context, const char*, const char*, const char*) override { return {}; }
};

// Request listener: the host hands over a group of commands addressed to the
// extension's domain; the handler fills each command's read value and results
// and the group's result.
class VEXO_SRV_EXT_API IVexoSrvRequestListener : public IVexoSrvListener {
public:
    VEXO_INTERFACE_MEMBERS(IVexoSrvRequestListener, IVexoSrvListener)
    VEXO_SDK_EXPORT ~IVexoSrvRequestListener() override {}

    ListenerType type() const override;

    virtual void on_request(Context context, CommandGroup* group) = 0;
};

// Shutdown listener: called once when the host shuts the extension down; after
// it returns the extension must not call the host again.
class VEXO_SRV_EXT_API IVexoSrvShutdownListener : public IVexoSrvListener {
public:
    VEXO_INTERFACE_MEMBERS(IVexoSrvShutdownListener, IVexoSrvListener)
    VEXO_SDK_EXPORT ~IVexoSrvShutdownListener() override {}

    ListenerType type() const override;

    virtual ErrorValue on_shutdown(Context context) = 0;
};

// The extension object a plug-in hands to the host.
class VEXO_SDK_EXPORT IVexoSrvExt {
public:
    VEXO_SDK_EXPORT IVexoSrvExt() {}
    VEXO_SDK_EXPORT IVexoSrvExt(const IVexoSrvExt&) {}
    VEXO_SDK_EXPORT IVexoSrvExt& operator=(const IVexoSrvExt&) { return *this; }

    virtual ResultPair init(Context context) = 0;
    // The extension's name for one of its own error codes ("" when unknown).
    virtual String error_string(unsigned int code) = 0;
    VEXO_SDK_EXPORT virtual ~IVexoSrvExt() {}
};

// The host's services, in their fixed slot order. The reserved slots belong to
// services this system does not use; the test host answers them with
// NOT_IMPLEMENTED.
class VEXO_SDK_EXPORT IVexoSrvExtHost {
public:
    VEXO_SDK_EXPORT IVexoSrvExtHost() {}
    VEXO_SDK_EXPORT IVexoSrvExtHost(const IVexoSrvExtHost&) {}
    VEXO_SDK_EXPORT IVexoSrvExtHost& operator=(const IVexoSrvExtHost&) { return *this; }

    // 0: log message; the host owns the wording of the message key.
    virtual ErrorValue send_log_message(const Context& context, const Message& message) = 0;
    // 1-3
    virtual ErrorValue reserved_slot_1() = 0;
    virtual ErrorValue reserved_slot_2() = 0;
    virtual ErrorValue reserved_slot_3() = 0;
    // 4: execute every command of the group in the group's domain: each
    // command's read value, result and extension result are filled.
    virtual ErrorValue execute_command_group(const Context& context, CommandGroup& group) = 0;
    // 5: execute one command in the context's domain; returns the host's
    // result (0, 292 or 293 for no such symbol, 4101 for no access). With the
    // option Check (0x200) only the access is checked: 4101 when the context
    // may not read the symbol, command result 512 for a missing sub-symbol.
    virtual ErrorValue execute_command(const Context& context, Command& command) = 0;
    // 6
    virtual ErrorValue reserved_slot_6() = 0;
    // 7: register a request or shutdown listener.
    virtual ErrorValue register_listener(const Context& context, IVexoSrvListener* listener) = 0;
    // 8
    virtual ErrorValue reserved_slot_8() = 0;
    // 9: configuration listener on the context's own domain. Settings: a
    // Vector of Structs {"flags": Int (ConfigListenerFlags), "paths": Vector of
    // patterns}; a pattern is a "::" path whose components may be "*".
    virtual ErrorValue register_config_listener(const Context& context,
                                                IVexoSrvConfigListener* listener,
                                                const Value& settings) = 0;
    // 10: the same on a named domain.
    virtual ErrorValue register_domain_config_listener(const Context& context, const char* domain,
                                                       IVexoSrvConfigListener* listener,
                                                       const Value& settings) = 0;
    // 11: no handler of the listener is called once this returns.
    virtual ErrorValue unregister_listener(const Context& context, IVexoSrvListener* listener) = 0;
    // 12-13
    virtual ErrorValue reserved_slot_12() = 0;
    virtual ErrorValue reserved_slot_13() = 0;
    // 14: store a configuration value at a "::" path of the context's domain.
    virtual ErrorValue set_config_value(const Context& context, const char* path,
                                        const Value& value) = 0;
    // 15: a copy of the configuration value at a "::" path of the context's
    // domain ("" = the whole domain); Null when nothing stands there.
    virtual Value get_config_value(const Context& context, const char* path) = 0;
    // 16
    virtual ErrorValue reserved_slot_16() = 0;

    VEXO_SDK_EXPORT virtual ~IVexoSrvExtHost() {}
};

// Makes `host` the process-wide host interface (null clears it).
VEXO_SRV_EXT_API void initialize_api(IVexoSrvExtHost* host);
// The host interface, or null before initialize_api. Safe from any thread.
VEXO_SRV_EXT_API IVexoSrvExtHost* host();
// Server symbols a configuration change may not target, ordered.
VEXO_SRV_EXT_API const std::set<std::string>& get_blacklisted_symbols();

// The interface version a plug-in writes back through ext_interface.
constexpr double interface_version = 19.0;

}  // namespace VexoSrv

// The plug-in's single C entry point, looked up by name ("ext_interface").
extern "C" {
typedef int (*ExtInterfaceFunction)(VexoSrv::IVexoSrvExtHost* host,
                                    VexoSrv::IVexoSrvExt** extension, double* version);
}

#include "VexoSrvExtListeners.h"
