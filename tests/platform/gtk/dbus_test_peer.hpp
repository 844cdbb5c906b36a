// Test support for code that talks to a D-Bus peer: running the thread's main context until
// something holds, and a fake peer (a Python script from tests/e2e) that records every call it
// receives, one JSON object a line. The peer runs under the Python that configure found
// (QORVA_TEST_PYTHON, which the test target defines).
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef QORVA_TEST_PYTHON
#error "a test that starts a fake D-Bus peer is compiled with QORVA_TEST_PYTHON"
#endif

namespace qorva::platform::gtk::testing {

inline constexpr auto kWait = std::chrono::seconds(15);

// Runs the thread-default main context (the one the code under test gets its D-Bus replies and
// name-watch callbacks on) until `done` holds or the wait runs out.
inline bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  GMainContext* context = g_main_context_get_thread_default();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    while (g_main_context_iteration(context, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// One run of a fake peer: `script` started with --address, --log and --ready-file, then `options`.
// The script creates the ready file once it is on the bus, and logs each call it receives. The
// constructor returns once the peer is up (or has failed, which fails the test).
class FakeDBusPeer {
 public:
  // `name` says which peer it is in failure messages ("the fake KWin"); its log and ready file go
  // in `dir`.
  FakeDBusPeer(const char* script, const std::string& name, const std::string& address,
               const std::filesystem::path& dir, const std::vector<std::string>& options)
      : log_(dir / ("peer-" + std::to_string(++count_) + ".jsonl")), ready_(log_.string() + ".ready") {
    std::vector<const char*> argv = {QORVA_TEST_PYTHON, script,        "--address",    address.c_str(),
                                     "--log",           log_.c_str(), "--ready-file", ready_.c_str()};
    for (const auto& o : options) argv.push_back(o.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
    if (process_ == nullptr) {
      ADD_FAILURE() << "cannot start " << name << ": " << error->message;
      g_error_free(error);
      return;
    }
    EXPECT_TRUE(pump_until([&] {
      return std::filesystem::exists(ready_) || g_subprocess_get_identifier(process_) == nullptr;
    }) && std::filesystem::exists(ready_))
        << name << " did not come up";
  }
  FakeDBusPeer(const FakeDBusPeer&) = delete;
  FakeDBusPeer& operator=(const FakeDBusPeer&) = delete;
  ~FakeDBusPeer() { stop(); }

  // Kills the peer; it ends at once.
  void stop() {
    if (process_ == nullptr) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_clear_object(&process_);
  }

  // The calls logged so far, of `method` only unless it is empty.
  std::vector<nlohmann::json> calls(const std::string& method = "") const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
      if (!entry.is_discarded() && (method.empty() || entry.value("call", "") == method)) out.push_back(entry);
    }
    return out;
  }

 private:
  static inline int count_ = 0;
  std::filesystem::path log_;
  std::filesystem::path ready_;
  GSubprocess* process_ = nullptr;
};

}  // namespace qorva::platform::gtk::testing
