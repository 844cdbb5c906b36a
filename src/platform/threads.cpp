/*
 * Starts named POSIX threads, either detached or joined before returning. start_thread moves the
 * name and body into a heap ThreadStart, whose ownership passes to the new thread only once
 * pthread_create succeeds. thread_main names the thread, runs the body, and frees the record when
 * the body returns.
 */
#include "platform/threads.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace qorva::platform {
namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  // Taking ownership here frees the record once the body returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // Linux limits thread names to 15 bytes.
  std::string short_name = start->name.substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
  start->body();
  return nullptr;
}

[[nodiscard]] Result<pthread_t> start_thread(std::string name, std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return make_error("cannot initialise thread attributes");
  // A stack size of 0 keeps the default.
  if (stack_size != 0 && pthread_attr_setstacksize(&attr, stack_size) != 0) {
    pthread_attr_destroy(&attr);
    return make_error("cannot set thread stack size");
  }
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(body)});
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(std::string("cannot create thread: ") + std::strerror(rc));
  // Until this point the creator owns the record, so a failed create frees it; after success, only
  // the thread does.
  start.release();
  return thread;
}

}  // namespace

VoidResult spawn_detached_thread(std::string name, std::function<void()> body) {
  auto thread = start_thread(std::move(name), 0, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  // Once detached, the thread releases its own resources when it ends, and no handle is kept.
  pthread_detach(*thread);
  return {};
}

VoidResult spawn_thread_and_join(std::string name, std::size_t stack_size, std::function<void()> body) {
  auto thread = start_thread(std::move(name), stack_size, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  int rc = pthread_join(*thread, nullptr);
  if (rc != 0) return make_error(std::string("cannot join thread: ") + std::strerror(rc));
  return {};
}

}  // namespace qorva::platform
