// Decisions per second of the main window's navigation policy.
//
// The corpus mixes what the main window sees in use: the page's requests (mail pane, focus
// session, update check, valid and invalid), pages of the product's own hosts, sign-in, blob and
// about URLs, and links that leave for the system's browser. URLs are parsed beforehand, so the
// figure is the policy alone: query reading, the request's effect (a channel send, the focus
// session's compare-and-replace, queuing an update task, handing a URL to the headless opener)
// and the answer. The headless backend records operations in memory; its records are cleared
// between rounds, outside the timed part.
//
// Usage: navigation_bench [rounds]   (default 20000 rounds over the whole corpus)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "config/app_configuration.hpp"
#include "config/build_settings.hpp"
#include "main/focus_session.hpp"
#include "main/mail_command.hpp"
#include "main/navigation_policy.hpp"
#include "platform/channel.hpp"
#include "platform/headless/headless.hpp"

using namespace qorva;
using BenchClock = std::chrono::steady_clock;

namespace {

struct Entry {
  std::string label;
  url::Url url;
  std::chrono::nanoseconds total{0};
  bool allowed = false;
};

std::vector<Entry> corpus() {
  const std::string server(config::SERVER_HOST);
  const std::string backend(config::BACKEND_HOST);
  const std::string mail = "https://" + server + "/__app/mail";
  const std::string gmail = "https%3A%2F%2Fmail.google.com%2Fmail%2Fu%2F0%2F%23inbox";
  const std::pair<const char*, std::string> texts[] = {
      {"mail show", mail + "?op=show&u=" + gmail + "&x=240&y=56.5&w=1040&h=764"},
      {"mail move", mail + "?op=move&x=240&y=56.5&w=1040&h=764"},
      {"mail hide", mail + "?op=hide"},
      {"mail show, bad coordinate", mail + "?op=show&u=" + gmail + "&x=240&y=56&w=20000&h=764"},
      {"mail, unknown op", mail + "?op=Hide&x=1"},
      {"focus start", "https://" + server + "/__app/focus?op=start&title=Quarterly+report&apps=Slack%7CDiscord%7CYouTube&checkin=25&after=5"},
      {"focus start, long", "https://" + server + "/__app/focus?op=start&title=" + std::string(120, 'x') +
                                "&apps=" + [] { std::string s; for (int i = 0; i < 40; ++i) s += "%C3%89diteur" + std::to_string(i) + "%7C"; return s; }() +
                                "&checkin=240&after=60"},
      {"focus stop", "https://" + server + "/__app/focus?op=stop"},
      {"update", "https://" + server + "/__app/update"},
      {"server page", "https://" + server + "/app/inbox?view=today#top"},
      {"backend", "https://" + backend + "/api/v1/session"},
      {"google sign-in", "https://accounts.google.com/ServiceLogin?service=mail&passive=1209600"},
      {"blob of server", "blob:https://" + server + "/0b8a3c6e-4d1f-4c5a-9a7e-2f1d3c4b5a69"},
      {"blob of other", "blob:https://example.com/0b8a3c6e-4d1f-4c5a-9a7e-2f1d3c4b5a69"},
      {"about:blank", "about:blank"},
      {"about:srcdoc", "about:srcdoc"},
      {"external https", "https://docs.example.org/guide/getting-started?ref=app#install"},
      {"external http", "http://example.com/"},
      {"mailto", "mailto:team@example.com?subject=Hello"},
      {"data", "data:text/html,%3Cb%3Ehi%3C%2Fb%3E"},
  };
  std::vector<Entry> entries;
  for (const auto& [label, text] : texts) {
    auto parsed = url::parse_url(text);
    if (!parsed) {
      std::fprintf(stderr, "corpus URL does not parse: %s\n", text.c_str());
      std::exit(1);
    }
    entries.push_back(Entry{label, std::move(*parsed)});
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  const long rounds = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20000;

  auto configuration = config::build_app_configuration({});
  if (!configuration) {
    std::fprintf(stderr, "configuration: %s\n", configuration.error().c_str());
    return 1;
  }
  auto builder = platform::create_shell_builder();
  platform::add_shell_plugin(builder, platform::opener_plugin());
  platform::add_shell_plugin(builder, platform::notification_plugin());
  platform::add_shell_plugin(builder, platform::updater_plugin());
  auto harness = platform::headless::Harness::start(std::move(builder), std::move(*configuration));
  if (!harness) {
    std::fprintf(stderr, "headless application: %s\n", harness.error().message.c_str());
    return 1;
  }
  const platform::AppHandle& app = harness->app();
  auto [sender, receiver] = platform::create_channel<MailPaneCommand>();
  fill_mail_command_sender(std::move(sender));

  std::vector<Entry> entries = corpus();
  std::size_t commands = 0;
  const auto start = BenchClock::now();
  std::chrono::nanoseconds timed{0};
  for (long r = 0; r < rounds; ++r) {
    for (auto& e : entries) {
      const auto t0 = BenchClock::now();
      e.allowed = on_main_navigation(app, e.url);
      const auto t1 = BenchClock::now();
      e.total += t1 - t0;
      timed += t1 - t0;
    }
    // Outside the timed part: empty the channel and the backend's records.
    while (receiver.receive_with_deadline(app, platform::monotonic_now(app))) ++commands;
    harness->backend().clear_calls();
  }
  const double wall = std::chrono::duration<double>(BenchClock::now() - start).count();

  const double decisions = static_cast<double>(rounds) * static_cast<double>(entries.size());
  const double seconds = std::chrono::duration<double>(timed).count();
  std::printf("navigation policy, headless backend: %zu URLs x %ld rounds = %.0f decisions\n", entries.size(),
              rounds, decisions);
  std::printf("%-28s %-6s %12s\n", "URL", "answer", "ns/decision");
  for (const auto& e : entries) {
    std::printf("%-28s %-6s %12.1f\n", e.label.c_str(), e.allowed ? "allow" : "deny",
                static_cast<double>(e.total.count()) / static_cast<double>(rounds));
  }
  std::printf("mix: %.0f decisions/s, %.1f ns/decision (%.2f s timed, %.2f s wall, %zu mail commands sent)\n",
              decisions / seconds, seconds * 1e9 / decisions, seconds, wall, commands);
  return 0;
}
