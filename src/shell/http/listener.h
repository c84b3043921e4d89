// The loopback listener both hosts serve on: one libsoup server on one GLib
// main context, so no client ever holds a thread. It accepts by itself and
// never stops accepting (a descriptor budget with a reserve; the oldest
// connection with no admitted request in flight makes room), gives every
// request 10 s to arrive whole and closes a kept-alive connection idle as
// long, bounds bodies in every framing (64 MiB, read a slice per turn), and
// puts the gate in front of every route: a refused request is answered 403
// before its body is read and never reaches the host.
//
// Threading: `bind_loopback` from any thread. Everything else runs on the
// thread that runs the context the listener was started on, which must be
// that thread's default context when `start_listener` is called (libsoup
// attaches a connection's sources to it).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <libsoup/soup.h>

#include "catalogue/answer_buffer.h"
#include "shell/http/gate.h"
#include "util/result.h"

namespace tolvy::shell::http {

struct Listener;

// A listening socket on 127.0.0.1 and the port it got.
struct BoundSocket {
  int fd = -1;
  int port = 0;
};

// The host's routes: called once an admitted request was read whole, with
// the path below the capability prefix (still percent-encoded) and its body.
// The handler answers, or pauses the message and answers later.
using RouteHandler = std::function<void(SoupServerMessage* msg, std::string_view route, std::string& body)>;

struct ListenerSetup {
  // See Gate::page_origin: the one other origin whose page may read the
  // answers (through CORS); unset for a host whose page is its own origin.
  std::optional<std::string> page_origin;
  RouteHandler route;
};

// Binds 127.0.0.1:`port` (0: any free port) and listens. Address reuse after
// a restart, never a shared port.
Result<BoundSocket> bind_loopback(int port);

// Serves `bound` on the calling thread's default context with a fresh token.
// The listener lives until the process ends or stop_listener.
Listener* start_listener(BoundSocket bound, ListenerSetup setup);

// Closes the listening socket and every client connection. On the
// listener's thread; the listener's memory stays (libsoup may still hold
// the messages that were in flight).
void stop_listener(Listener& listener);

const Gate& listener_gate(const Listener& listener);

// Ends the connection `msg` came on at once; libsoup then finishes the
// message. Nothing when it is gone already.
void drop_connection(SoupServerMessage* msg);

// Whether the exchange of `msg` ended (answered, or its connection gone):
// an answer that comes later must not be set on it.
bool exchange_finished(SoupServerMessage* msg);

// The type of the short text bodies the listeners answer with.
inline constexpr const char* kTextType = "text/plain; charset=utf-8";

// Sets the status and a body of `type`.
void respond(SoupServerMessage* msg, int status, const char* type, const std::string& body);

// `text` as GLib bytes without a copy (a command's answer can be tens of
// megabytes): a block from malloc goes over as it is, as g_free is free; any
// other text is kept alive until the last reference goes.
GBytes* bytes_of(catalogue::JsonText text);

// Sets the status and `text` as the whole body of `type`, without a copy.
void respond_moved(SoupServerMessage* msg, int status, const char* type, catalogue::JsonText text);

std::optional<std::string> request_header(SoupServerMessage* msg, const char* name);

// A percent-decoded path piece; nullopt when it does not decode.
std::optional<std::string> decoded(std::string_view encoded);

}  // namespace tolvy::shell::http
