// The one exception type of the data and link layers: it carries the message text
// that the user or the log sees.
#pragma once

#include <stdexcept>
#include <string>

namespace qor {

class EQor : public std::runtime_error {
 public:
  explicit EQor(const std::string& msg) : std::runtime_error(msg) {}
};

// An operating-system call failed; `Code` is errno.
class EOSError : public EQor {
 public:
  EOSError(int code, const std::string& msg) : EQor(msg), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// An offset, size or index outside what a structure can hold.
class ERangeError : public EQor {
 public:
  explicit ERangeError(const std::string& msg) : EQor(msg) {}
};

// Raises EOSError for errno with the system's text, prefixed by `what`.
[[noreturn]] void RaiseLastOSError(const std::string& what = {});

}  // namespace qor
