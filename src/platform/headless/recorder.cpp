#include "platform/headless/recorder.hpp"

namespace qorva::platform::headless {

void Recorder::record(std::string op, std::string detail) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{std::move(op), std::move(detail)});
}

std::optional<Error> Recorder::failure(std::string_view op) const {
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return Error{it->second};
}

std::vector<Call> Recorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void Recorder::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace qorva::platform::headless
