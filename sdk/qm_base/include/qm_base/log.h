// Diagnostic log lines of the core.
//
// A line reads "[component] message" (component such as "kernel" or
// "veyra/synthesis"). Lines go to standard error and, when the environment
// variable VEYRA_LOG_SYSLOG is "1" (read once, at the first line), also to the
// system log with a priority matching the level. Tests replace both with a
// sink. A message is kept to one line: CR and LF in it are written as "\r"
// and "\n".
//
// Secrets never reach a line: formatting a SecretBytes or SecretArray argument
// does not compile (the log functions' constraints refuse it, and the secret
// types have no formatter).
//
// Thread-safety: every function may be called from any thread; a line is
// written with a single call so lines do not interleave.
#pragma once

#include <fmt/core.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "qm_base/secret.h"

namespace qm_base {

enum class LogLevel { debug, info, warn, error };

// Receives each line that passes the level filter: its level, the component
// and the message (without the bracketed prefix).
using LogSink =
    std::function<void(LogLevel level, std::string_view component, std::string_view message)>;

// Replaces the destination of log lines and returns the previous sink. An
// empty sink restores the default (standard error and the system log).
LogSink set_log_sink(LogSink sink);

// Lines below `level` are dropped. Default LogLevel::info.
void set_log_level(LogLevel level);
[[nodiscard]] LogLevel log_level();

// Writes one line (subject to the level filter).
void log_line(LogLevel level, std::string_view component, std::string_view message);

// Installs a sink for the lifetime of the object and restores the previous
// one afterwards. For tests.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink) : previous_(set_log_sink(std::move(sink))) {}
  ~ScopedLogSink() { set_log_sink(std::move(previous_)); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  LogSink previous_;
};

// An argument that may be formatted into a log line: anything but a secret.
template <class T>
concept Loggable = !is_secret_v<T>;

// Formats with fmt and writes one line.
template <Loggable... Args>
void log_at(LogLevel level, std::string_view component, fmt::format_string<Args...> format,
            Args&&... args) {
  if (level < log_level()) return;
  log_line(level, component, fmt::vformat(format, fmt::make_format_args(args...)));
}

template <Loggable... Args>
void log_debug(std::string_view component, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::debug, component, format, std::forward<Args>(args)...);
}
template <Loggable... Args>
void log_info(std::string_view component, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::info, component, format, std::forward<Args>(args)...);
}
template <Loggable... Args>
void log_warn(std::string_view component, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::warn, component, format, std::forward<Args>(args)...);
}
template <Loggable... Args>
void log_error(std::string_view component, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::error, component, format, std::forward<Args>(args)...);
}

namespace detail {
// True when the value of VEYRA_LOG_SYSLOG (nullptr when unset) turns on the
// system log: exactly "1".
[[nodiscard]] bool syslog_requested(const char* env_value) noexcept;
}  // namespace detail

}  // namespace qm_base
