/*
 * Decides whether a request is let in and which path it is routed on. admit first has same_site
 * check the address and origin facts, then looks for the token in the first path segment and, for
 * a gate without page_origin, in the Authorization header. An Admission starts out as Refused, so
 * a request that matches nothing stays refused.
 */
#include "shell/http/gate.h"

#include "shell/host/secret.h"

namespace tolvy::shell::http {
namespace {

constexpr std::size_t kTokenBytes = 32;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool same_site(const Gate& gate, const RequestFacts& facts) {
  if (facts.repeated) return false;
  const std::string authority = "127.0.0.1:" + std::to_string(gate.port);
  if (facts.host != authority) return false;
  if (facts.target_authority && *facts.target_authority != authority) return false;
  if (gate.page_origin) return !facts.origin || *facts.origin == *gate.page_origin;
  if (facts.origin && *facts.origin != origin_of(gate.port)) return false;
  // Browsers send "none" for a navigation the user started, such as a typed address. A missing
  // header passes because other clients do not send one.
  return !facts.fetch_site || *facts.fetch_site == "same-origin" || *facts.fetch_site == "none";
}

bool bearer_matches(const Gate& gate, const std::optional<std::string>& authorization) {
  if (!authorization) return false;
  std::string_view a = trim(*authorization);
  constexpr std::string_view kBearer = "Bearer ";
  // The prefix test must come first: it proves the string is long enough for the second substr,
  // which throws when its start lies past the end. The scheme is matched with its case.
  return a.substr(0, kBearer.size()) == kBearer && same_secret(trim(a.substr(kBearer.size())), gate.token);
}

}  // namespace

std::string origin_of(int port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string capability_prefix(const Gate& gate) { return "/" + gate.token + "/"; }

std::string capability_url(const Gate& gate) { return origin_of(gate.port) + capability_prefix(gate); }

Admission admit(const Gate& gate, const RequestFacts& facts) {
  Admission a;
  if (!same_site(gate, facts)) return a;
  std::string_view path = facts.path;
  if (!path.empty() && path.front() == '/') {
    std::string_view rest = path.substr(1);
    const std::size_t slash = rest.find('/');
    // The first segment is compared in full and without an early exit.
    if (same_secret(rest.substr(0, slash), gate.token)) {
      if (slash == std::string_view::npos) {
        a.verdict = Verdict::AddSlash;
        return a;
      }
      a.verdict = Verdict::Admitted;
      // The slash stays on the route: "/TOKEN/dialog/7" becomes "/dialog/7", and "/TOKEN/" becomes
      // "/".
      a.route = std::string(rest.substr(slash));
      return a;
    }
  }
  if (!gate.page_origin && bearer_matches(gate, facts.authorization)) {
    a.verdict = Verdict::Admitted;
    // There is no prefix to take off here, so the path is routed as it came.
    a.route = facts.path;
  }
  return a;
}

std::string make_token() { return random_hex(kTokenBytes); }

}  // namespace tolvy::shell::http
