// Argon2id through libargon2.
#include "qm_base/argon2id.h"

#include <argon2.h>

namespace qm_base {

namespace {

Argon2ErrorKind kind_of(int code) {
  switch (code) {
    case ARGON2_SALT_TOO_SHORT:
      return Argon2ErrorKind::SaltTooShort;
    case ARGON2_SALT_TOO_LONG:
      return Argon2ErrorKind::SaltTooLong;
    case ARGON2_PWD_TOO_LONG:
      return Argon2ErrorKind::PasswordTooLong;
    default:
      return Argon2ErrorKind::Refused;
  }
}

}  // namespace

Result<SecretBytes, Argon2Error> argon2id(std::span<const std::uint8_t> password,
                                          std::span<const std::uint8_t> salt,
                                          const Argon2idCost& cost) {
  // libargon2 takes a null pointer only with a zero length; an empty span's
  // pointer may be anything.
  static const std::uint8_t kNothing = 0;
  SecretBytes out(cost.output_len);
  std::uint8_t no_output = 0;
  const int rc = argon2id_hash_raw(cost.passes, cost.memory_kib, cost.lanes,
                                   password.empty() ? &kNothing : password.data(), password.size(),
                                   salt.empty() ? &kNothing : salt.data(), salt.size(),
                                   out.empty() ? &no_output : out.data(), out.size());
  if (rc != ARGON2_OK) {
    return make_unexpected(Argon2Error(kind_of(rc), argon2_error_message(rc)));
  }
  return out;
}

}  // namespace qm_base
