#pragma once
// The one error value of the program: a kind, for the callers that must tell
// one failure from another, and the Spanish message the user reads. Any call
// that can fail returns Result<T>: the value, or the error.
#include <expected>
#include <string>
#include <utility>

namespace sonarelo {

enum class ErrorKind {
  General,  // a failure with nothing more to tell than its message
  Stalled,  // FFmpeg wrote nothing for the stall watchdog's limit and was killed
  FormatChanges,  // the meter measured each piece of a file whose audio changes format
  Stopped,  // the user stopped the run while FFmpeg worked; not a failure of the file
  FormRefused,  // an exact editor cannot adjust the file's form: it is to be encoded instead
};

struct Error {
  ErrorKind kind = ErrorKind::General;
  std::string message;

  explicit Error(std::string text, ErrorKind k = ErrorKind::General)
      : kind(k), message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

// A general error with message, ready to return as a Result.
inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::General) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}

// True when r holds an error of kind k.
template <class T>
bool failedWith(const Result<T>& r, ErrorKind k) {
  return !r.has_value() && r.error().kind == k;
}

// The message of r's error; empty when r holds a value.
template <class T>
const std::string& messageOf(const Result<T>& r) {
  static const std::string none;
  return r.has_value() ? none : r.error().message;
}

}  // namespace sonarelo
