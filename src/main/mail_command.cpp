#include "main/mail_command.hpp"

#include <atomic>
#include <memory>
#include <vector>

namespace qorva {
namespace {

std::atomic<GuardedMailCommandSender*> slot{nullptr};
std::mutex fill_mutex;
// Objects of slots emptied by empty_mail_command_sender: threads may still hold them.
std::vector<std::unique_ptr<GuardedMailCommandSender>> emptied;

}  // namespace

GuardedMailCommandSender* mail_command_sender() { return slot.load(std::memory_order_acquire); }

bool fill_mail_command_sender(MailCommandSender sender) {
  std::lock_guard lock(fill_mutex);
  if (slot.load(std::memory_order_relaxed) != nullptr) return false;
  // Lives for the rest of the process, like the slot.
  auto* filled = new GuardedMailCommandSender;
  filled->sender = std::move(sender);
  slot.store(filled, std::memory_order_release);
  return true;
}

bool send_mail_command(MailPaneCommand command) {
  GuardedMailCommandSender* guarded = mail_command_sender();
  if (guarded == nullptr) return false;
  std::lock_guard lock(guarded->mutex);
  return platform::send_on_channel(guarded->sender, std::move(command));
}

void empty_mail_command_sender() {
  std::lock_guard lock(fill_mutex);
  GuardedMailCommandSender* filled = slot.exchange(nullptr, std::memory_order_acq_rel);
  if (filled == nullptr) return;
  {
    std::lock_guard sender_lock(filled->mutex);
    filled->sender = MailCommandSender{};
  }
  emptied.emplace_back(filled);
}

}  // namespace qorva
