// Errors as values. Every operation that can fail returns a Result<T> (or a
// Status when there is no value); the error carries the exact text that the
// user or the caller sees. Nothing is thrown across a module boundary.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace glyphbase {

struct Error {
  std::string message;
};

// Success, or an Error with its text.
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Error error) : error_(std::move(error.message)), failed_(true) {}

  static Status ok() { return Status(); }

  bool is_ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  // The error text; empty on success.
  const std::string& message() const { return error_; }
  Error error() const { return Error{error_}; }

 private:
  std::string error_;
  bool failed_ = false;
};

// A value of T, or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  // From a failed Status only: an OK status has no value to give. Debug
  // builds stop here; others report the slip as a failure with a text.
  Result(Status status)
      : v_(std::in_place_index<1>,
           status.is_ok() ? Error{"internal error: a success was returned as a failure"} : status.error()) {
    assert(!status.is_ok() && "Result built from an OK Status");
  }

  bool is_ok() const { return v_.index() == 0; }
  explicit operator bool() const { return is_ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const Error& error() const { return std::get<1>(v_); }
  const std::string& message() const { return std::get<1>(v_).message; }
  Status status() const { return is_ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace glyphbase
