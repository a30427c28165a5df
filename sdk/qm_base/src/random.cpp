// Random bytes from getrandom(2) and UUIDs of version 4.
#include "qm_base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace qm_base {

RandomError RandomError::system(int error_number, SourceLocation where) {
  char buffer[256] = {};
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* description = strerror_r(error_number, buffer, sizeof buffer);
  RandomError error(RandomErrorKind::System, description, where);
  error.error_number = error_number;
  return error;
}

RandomError RandomError::no_bytes(SourceLocation where) {
  return RandomError(RandomErrorKind::NoBytes, {}, where);
}

namespace detail {

Result<void, RandomError> random_bytes_from(GetrandomFn source, std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = source(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      const int error_number = errno;
      if (error_number == EINTR) continue;
      return make_unexpected(RandomError::system(error_number));
    }
    // A source that makes no progress would spin forever; treat it as failed.
    if (got == 0 || static_cast<std::size_t>(got) > out.size() - filled)
      return make_unexpected(RandomError::no_bytes());
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace detail

namespace {
ssize_t system_getrandom(void* buffer, std::size_t length, unsigned int flags) {
  return ::getrandom(buffer, length, flags);
}
}  // namespace

Result<void, RandomError> random_bytes(std::span<std::uint8_t> out) {
  return detail::random_bytes_from(&system_getrandom, out);
}

Result<std::vector<std::uint8_t>, RandomError> random_vector(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  QM_TRY(random_bytes(bytes));
  return bytes;
}

Result<SecretBytes, RandomError> random_secret(std::size_t size) {
  SecretBytes secret(size);
  QM_TRY(random_bytes(secret.span()));
  return secret;
}

Result<std::string, RandomError> uuid_v4() {
  std::uint8_t bytes[16];
  QM_TRY(random_bytes(bytes));
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // variant 10xx (RFC 4122)
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace qm_base
