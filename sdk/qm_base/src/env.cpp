// The system environment and the scriptable one for tests.
#include "qm_base/env.h"

namespace qm_base {
namespace {

class SystemEnv final : public Env {
 public:
  const Clock& clock() const override { return SystemClock::instance(); }
  Result<void, RandomError> random_bytes(std::span<std::uint8_t> out) const override {
    return qm_base::random_bytes(out);
  }
};

}  // namespace

const Env& Env::system() {
  static const SystemEnv env;
  return env;
}

void TestEnv::script(std::span<const std::uint8_t> bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  script_.insert(script_.end(), bytes.begin(), bytes.end());
}

void TestEnv::fail_at_call(std::size_t n, int error_number) {
  const std::lock_guard<std::mutex> lock(mutex_);
  fail_call_ = calls_ + n;
  fail_errno_ = error_number;
}

std::size_t TestEnv::random_calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

Result<void, RandomError> TestEnv::random_bytes(std::span<std::uint8_t> out) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++calls_;
  if (fail_call_ && *fail_call_ == calls_) return make_unexpected(RandomError::system(fail_errno_));
  std::size_t filled = 0;
  while (filled < out.size() && !script_.empty()) {
    out[filled++] = script_.front();
    script_.pop_front();
  }
  if (filled == out.size()) return {};
  return qm_base::random_bytes(out.subspan(filled));
}

}  // namespace qm_base
