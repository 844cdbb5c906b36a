// The mail-pane commands and the process-wide slot through which they reach the mail-pane thread.
//
// The navigation policy (main thread) turns each valid mail request of the page into one
// MailPaneCommand and sends it on the mail command channel; the mail-pane thread receives them in
// order. The channel's only sending end lives in the mail_command_sender slot, which setup fills
// once, before the mail-pane thread starts, and which is never emptied.
#pragma once

#include <mutex>
#include <variant>

#include "platform/channel.hpp"
#include "platform/url/url.hpp"

namespace qorva {

// One request for the mail pane. x and y place the pane's top-left corner, w and h give its size,
// in logical points of the main window's page; each is finite and 0 <= value < 20000.
struct MailPaneCommand {
  struct Show {
    url::Url url;  // passed the web-mail check
    double x = 0, y = 0, w = 0, h = 0;
  };
  struct Move {
    double x = 0, y = 0, w = 0, h = 0;
  };
  struct Hide {};
  struct Reload {};
  struct Browser {};

  std::variant<Show, Move, Hide, Reload, Browser> value;
};

using MailCommandSender = platform::Sender<MailPaneCommand>;
using MailCommandReceiver = platform::Receiver<MailPaneCommand>;

// The slot's content: the sending end behind its own mutex.
struct GuardedMailCommandSender {
  std::mutex mutex;
  MailCommandSender sender;
};

// The process-wide mail_command_sender slot: nullptr while empty, then the same object for the
// rest of the run.
GuardedMailCommandSender* mail_command_sender();

// Fills the slot once. When it is already filled, it keeps its value, `sender` is dropped and the
// answer is false.
bool fill_mail_command_sender(MailCommandSender sender);

// Sends `command` through the slot: dropped when the slot is still empty or the mail-pane thread
// has gone (the answer is then false). Never blocks for long: only the slot's mutex is taken,
// around a send that does not wait.
bool send_mail_command(MailPaneCommand command);

}  // namespace qorva
