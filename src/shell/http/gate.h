// Who may talk to the loopback host: only requests addressed to
// 127.0.0.1:PORT (no other Host, against DNS rebinding), from no foreign
// Origin or site, carrying the per-run token (Bearer header, the cookie the
// first page load sets, or ?token=). Pure, except make_token.
#pragma once

#include <optional>
#include <string>

namespace tolvy::shell::http {

struct RequestFacts {
  std::string host;                       // the Host header
  std::optional<std::string> origin;      // Origin
  std::optional<std::string> fetch_site;  // Sec-Fetch-Site
  std::optional<std::string> authorization;
  std::optional<std::string> cookie;      // the whole Cookie header
  std::optional<std::string> query_token;
};

struct Gate {
  std::string token;
  int port = 0;
};

// "http://127.0.0.1:PORT", the host's one origin.
std::string origin_of(int port);
// The cookie that carries the token; named per port so that two hosts on
// one machine do not overwrite each other's.
std::string cookie_name(int port);
// The Set-Cookie value that hands the token to a page.
std::string token_cookie(const Gate& gate);

// True when the request passes every check.
bool request_allowed(const Gate& gate, const RequestFacts& facts);

// 32 random bytes as hex, from the kernel's generator.
std::string make_token();

}  // namespace tolvy::shell::http
