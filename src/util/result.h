// A value or the error text the page will see. Errors cross module borders as
// values; exceptions stay inside the module that threw them. An error also
// carries its kind: code that decides on a failure compares kinds, never
// texts, and the text stays exactly what the page is shown.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tolvy {

// The kind of a failure.
enum class ErrorCode {
  Failed,    // anything without a kind of its own
  NotFound,  // the thing asked for does not exist
  Busy,      // a job already holds what was asked for
  Invalid,   // the request itself is malformed
  Io,        // the file system or the desktop refused
};

struct Error {
  std::string message;
  ErrorCode code = ErrorCode::Failed;
};

inline Error err(std::string message, ErrorCode code = ErrorCode::Failed) { return Error{std::move(message), code}; }

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT(implicit)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorCode code() const { return std::get<1>(v_).code; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e)), ok_(false) {}  // NOLINT(implicit)

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_.message; }
  ErrorCode code() const { return error_.code; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace tolvy

// Propagates an error, text and kind, from an expression yielding Result<...>.
#define TOLVY_TRY(expr)                                                                    \
  do {                                                                                     \
    auto&& tolvy_try_r_ = (expr);                                                          \
    if (!tolvy_try_r_.ok()) return ::tolvy::err(tolvy_try_r_.error(), tolvy_try_r_.code()); \
  } while (0)

#define TOLVY_CONCAT_INNER(a, b) a##b
#define TOLVY_CONCAT(a, b) TOLVY_CONCAT_INNER(a, b)
// Binds the value of a Result<T> expression to `decl`, or returns its error.
#define TOLVY_ASSIGN(decl, expr) TOLVY_ASSIGN_IMPL(TOLVY_CONCAT(tolvy_r_, __LINE__), decl, expr)
#define TOLVY_ASSIGN_IMPL(tmp, decl, expr)                        \
  auto tmp = (expr);                                              \
  if (!tmp.ok()) return ::tolvy::err(tmp.error(), tmp.code());    \
  decl = std::move(tmp).value()
