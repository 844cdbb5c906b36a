#include "main/process_slots.hpp"

#include "main/deep_links.hpp"
#include "main/focus_session.hpp"
#include "main/mail_pane.hpp"
#include "main/main_window.hpp"

namespace qorva {

// In mail_command.cpp, next to the slot it empties.
void empty_mail_command_sender();

void empty_process_slots() {
  empty_mail_command_sender();
  clear_focus_session();
  {
    std::lock_guard lock(current_mail_url.mutex);
    current_mail_url.url.reset();
  }
  {
    std::lock_guard lock(last_auth_link.mutex);
    last_auth_link.link.reset();
  }
  close_notice_shown.store(false);
}

}  // namespace qorva
