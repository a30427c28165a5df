// Byte sources and sinks for the chunked streams, with the input and output
// failures they report. A failure's message is the standard lower-case
// description of its kind ("unexpected end of file", "other error", ...),
// which the stream messages put after "read: " or "write: ".
//
// Thread safety: a source or sink is used by one thread at a time.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace qm_transport {

enum class IoErrorKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  Interrupted,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
  StorageFull,
  Other,
};

}  // namespace qm_transport

template <>
struct qm_base::ErrorCases<qm_transport::IoErrorKind> {
  using K = qm_transport::IoErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::NotFound, "not_found", "entity not found"},
      {K::PermissionDenied, "permission_denied", "permission denied"},
      {K::AlreadyExists, "already_exists", "entity already exists"},
      {K::Interrupted, "interrupted", "operation interrupted"},
      {K::InvalidInput, "invalid_input", "invalid input parameter"},
      {K::InvalidData, "invalid_data", "invalid data"},
      {K::UnexpectedEof, "unexpected_eof", "unexpected end of file"},
      {K::WriteZero, "write_zero", "write zero"},
      {K::StorageFull, "storage_full", "no storage space"},
      {K::Other, "other", "other error"},
  };
};

namespace qm_transport {

struct IoError : qm_base::Error<IoErrorKind> {
  using Error::Error;
  // The kind that an errno value stands for.
  static IoError from_errno(int error_number);
};

template <class T>
using IoResult = qm_base::Result<T, IoError>;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `out.size()` bytes; 0 only at the end of the source. May
  // fail with Interrupted, which readers retry.
  virtual IoResult<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes` or fails.
  virtual IoResult<void> write_all(std::span<const std::uint8_t> bytes) = 0;
  virtual IoResult<void> flush() = 0;
};

// Fills `out` from the source until it is full or the source ends, retrying
// interrupted reads. Returns the number of bytes read.
IoResult<std::size_t> read_full(ByteSource& source, std::span<std::uint8_t> out);

// Bytes held in memory (not owned).
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Exactly `length` bytes of another source: the rest of it is not read, and
// a source that ends early fails with UnexpectedEof.
class ExactLengthSource final : public ByteSource {
 public:
  ExactLengthSource(ByteSource& inner, std::uint64_t length) : inner_(inner), left_(length) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  ByteSource& inner_;
  std::uint64_t left_;
};

// Appends to a vector (not owned).
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  IoResult<void> write_all(std::span<const std::uint8_t> bytes) override;
  IoResult<void> flush() override { return {}; }

 private:
  std::vector<std::uint8_t>& out_;
};

// A file opened for reading.
class FileSource final : public ByteSource {
 public:
  static IoResult<FileSource> open(const std::filesystem::path& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;
  IoResult<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  explicit FileSource(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A file created (or truncated) with mode 0600; `flush` flushes it to stable
// storage.
class FileSink final : public ByteSink {
 public:
  static IoResult<FileSink> create(const std::filesystem::path& path);
  FileSink(FileSink&& other) noexcept;
  FileSink& operator=(FileSink&&) = delete;
  ~FileSink() override;
  IoResult<void> write_all(std::span<const std::uint8_t> bytes) override;
  IoResult<void> flush() override;

 private:
  explicit FileSink(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Moves `from` over `to` and flushes the directory of `to`.
IoResult<void> rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qm_transport
