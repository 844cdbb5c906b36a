// The recorder: every operation the program asked for, in order, with the failures a test
// injects by operation name.
//
// Any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace qorva::platform::headless {

// One recorded operation: its name (the boundary's operation name) and a short detail text.
struct Call {
  std::string op;
  std::string detail;
  std::string text() const { return detail.empty() ? op : op + " " + detail; }
  friend bool operator==(const Call&, const Call&) = default;
};

class Recorder {
 public:
  // Operation name -> error text: every call of that operation fails with it.
  explicit Recorder(std::map<std::string, std::string, std::less<>> failures) : failures_(std::move(failures)) {}

  void record(std::string op, std::string detail = {});
  // The injected failure of `op`, if any.
  std::optional<Error> failure(std::string_view op) const;

  std::vector<Call> calls() const;
  void clear();

 private:
  const std::map<std::string, std::string, std::less<>> failures_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace qorva::platform::headless
