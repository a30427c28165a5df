// Runs test code on a thread with a small stack, where unbounded recursion
// over hostile input shows at once instead of at a depth the main thread's
// large stack happens to survive.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace qm_vault_core::testing {

// Runs `body` to its end on a new thread whose stack is `stack_bytes` long,
// and waits for it. gtest assertions inside `body` count for the calling test.
inline void run_on_small_stack(std::function<void()> body, std::size_t stack_bytes = 256 * 1024) {
  struct Call {
    std::function<void()> body;
    std::exception_ptr thrown;
  } call{std::move(body), nullptr};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* c = static_cast<Call*>(arg);
        try {
          c->body();
        } catch (...) {
          c->thrown = std::current_exception();
        }
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  if (call.thrown) std::rethrow_exception(call.thrown);
}

}  // namespace qm_vault_core::testing
