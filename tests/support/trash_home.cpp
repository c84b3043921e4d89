#include "support/trash_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvy::test {
namespace {

std::unique_ptr<TrashHome> g_home;

class TrashHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_home = std::make_unique<TrashHome>(); }
  void TearDown() override { g_home.reset(); }
};

}  // namespace

const void* register_trash_home() { return ::testing::AddGlobalTestEnvironment(new TrashHomeEnvironment); }

const TrashHome& trash_home() { return *g_home; }

}  // namespace tolvy::test
