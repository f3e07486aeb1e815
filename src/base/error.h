#pragma once
// Errors are values: an empty Error means success. Result<T> carries either a
// value or an Error. Nothing in the portable code throws for expected failures.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace base {

// Coarse kinds that callers branch on; the message is what users and logs see.
enum class ErrorKind {
  kNone,
  kOther,
  kTimeout,      // a deadline passed
  kClosed,       // the local side closed the connection
  kEndOfStream,  // the peer ended the stream (EOF, close frame)
  kUnsupported,  // the system cannot do this at all; trying again soon will not help
  kNotFound,     // no file or folder of that name
  kBusy,         // another process holds the file (sharing or lock violation): worth another try
  kTooLarge,     // larger than the reader's limit; not read
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kOther)
      : kind_(kind == ErrorKind::kNone ? ErrorKind::kOther : kind), message_(std::move(message)) {}

  static Error Timeout(std::string message) { return Error(std::move(message), ErrorKind::kTimeout); }
  static Error Closed(std::string message) { return Error(std::move(message), ErrorKind::kClosed); }
  static Error EndOfStream(std::string message = "EOF") { return Error(std::move(message), ErrorKind::kEndOfStream); }
  static Error Unsupported(std::string message) { return Error(std::move(message), ErrorKind::kUnsupported); }

  bool ok() const { return kind_ == ErrorKind::kNone; }
  // True when this holds an error, so `if (auto err = f()) return err;` reads naturally.
  explicit operator bool() const { return !ok(); }
  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  ErrorKind kind_ = ErrorKind::kNone;
  std::string message_;
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : error_(std::move(error)) { assert(!error_.ok()); }  // NOLINT

  bool ok() const { return value_.has_value(); }
  const Error& error() const { return error_; }
  T& value() & { assert(ok()); return *value_; }
  const T& value() const& { assert(ok()); return *value_; }
  T&& value() && { assert(ok()); return std::move(*value_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace base
