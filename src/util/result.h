// A value or the error text the page will see. Errors cross module borders as
// values; exceptions stay inside the module that threw them.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tolvy {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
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
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.message)), ok_(false) {}  // NOLINT(implicit)

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace tolvy

// Propagates an error from an expression yielding Result<...>.
#define TOLVY_TRY(expr)                                     \
  do {                                                      \
    auto&& tolvy_try_r_ = (expr);                           \
    if (!tolvy_try_r_.ok()) return ::tolvy::err(tolvy_try_r_.error()); \
  } while (0)

#define TOLVY_CONCAT_INNER(a, b) a##b
#define TOLVY_CONCAT(a, b) TOLVY_CONCAT_INNER(a, b)
// Binds the value of a Result<T> expression to `decl`, or returns its error.
#define TOLVY_ASSIGN(decl, expr) TOLVY_ASSIGN_IMPL(TOLVY_CONCAT(tolvy_r_, __LINE__), decl, expr)
#define TOLVY_ASSIGN_IMPL(tmp, decl, expr)                   \
  auto tmp = (expr);                                         \
  if (!tmp.ok()) return ::tolvy::err(tmp.error());           \
  decl = std::move(tmp).value()
