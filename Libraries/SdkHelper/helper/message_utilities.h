#pragma once
// The server's own messages (domain "VexoSrv"): recognising extension-process,
// session-diagnostics and connection messages, the connection text they
// carry, wrapping a message into an event, and the sub-path a mapped command
// addresses.
// Failures: none; an unset message is neither an extension-process nor a
// connection message, and a missing parameter reads as a Null value does.
// Thread safety: stateless; callable from any thread.

#include <string>

namespace VexoSrv {

class Command;
class Context;
class Event;
class ILocalizable;
class Message;

// Set, in the domain "VexoSrv", and named "EXTENSION_PROCESS_...".
bool is_extension_process_message(const Message& message);
// Named "SESSION_DIAG" in the domain "VexoSrv" (set or not).
bool is_session_diagnostics(const ILocalizable& record);
// Set, in the domain "VexoSrv", and named "SESSION_..." or "SOCKET_..." but
// not "SOCKET_ERROR_OPEN".
bool is_connection_message(const Message& message);
// Reads the parameters "1" and "2" (the message's positional keys):
// "host: '<1>:<2 as an Int>'\n" for a socket message, "socket id: <1 as an
// integer>\n" for a session message, "" for any other message.
std::string connection_text(const Message& message);
// An event carrying the message, with its name and domain, the context's
// session and the current time as its receive time.
Event event_from_message(const Context& context, const Message& message);
// The prefix followed by the command's name without the first occurrence of
// its mapper's symbol_name() (the part that addresses the mapped symbol).
std::string command_sub_path(const Command& command, const std::string& prefix);

}  // namespace VexoSrv
