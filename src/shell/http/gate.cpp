#include "shell/http/gate.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tolvy::shell::http {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view item = trim(header.substr(0, semi));
    auto eq = item.find('=');
    if (eq != std::string_view::npos && trim(item.substr(0, eq)) == name) {
      return trim(item.substr(eq + 1));
    }
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string origin_of(int port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string cookie_name(int port) { return "tolvy_token_" + std::to_string(port); }

std::string token_cookie(const Gate& gate) {
  return cookie_name(gate.port) + "=" + gate.token + "; Path=/; HttpOnly; SameSite=Strict";
}

bool request_allowed(const Gate& gate, const RequestFacts& facts) {
  if (facts.host != "127.0.0.1:" + std::to_string(gate.port)) return false;
  if (facts.origin && *facts.origin != origin_of(gate.port)) return false;
  if (facts.fetch_site && *facts.fetch_site != "same-origin" && *facts.fetch_site != "none") {
    return false;
  }
  if (facts.authorization) {
    std::string_view a = trim(*facts.authorization);
    constexpr std::string_view kBearer = "Bearer ";
    if (a.substr(0, kBearer.size()) == kBearer && same_secret(trim(a.substr(kBearer.size())), gate.token)) {
      return true;
    }
  }
  if (facts.cookie) {
    auto v = cookie_value(*facts.cookie, cookie_name(gate.port));
    if (v && same_secret(*v, gate.token)) return true;
  }
  return facts.query_token && same_secret(*facts.query_token, gate.token);
}

std::string make_token() {
  unsigned char bytes[kTokenBytes];
  std::size_t got = 0;
  while (got < kTokenBytes) {
    ssize_t n = getrandom(bytes + got, kTokenBytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "tolvy: no random bytes for the access token\n");
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace tolvy::shell::http
