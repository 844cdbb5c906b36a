#include "platform/toplevels/toplevel_list.hpp"

namespace qorva::platform::toplevels {

ToplevelList::Entry* ToplevelList::find(ToplevelId id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

void ToplevelList::created(ToplevelId id) { entries_.insert_or_assign(id, Entry{}); }

void ToplevelList::app_id(ToplevelId id, std::string_view app_id) {
  if (Entry* e = find(id)) e->pending.app_id.assign(app_id);
}

void ToplevelList::title(ToplevelId id, std::string_view title) {
  if (Entry* e = find(id)) e->pending.title.assign(title);
}

void ToplevelList::states(ToplevelId id, std::span<const std::uint32_t> values) {
  Entry* e = find(id);
  if (e == nullptr) return;
  e->pending.activated = false;
  e->pending.minimized = false;
  for (std::uint32_t v : values) {
    if (v == static_cast<std::uint32_t>(ToplevelStateValue::activated)) e->pending.activated = true;
    if (v == static_cast<std::uint32_t>(ToplevelStateValue::minimized)) e->pending.minimized = true;
  }
}

void ToplevelList::done(ToplevelId id) {
  Entry* e = find(id);
  if (e == nullptr) return;
  bool was_activated = e->committed && e->committed->activated;
  e->committed = e->pending;
  if (!e->pending.activated) {
    e->activated_at = 0;
  } else if (!was_activated) {
    e->activated_at = ++activation_counter_;
  }
}

void ToplevelList::closed(ToplevelId id) { entries_.erase(id); }

void ToplevelList::clear() { entries_.clear(); }

std::optional<ToplevelInfo> ToplevelList::committed(ToplevelId id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.committed;
}

std::optional<ToplevelId> ToplevelList::frontmost() const {
  std::optional<ToplevelId> best;
  std::uint64_t best_at = 0;
  for (const auto& [id, e] : entries_) {
    if (e.activated_at > best_at) {
      best = id;
      best_at = e.activated_at;
    }
  }
  return best;
}

std::optional<std::string> ToplevelList::frontmost_app_id() const {
  auto id = frontmost();
  if (!id) return std::nullopt;
  return entries_.at(*id).committed->app_id;
}

}  // namespace qorva::platform::toplevels
