// Containers for secret bytes and the helpers that handle them safely.
//
// Keys, the VMK, shares, phrases, seeds and codes live in a SecretBytes (any
// length) or a SecretArray<N> (fixed length). Both wipe their bytes with
// sodium_memzero when they are destroyed, reassigned or cleared, cannot be
// copied implicitly, and have no printing of any kind: no operator<<, no fmt
// formatter, no range interface that a generic printer could walk. Compare
// secrets only with ct_equal, whose running time depends on the lengths alone.
//
// Thread-safety: like a std::vector; concurrent reads are safe, a write needs
// the caller's lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace qm_base {

// Overwrites every byte of `bytes` with zero in a way the compiler cannot
// elide. Safe on an empty span.
void wipe(std::span<std::uint8_t> bytes) noexcept;

// Overwrites the whole buffer of `text` (its size and unused capacity, the
// short-string buffer included) with zero, then leaves it empty.
void wipe(std::string& text) noexcept;

// Overwrites the whole buffer of `bytes` (size and capacity), then leaves it
// empty.
void wipe(std::vector<std::uint8_t>& bytes) noexcept;

// Returns true when `a` and `b` have the same length and the same bytes. For
// inputs of equal length the running time does not depend on their contents
// (no early exit); a length mismatch returns false at once, since lengths are
// not secret.
bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// A heap buffer of secret bytes that is wiped when it goes away.
class SecretBytes {
 public:
  // An empty secret.
  SecretBytes() noexcept = default;
  // `size` zero bytes, to be filled by the caller (for example by random_bytes).
  explicit SecretBytes(std::size_t size);
  // A copy of `bytes`. The caller still owns and wipes its own copy.
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  // A copy of the bytes of `text` (a phrase, a code). The caller wipes `text`.
  static SecretBytes from_string(std::string_view text);

  ~SecretBytes();

  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // Moving hands the buffer over; the source is left empty.
  SecretBytes(SecretBytes&& other) noexcept;
  // Wipes and frees this object's old bytes, then takes over `other`'s.
  SecretBytes& operator=(SecretBytes&& other) noexcept;

  // An explicit copy, for the rare place that needs two owners.
  [[nodiscard]] SecretBytes clone() const;

  [[nodiscard]] std::uint8_t* data() noexcept { return data_; }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
  [[nodiscard]] std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }

  // Changes the length to `size`; kept bytes stay, new bytes are zero. The old
  // buffer is wiped before it is freed.
  void resize(std::size_t size);
  // Wipes and frees the bytes; the secret becomes empty.
  void clear() noexcept;

  // Equality on secrets must be constant-time: use ct_equal.
  bool operator==(const SecretBytes&) const = delete;

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

inline bool ct_equal(const SecretBytes& a, const SecretBytes& b) noexcept {
  return ct_equal(a.span(), b.span());
}

// A fixed-size secret held inline (keys of a known length, nonces kept
// private). Moving copies the bytes and wipes the source.
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() noexcept = default;
  // A copy of `bytes`. REQUIRES: bytes.size() == N.
  explicit SecretArray(std::span<const std::uint8_t, N> bytes) noexcept {
    for (std::size_t i = 0; i < N; ++i) bytes_[i] = bytes[i];
  }
  ~SecretArray() { wipe(bytes_); }

  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { wipe(other.bytes_); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      wipe(other.bytes_);
    }
    return *this;
  }

  [[nodiscard]] SecretArray clone() const noexcept {
    SecretArray copy;
    copy.bytes_ = bytes_;
    return copy;
  }

  [[nodiscard]] std::uint8_t* data() noexcept { return bytes_.data(); }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] static constexpr std::size_t size() noexcept { return N; }
  [[nodiscard]] std::span<std::uint8_t, N> span() noexcept {
    return std::span<std::uint8_t, N>(bytes_);
  }
  [[nodiscard]] std::span<const std::uint8_t, N> span() const noexcept {
    return std::span<const std::uint8_t, N>(bytes_);
  }

  bool operator==(const SecretArray&) const = delete;

 private:
  std::array<std::uint8_t, N> bytes_{};
};

template <std::size_t N>
bool ct_equal(const SecretArray<N>& a, const SecretArray<N>& b) noexcept {
  return ct_equal(a.span(), b.span());
}

// True for the secret containers; log.h refuses to format such a value.
template <class T>
struct is_secret : std::false_type {};
template <>
struct is_secret<SecretBytes> : std::true_type {};
template <std::size_t N>
struct is_secret<SecretArray<N>> : std::true_type {};
template <class T>
inline constexpr bool is_secret_v = is_secret<std::remove_cvref_t<T>>::value;

// Secrets are never streamed.
std::ostream& operator<<(std::ostream&, const SecretBytes&) = delete;
template <std::size_t N>
std::ostream& operator<<(std::ostream&, const SecretArray<N>&) = delete;

}  // namespace qm_base
