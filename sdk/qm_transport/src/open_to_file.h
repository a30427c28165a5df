// Opening sealed data into a file that appears only when the whole input
// authenticated: the plaintext goes to `target` + ".tmp" (0600), is flushed,
// and is renamed over `target` on success; on failure the temporary file is
// removed and `target` is untouched.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

#include "qm_transport/stream_io.h"
#include "qm_transport/sync_error.h"

namespace qm_transport::detail {

template <class Open>
SyncResult<std::uint64_t> open_to_file(const std::filesystem::path& target, Open&& open) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  auto to_sync = [](const IoError& e) {
    return SyncError::snapshot_error("write: " + e.message());
  };
  auto result = [&]() -> SyncResult<std::uint64_t> {
    QM_TRY_ASSIGN(FileSink sink, FileSink::create(tmp), to_sync);
    QM_TRY_ASSIGN(const std::uint64_t opened, std::forward<Open>(open)(sink));
    QM_TRY(rename_durably(tmp, target), to_sync);
    return opened;
  }();
  if (!result) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
  }
  return result;
}

}  // namespace qm_transport::detail
