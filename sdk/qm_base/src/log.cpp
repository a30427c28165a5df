// Log line routing: the level filter, the replaceable sink, and the default
// destinations (standard error, and the system log when VEYRA_LOG_SYSLOG is
// "1").
#include "qm_base/log.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace qm_base {

namespace detail {
bool syslog_requested(const char* env_value) noexcept {
  return env_value != nullptr && std::strcmp(env_value, "1") == 0;
}
}  // namespace detail

namespace {

std::atomic<LogLevel> g_level{LogLevel::info};

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The installed sink; nullptr means the default destinations.
std::shared_ptr<const LogSink>& installed_sink() {
  static std::shared_ptr<const LogSink> sink;
  return sink;
}

bool syslog_enabled() {
  // Read once: the static's initialiser runs on one thread while others wait,
  // and the library never changes the environment.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, see above
  static const bool enabled = detail::syslog_requested(std::getenv("VEYRA_LOG_SYSLOG"));
  return enabled;
}

int syslog_priority(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return LOG_DEBUG;
    case LogLevel::info:
      return LOG_INFO;
    case LogLevel::warn:
      return LOG_WARNING;
    case LogLevel::error:
      return LOG_ERR;
  }
  return LOG_INFO;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing standard error
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void default_sink(LogLevel level, std::string_view component, std::string_view message) {
  std::string line;
  line.reserve(component.size() + message.size() + 4);
  line.append("[").append(component).append("] ").append(message);
  if (syslog_enabled()) syslog(syslog_priority(level), "%s", line.c_str());
  line.push_back('\n');
  write_all(STDERR_FILENO, line);
}

// Keeps a message on one line, so that text from outside cannot forge
// further lines.
std::string one_line(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (char c : message) {
    if (c == '\n') {
      text.append("\\n");
    } else if (c == '\r') {
      text.append("\\r");
    } else {
      text.push_back(c);
    }
  }
  return text;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::shared_ptr<const LogSink> replacement;
  if (sink) replacement = std::make_shared<const LogSink>(std::move(sink));
  std::lock_guard lock(sink_mutex());
  std::shared_ptr<const LogSink> previous = std::exchange(installed_sink(), std::move(replacement));
  return previous ? *previous : LogSink();
}

void set_log_level(LogLevel level) { g_level.store(level, std::memory_order_relaxed); }

LogLevel log_level() { return g_level.load(std::memory_order_relaxed); }

void log_line(LogLevel level, std::string_view component, std::string_view message) {
  if (level < log_level()) return;
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = installed_sink();
  }
  const std::string prefix = one_line(component);
  const std::string text = one_line(message);
  if (sink) {
    (*sink)(level, prefix, text);
  } else {
    default_sink(level, prefix, text);
  }
}

}  // namespace qm_base
