// The scripted self-updater: results a test queues are handed out in order; with none queued,
// building and installing succeed and a check finds no update.
//
// Any thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace qorva::platform::headless {

class UpdaterScript {
 public:
  // `record` notes each check and install as an operation (it may outlive the backend).
  using RecordFn = std::function<void(std::string op, std::string detail)>;

  void push_build_result(VoidResult result);
  void push_check_result(Result<std::optional<Update>> result);
  void push_install_result(VoidResult result);
  std::vector<UpdaterBuilder> built() const;

  // Notes the builder and hands out the next build result: an updater, or its error.
  [[nodiscard]] static Result<std::unique_ptr<Updater>> build(const std::shared_ptr<UpdaterScript>& script,
                                                              UpdaterBuilder builder, RecordFn record);

 private:
  friend class ScriptedUpdater;
  mutable std::mutex mutex_;
  std::deque<VoidResult> build_results_;
  std::deque<Result<std::optional<Update>>> check_results_;
  std::deque<VoidResult> install_results_;
  std::vector<UpdaterBuilder> built_;
};

}  // namespace qorva::platform::headless
