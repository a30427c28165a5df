// The one injectable seam for the outside world's randomness and time.
//
// Code that draws random bytes or reads the current time takes an Env
// (usually as a last parameter defaulting to Env::system()), so that tests
// can fix the clock, script the random bytes or make the random source fail
// at a chosen call, and see that a failure gives the documented error and
// never a half-built value.
//
// Thread-safety: Env::system() may be used from any thread. TestEnv's
// setters and draws are synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "qm_base/random.h"
#include "qm_base/result.h"
#include "qm_base/time.h"

namespace qm_base {

class Env {
 public:
  virtual ~Env() = default;

  // The source of the current time.
  virtual const Clock& clock() const = 0;
  // Fills `out` with random bytes, or returns a RandomError (the contents of
  // `out` are then unspecified and must not be used).
  [[nodiscard]] virtual Result<void, RandomError> random_bytes(
      std::span<std::uint8_t> out) const = 0;

  // The current instant of clock().
  UnixTime now() const { return clock().now(); }

  // The real environment: the system clock and getrandom(2) (qm_base::random_bytes).
  static const Env& system();
};

// An environment for tests: a fixed clock, and random bytes from the system
// source unless a script or a failure says otherwise.
class TestEnv final : public Env {
 public:
  explicit TestEnv(UnixTime start = {}) : clock_(start) {}

  const Clock& clock() const override { return clock_; }
  // The clock, to set or move it.
  FixedClock& fixed_clock() { return clock_; }

  // Draws are served from these bytes, in order, before any other source; a
  // draw larger than what is left takes the rest from the system source.
  void script(std::span<const std::uint8_t> bytes);
  // The n-th draw from now on (1 for the next one) fails with `error_number`;
  // the draws before and after it succeed.
  void fail_at_call(std::size_t n, int error_number = 5 /* EIO */);
  // The number of draws made so far, failed ones included.
  std::size_t random_calls() const;

  [[nodiscard]] Result<void, RandomError> random_bytes(std::span<std::uint8_t> out) const override;

 private:
  FixedClock clock_;
  mutable std::mutex mutex_;
  mutable std::deque<std::uint8_t> script_;
  mutable std::size_t calls_ = 0;
  std::optional<std::size_t> fail_call_;
  int fail_errno_ = 0;
};

}  // namespace qm_base
