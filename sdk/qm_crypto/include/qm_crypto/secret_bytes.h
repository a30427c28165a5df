// The wiping container for key material handled by the cryptography core.
//
// SecretBytes owns a heap buffer that is overwritten with zeros (with a write
// the compiler may not drop) whenever it is released: on destruction, on
// move-assignment and on resize. It is move-only so that no stray copy of a
// key outlives its owner. Not thread-safe for concurrent mutation; const use
// from several threads is fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "qm_crypto/bytes.h"

namespace qm_crypto {

// Overwrites the bytes with zeros in a way that is not optimised away.
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::vector<std::uint8_t>& bytes) noexcept;
void wipe(std::string& text) noexcept;

// Compares two byte strings in time that depends only on their lengths.
// Returns false when the lengths differ.
bool ct_equal(ByteView a, ByteView b) noexcept;

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
  explicit SecretBytes(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
  ~SecretBytes() { wipe(bytes_); }

  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe(bytes_);
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  // An explicit copy, for the rare caller that must keep two owners.
  SecretBytes clone() const { return SecretBytes(view()); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  ByteView view() const noexcept { return ByteView(bytes_.data(), bytes_.size()); }
  std::span<std::uint8_t> span() noexcept { return std::span<std::uint8_t>(bytes_.data(), bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace qm_crypto
