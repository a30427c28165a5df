// Body sinks of the vault service client: an answer read under a cap that
// depends on the status, and a download held to a size limit that reserves
// only a bounded amount before bytes arrive.
#pragma once

#include <qm_base/http.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qm_transport/sync_error.h"

namespace qm_transport {

// The announced Content-Length, when there is one made of digits only.
inline std::optional<std::uint64_t> announced_length(
    const std::vector<qm_base::HttpHeader>& headers) {
  for (const auto& header : headers) {
    if (!qm_base::eq_ignore_ascii_case(header.name, "Content-Length")) continue;
    std::uint64_t value = 0;
    const char* end = header.value.data() + header.value.size();
    const auto [ptr, ec] = std::from_chars(header.value.data(), end, value);
    if (ec != std::errc() || ptr != end || header.value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Collects an answer: up to `success_cap` bytes for a 2xx status, up to
// `error_cap` otherwise; past the cap the transfer stops and `over_cap` holds.
class CappedAnswer final : public qm_base::HttpBodySink {
 public:
  CappedAnswer(std::size_t success_cap, std::size_t error_cap)
      : success_cap_(success_cap), error_cap_(error_cap) {}

  bool on_head(long status, const std::vector<qm_base::HttpHeader>& /*headers*/) override {
    head_seen_ = true;
    status_ = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    return true;
  }
  bool on_chunk(std::string_view bytes) override {
    const std::size_t cap = status_ >= 200 && status_ <= 299 ? success_cap_ : error_cap_;
    if (bytes.size() > cap - body_.size()) {
      over_cap_ = true;
      return false;
    }
    body_.append(bytes);
    return true;
  }

  bool head_seen() const { return head_seen_; }
  std::uint16_t status() const { return status_; }
  bool over_cap() const { return over_cap_; }
  const std::string& body() const { return body_; }
  std::string take_body() { return std::move(body_); }

 private:
  std::size_t success_cap_;
  std::size_t error_cap_;
  bool head_seen_ = false;
  bool over_cap_ = false;
  std::uint16_t status_ = 0;
  std::string body_;
};

// A 2xx download held in memory under `limit` bytes. Reserves the announced
// length, but never more than `reserve_cap` before the bytes are there. A
// refusal status stops the transfer before the body.
template <class Container>
class LimitedDownload final : public qm_base::HttpBodySink {
 public:
  LimitedDownload(std::uint64_t limit, std::size_t reserve_cap)
      : limit_(limit), reserve_cap_(reserve_cap) {}

  bool on_head(long status, const std::vector<qm_base::HttpHeader>& headers) override {
    head_seen_ = true;
    status_ = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    if (status_ < 200 || status_ > 299) return false;
    if (const auto length = announced_length(headers)) {
      if (*length > limit_) {
        failure_ = SyncError::blob_too_large(*length, limit_);
        return false;
      }
      data_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, reserve_cap_)));
    }
    return true;
  }
  bool on_chunk(std::string_view bytes) override {
    const std::uint64_t total = data_.size() + bytes.size();
    if (total > limit_) {
      failure_ = SyncError::blob_too_large(total, limit_);
      data_ = Container();  // the bytes read so far are dropped
      return false;
    }
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return true;
  }

  bool head_seen() const { return head_seen_; }
  std::uint16_t status() const { return status_; }
  const std::optional<SyncError>& failure() const { return failure_; }
  std::size_t reserved() const { return data_.capacity(); }
  Container take() { return std::move(data_); }

 private:
  std::uint64_t limit_;
  std::size_t reserve_cap_;
  bool head_seen_ = false;
  std::uint16_t status_ = 0;
  std::optional<SyncError> failure_;
  Container data_;
};

}  // namespace qm_transport
