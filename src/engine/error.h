#pragma once
// Errors carry one Spanish message and no code. An absent error is a null
// pointer; a particular error (errStalled) is recognised by pointer identity.
#include <memory>
#include <string>

namespace sonarelo {

struct ErrorInfo {
  std::string message;
};

using Error = std::shared_ptr<const ErrorInfo>;

inline Error makeError(std::string message) {
  return std::make_shared<const ErrorInfo>(ErrorInfo{std::move(message)});
}

inline const std::string& messageOf(const Error& e) {
  static const std::string none;
  return e ? e->message : none;
}

}  // namespace sonarelo
