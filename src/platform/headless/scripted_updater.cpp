#include "platform/headless/scripted_updater.hpp"

namespace qorva::platform::headless {

class ScriptedUpdater final : public Updater {
 public:
  ScriptedUpdater(std::shared_ptr<UpdaterScript> script, UpdaterScript::RecordFn record)
      : script_(std::move(script)), record_(std::move(record)) {}

  [[nodiscard]] Result<std::optional<Update>> check_for_update() override {
    record_("check_for_update", {});
    std::lock_guard lock(script_->mutex_);
    if (script_->check_results_.empty()) return std::optional<Update>{};
    auto r = std::move(script_->check_results_.front());
    script_->check_results_.pop_front();
    return r;
  }

  [[nodiscard]] VoidResult download_and_install_update(const Update& update, ProgressCallback on_progress,
                                                       FinishCallback on_finish) override {
    record_("download_and_install_update", update.version);
    VoidResult r;
    {
      std::lock_guard lock(script_->mutex_);
      if (!script_->install_results_.empty()) {
        r = std::move(script_->install_results_.front());
        script_->install_results_.pop_front();
      }
    }
    if (r) {
      if (on_progress) on_progress(1, 1);
      if (on_finish) on_finish();
    }
    return r;
  }

 private:
  std::shared_ptr<UpdaterScript> script_;
  UpdaterScript::RecordFn record_;
};

void UpdaterScript::push_build_result(VoidResult result) {
  std::lock_guard lock(mutex_);
  build_results_.push_back(std::move(result));
}

void UpdaterScript::push_check_result(Result<std::optional<Update>> result) {
  std::lock_guard lock(mutex_);
  check_results_.push_back(std::move(result));
}

void UpdaterScript::push_install_result(VoidResult result) {
  std::lock_guard lock(mutex_);
  install_results_.push_back(std::move(result));
}

std::vector<UpdaterBuilder> UpdaterScript::built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

Result<std::unique_ptr<Updater>> UpdaterScript::build(const std::shared_ptr<UpdaterScript>& script,
                                                      UpdaterBuilder builder, RecordFn record) {
  VoidResult r;
  {
    std::lock_guard lock(script->mutex_);
    script->built_.push_back(std::move(builder));
    if (!script->build_results_.empty()) {
      r = std::move(script->build_results_.front());
      script->build_results_.pop_front();
    }
  }
  if (!r) return std::unexpected(r.error());
  return std::unique_ptr<Updater>(std::make_unique<ScriptedUpdater>(script, std::move(record)));
}

}  // namespace qorva::platform::headless
