// The local record client's session, presence proof and QR content.
#include "qm_corvalis/vyr_client.h"

#include <cstdio>

#include "qm_base/time.h"

namespace qm_corvalis {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::string timestamp(const qm_base::UnixTime& instant) {
  return qm_base::format_rfc3339(instant, qm_base::SecondsFormat::AutoSi, false).value_or("");
}

// The whole seconds of (later - earlier), truncated toward zero.
std::int64_t whole_seconds_between(const qm_base::UnixTime& earlier,
                                   const qm_base::UnixTime& later) {
  const __int128 nanos =
      (static_cast<__int128>(later.seconds) - earlier.seconds) * kNanosPerSecond +
      (static_cast<__int128>(later.nanos) - earlier.nanos);
  const __int128 seconds = nanos / kNanosPerSecond;  // C++ division truncates toward zero
  constexpr __int128 kMax = std::numeric_limits<std::int64_t>::max();
  constexpr __int128 kMin = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds > kMax ? kMax : seconds < kMin ? kMin : seconds);
}

std::optional<qm_base::UnixTime> read_instant(const std::string& text) {
  const auto parsed = qm_base::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

}  // namespace

qm_base::Result<Uuid, qm_base::RandomError> Uuid::random(const qm_base::Env& env) {
  Uuid id;
  QM_TRY(env.random_bytes(id.bytes));
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

qm_base::Result<VYRConfig, qm_base::RandomError> VYRConfig::make_default(const qm_base::Env& env) {
  VYRConfig config;
  QM_TRY_ASSIGN(config.vyr_id, Uuid::random(env));
  QM_TRY_ASSIGN(config.secondary_id, Uuid::random(env));
  return config;
}

std::string_view as_str(VYRState state) {
  switch (state) {
    case VYRState::Locked:
      return "Locked";
    case VYRState::Unlocked:
      return "Unlocked";
    case VYRState::Expired:
      return "Expired";
    case VYRState::Error:
      return "Error";
  }
  return "Error";
}

bool UnlockSession::is_active(const qm_base::Clock& clock) const {
  const auto expiry = read_instant(expires_at);
  return expiry && clock.now() < *expiry;
}

std::int64_t UnlockSession::time_remaining_seconds(const qm_base::Clock& clock) const {
  const auto expiry = read_instant(expires_at);
  if (!expiry) return 0;
  const std::int64_t left = whole_seconds_between(clock.now(), *expiry);
  return left < 0 ? 0 : left;
}

UnlockResult VYRClient::unlock_local(UnlockMethod method) {
  UnlockResult result;
  const qm_base::UnixTime now = env_->now();
  qm_base::UnixTime expiry = now;
  const std::optional<std::string> expires_at =
      __builtin_add_overflow(now.seconds, config_.session_duration_secs, &expiry.seconds)
          ? std::nullopt
          : qm_base::format_rfc3339(expiry, qm_base::SecondsFormat::AutoSi, false);
  if (!expires_at || !qm_base::parse_rfc3339(*expires_at)) {
    result.error = "session length out of range";
    return result;
  }
  auto session_id = Uuid::random(*env_);
  if (!session_id) {
    result.error = session_id.error().message();
    return result;
  }
  UnlockSession session{*session_id, timestamp(now), *expires_at, method};
  session_ = session;
  state_ = VYRState::Unlocked;
  result.success = true;
  result.session = std::move(session);
  return result;
}

bool VYRClient::is_unlocked() const {
  return state_ == VYRState::Unlocked && session_ && session_->is_active(env_->clock());
}

bool VYRClient::check_session_expired() {
  if (!session_) return false;
  if (session_->is_active(env_->clock())) return false;
  state_ = VYRState::Expired;
  session_.reset();
  return true;
}

bool VYRClient::lock() {
  state_ = VYRState::Locked;
  session_.reset();
  return true;
}

qm_base::Json VYRClient::get_status() const {
  return qm_base::Json{
      {"vyr_id", config_.vyr_id.to_string()},
      {"state", as_str(state_)},
      {"unlocked", is_unlocked()},
      {"session_remaining_seconds",
       session_ ? session_->time_remaining_seconds(env_->clock()) : std::int64_t{0}}};
}

bool LocalPresenceProof::is_recent(std::int64_t max_age_secs, const qm_base::Clock& clock) const {
  const auto proven = read_instant(proven_at);
  if (!proven) return false;
  return whole_seconds_between(*proven, clock.now()) <= max_age_secs;
}

LocalPresenceProof create_presence_proof(PresenceMethod method, const Uuid& subject_id,
                                         const qm_base::Clock& clock) {
  return LocalPresenceProof{timestamp(clock.now()), subject_id, method};
}

std::string MobileAssistQR::to_json() const {
  std::string out = "{\"vyr_id\":";
  qm_base::write_json_string(out, vyr_id.to_string());
  out += ",\"challenge\":";
  qm_base::write_json_string(out, challenge);
  out += ",\"expires_at\":";
  qm_base::write_json_string(out, expires_at);
  out += '}';
  return out;
}

qm_base::Json MobileAssistQR::to_qr_payload() const {
  return qm_base::Json{
      {"vyr_id", vyr_id.to_string()}, {"challenge", challenge}, {"expires_at", expires_at}};
}

}  // namespace qm_corvalis
