// The loopback host's gate on the request's target: a target that names
// another authority (an absolute-form request line) is refused like a wrong
// Host, whatever the Host field says.
#include "shell/http/gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvy::shell::http {
namespace {

TEST(Gate, TheTargetsAuthorityMustBeThisHostsToo) {
  const Gate gate{"abc123", 4711, std::nullopt};
  struct Row {
    const char* name;
    std::optional<std::string> target_authority;
    Verdict verdict;
  };
  const Row rows[] = {
      {"origin-form, the Host field only", std::nullopt, Verdict::Admitted},
      {"our own authority", "127.0.0.1:4711", Verdict::Admitted},
      {"another host", "other.example:4711", Verdict::Refused},
      {"another port", "127.0.0.1:4712", Verdict::Refused},
      {"no port (the default one)", "127.0.0.1:-1", Verdict::Refused},
      {"a name for the loopback address", "localhost:4711", Verdict::Refused},
  };
  for (const auto& row : rows) {
    RequestFacts facts;
    facts.host = "127.0.0.1:4711";
    facts.path = "/abc123/ipc/get_setting";
    facts.target_authority = row.target_authority;
    EXPECT_EQ(admit(gate, facts).verdict, row.verdict) << row.name;
    // The bearer way in is refused the same.
    facts.path = "/ipc/get_setting";
    facts.authorization = "Bearer abc123";
    EXPECT_EQ(admit(gate, facts).verdict, row.verdict) << row.name << " (bearer)";
  }
}

}  // namespace
}  // namespace tolvy::shell::http
