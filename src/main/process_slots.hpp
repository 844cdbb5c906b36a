// Tests only: the program's process-wide slots back to how a fresh process finds them.
//
// The slots (mail_command_sender, active_focus_session, current_mail_url, last_auth_link,
// close_notice_shown) are filled once or changed for the rest of a run, so a test that runs after
// another would otherwise see what the earlier one left. The program never calls this.
#pragma once

namespace qorva {

// Empties every slot. The mail command channel's sending end is dropped, so a mail-pane thread
// still serving it ends; the slot's old object stays allocated for threads that still hold it.
void empty_process_slots();

}  // namespace qorva
