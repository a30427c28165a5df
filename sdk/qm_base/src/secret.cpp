// Wiping containers for secret bytes and constant-time comparison.
#include "qm_base/secret.h"

#include <sodium.h>

#include <cstring>
#include <new>

namespace qm_base {

void wipe(std::span<std::uint8_t> bytes) noexcept {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

void wipe(std::string& text) noexcept {
  // Grow to the capacity first so that the unused tail of the buffer (where
  // earlier, longer contents may linger) is wiped too; no allocation happens.
  text.resize(text.capacity());
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

void wipe(std::vector<std::uint8_t>& bytes) noexcept {
  bytes.resize(bytes.capacity());
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  bytes.clear();
}

bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  if (a.size() != b.size()) return false;
  // Accumulate every difference; no branch depends on the contents.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference = difference | static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

namespace {
std::uint8_t* allocate_zeroed(std::size_t size) {
  if (size == 0) return nullptr;
  return new std::uint8_t[size]();
}
}  // namespace

SecretBytes::SecretBytes(std::size_t size) : data_(allocate_zeroed(size)), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes)
    : data_(allocate_zeroed(bytes.size())), size_(bytes.size()) {
  if (size_ != 0) std::memcpy(data_, bytes.data(), size_);
}

SecretBytes SecretBytes::from_string(std::string_view text) {
  return SecretBytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SecretBytes::~SecretBytes() { clear(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SecretBytes SecretBytes::clone() const { return SecretBytes(span()); }

void SecretBytes::resize(std::size_t size) {
  if (size == size_) return;
  SecretBytes grown(size);
  if (size_ != 0 && size != 0) std::memcpy(grown.data_, data_, size < size_ ? size : size_);
  *this = std::move(grown);
}

void SecretBytes::clear() noexcept {
  if (data_ != nullptr) {
    sodium_memzero(data_, size_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qm_base
