#include "platform/gtk/crash_reload_limit.hpp"

namespace qorva::platform::gtk {

AfterCrash CrashReloadLimit::on_crash(Clock::time_point now) {
  // A reload counts for `window` after it was allowed: one exactly `window` old no longer does.
  while (!reloads_.empty() && now - reloads_.front() >= window_) reloads_.pop_front();
  if (reloads_.size() < max_reloads_) {
    reloads_.push_back(now);
    gave_up_ = false;
    return AfterCrash::Reload;
  }
  if (gave_up_) return AfterCrash::Nothing;
  gave_up_ = true;
  return AfterCrash::GiveUp;
}

}  // namespace qorva::platform::gtk
