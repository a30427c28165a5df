// Durable whole-file writes: a file is replaced so that a crash at any moment
// leaves either the old contents or the whole new ones, never a mix, and the
// new file is readable and writable by its owner only (it may hold health
// data or key material).
//
// Thread safety: safe to call from several threads for different paths; two
// writers of one path at once must be serialised by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qm_base {

// The step at which a durable write failed.
enum class FileWriteStep : std::uint8_t {
  kWrite,   // creating, writing or flushing the temporary file
  kRename,  // moving it into place, or flushing the directory that holds it
};

struct FileWriteFailure {
  FileWriteStep step = FileWriteStep::kWrite;
  int error_number = 0;  // errno of the failed call
};

// Writes the concatenation of `parts` to `path`: to `path + ".tmp"` first
// (created 0600 without following a link; an existing one is truncated and
// made 0600), flushed, renamed over `path`, then the directory is flushed so
// the rename itself survives a crash. Returns nothing on success, else the
// step and the system's error number; a failure before the rename leaves
// `path` as it was.
std::optional<FileWriteFailure> write_file_durably(
    const std::string& path, std::span<const std::span<const std::uint8_t>> parts);

}  // namespace qm_base
