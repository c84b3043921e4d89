/*
 * Checks that an error's text and kind survive being handed up through TOLVY_ASSIGN and TOLVY_TRY,
 * and that err without a kind yields ErrorCode::Failed.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvy {
namespace {

Result<int> failing(ErrorCode code) { return err("it broke", code); }
Status failing_status(ErrorCode code) { return err("it broke", code); }

Result<int> through_assign(ErrorCode code) {
  // failing never yields a value, so the macro has to return from this function before v + 1 is
  // reached.
  TOLVY_ASSIGN(int v, failing(code));
  return v + 1;
}

Status through_try(ErrorCode code) {
  TOLVY_TRY(failing_status(code));
  return {};
}

Result<int> through_try_of_value(ErrorCode code) {
  // Here the macro gets a Result<int> instead of a Status, and its error must convert to this
  // function's own Result.
  TOLVY_TRY(failing(code));
  return 1;
}

// Propagation keeps both the text the page sees and the kind code decides on.
TEST(ErrorKind, PropagationKeepsTextAndKind) {
  for (ErrorCode code : {ErrorCode::Failed, ErrorCode::NotFound, ErrorCode::Busy, ErrorCode::Invalid, ErrorCode::Io}) {
    auto a = through_assign(code);
    auto t = through_try(code);
    auto v = through_try_of_value(code);
    ASSERT_FALSE(a.ok());
    ASSERT_FALSE(t.ok());
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(a.error(), "it broke");
    EXPECT_EQ(t.error(), "it broke");
    EXPECT_EQ(a.code(), code);
    EXPECT_EQ(t.code(), code);
    EXPECT_EQ(v.code(), code);
    // Comes last for t, since take_error is called on it as an rvalue and may empty it.
    EXPECT_EQ(std::move(t).take_error().code, code);
  }
}

TEST(ErrorKind, AnErrorWithoutAKindIsAFailure) {
  Status s = err("plain");
  EXPECT_EQ(s.code(), ErrorCode::Failed);
  EXPECT_EQ(s.error(), "plain");
}

}  // namespace
}  // namespace tolvy
