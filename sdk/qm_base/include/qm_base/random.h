// Random bytes and version-4 UUIDs from the operating system.
//
// Every random byte comes from getrandom(2) on the kernel's pool. An
// interrupted or short read is retried; any other failure is returned as a
// RandomError and never replaced by a weaker source.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qm_base/result.h"
#include "qm_base/secret.h"

namespace qm_base {

// The ways the operating system can fail to supply random bytes.
enum class RandomErrorKind : std::uint8_t {
  System,   // getrandom reported an error; detail: the system's description
  NoBytes,  // getrandom returned nothing (or more than asked)
};

}  // namespace qm_base

template <>
struct qm_base::ErrorCases<qm_base::RandomErrorKind> {
  using K = qm_base::RandomErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::System, "system", "random source failed: {}"},
      {K::NoBytes, "no_bytes", "random source failed: no bytes returned"},
  };
};

namespace qm_base {

// The operating system could not supply random bytes.
struct RandomError : Error<RandomErrorKind> {
  using Error::Error;

  int error_number = 0;  // errno reported by getrandom, or 0 when it returned nothing

  // getrandom failed with `error_number`.
  static RandomError system(int error_number, SourceLocation where = SourceLocation::current());
  // getrandom made no progress.
  static RandomError no_bytes(SourceLocation where = SourceLocation::current());
};

// Fills `out` with random bytes. Returns nothing on success; on failure a
// RandomError, and the contents of `out` are then unspecified (callers must
// not use them).
[[nodiscard]] Result<void, RandomError> random_bytes(std::span<std::uint8_t> out);

// Returns `size` random bytes, or a RandomError.
[[nodiscard]] Result<std::vector<std::uint8_t>, RandomError> random_vector(std::size_t size);

// Returns `size` random bytes held in a wiping container (for keys, salts of
// secrets, seeds), or a RandomError.
[[nodiscard]] Result<SecretBytes, RandomError> random_secret(std::size_t size);

// Returns a random UUID of version 4 as 36 lower-case characters
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b), or a
// RandomError.
[[nodiscard]] Result<std::string, RandomError> uuid_v4();

namespace detail {
// The getrandom(2) signature; tests substitute a failing or slow source.
using GetrandomFn = ssize_t (*)(void* buffer, std::size_t length, unsigned int flags);
// random_bytes drawing from `source` instead of getrandom.
[[nodiscard]] Result<void, RandomError> random_bytes_from(GetrandomFn source,
                                                          std::span<std::uint8_t> out);
}  // namespace detail

}  // namespace qm_base
