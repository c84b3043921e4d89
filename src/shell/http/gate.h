// Who may talk to the loopback host: only requests addressed to
// 127.0.0.1:PORT (no other Host, against DNS rebinding), from no foreign
// Origin or site, that either lie under the secret path prefix "/TOKEN/"
// (the printed URL is the capability: the page and everything it loads live
// there, through relative URLs) or carry "Authorization: Bearer TOKEN"
// (tools, at the paths without the prefix). No cookie: cookies are shared by
// every port of 127.0.0.1. The desktop window's media listener keeps the same
// gate for a page that lives on another origin: that origin or none, and the
// token in every URL. Pure, except make_token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvy::shell::http {

struct RequestFacts {
  std::string host;                       // the Host header
  std::optional<std::string> origin;      // Origin
  std::optional<std::string> fetch_site;  // Sec-Fetch-Site
  std::optional<std::string> authorization;
  std::string path;                       // the request path, without the query
  bool repeated = false;                  // more than one Host or Origin field
  // "host:port" of the request's target as the server parsed it: an
  // absolute-form target ("POST http://other.example/TOKEN/...") names its
  // own authority, which must be this host's as much as the Host field.
  std::optional<std::string> target_authority;
};

struct Gate {
  std::string token;
  int port = 0;
  // Unset: the page is this host's own origin, so only that Origin and a
  // same-origin or direct fetch pass, and tools may send the token as a
  // bearer. Set (the desktop window's page, on its own scheme): only this
  // Origin or none passes, the fetch is cross-site by design so
  // Sec-Fetch-Site is not asked, and the token must be in the path.
  std::optional<std::string> page_origin;
};

enum class Verdict {
  Refused,    // 403, nothing else happens
  Admitted,   // serve `route`
  AddSlash,   // "/TOKEN" alone: send the browser to "/TOKEN/" so relative URLs resolve
};

struct Admission {
  Verdict verdict = Verdict::Refused;
  std::string route;  // the path the host routes on: the prefix taken off
};

// "http://127.0.0.1:PORT", the host's one origin.
std::string origin_of(int port);
// "/TOKEN/", the secret prefix everything of the page lives under.
std::string capability_prefix(const Gate& gate);
// "http://127.0.0.1:PORT/TOKEN/", the URL the host prints.
std::string capability_url(const Gate& gate);

// What becomes of a request: refused, or admitted with the path to route on.
// A request with two Host or two Origin fields is refused: which one counts
// would be a guess, and a proxy or browser may read the other.
Admission admit(const Gate& gate, const RequestFacts& facts);

// 32 random bytes as hex, from the kernel's generator.
std::string make_token();

}  // namespace tolvy::shell::http
