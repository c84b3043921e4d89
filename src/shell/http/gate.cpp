#include "shell/http/gate.h"

#include <string_view>

#include "shell/host/secret.h"

namespace tolvy::shell::http {
namespace {

constexpr std::size_t kTokenBytes = 32;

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

std::string make_token() { return random_hex(kTokenBytes); }

}  // namespace tolvy::shell::http
