// A read view: one SQLite read transaction on a vault file, held across many
// reads of one reader instead of one transaction per statement.
//
// A reader that makes many small reads and keeps every answer anyway (the
// edge resolver) asks the handle for a view and passes it to the reads that
// take one. The view's reads run on a read-only connection of its own, never
// on the connection the handle writes through, so a write neither fails nor
// waits because a view is open (the file is in WAL mode: readers do not block
// writers).
//
// What a read through a view returns is what the same read without it would
// return at the moment the view's transaction started. The transaction
// starts anew before the next read whenever the handle has finished any other
// operation since (a write, or another reader's call), so a view always sees
// every write made through its handle before the read. Writes made through
// other handles or processes show once the transaction starts anew.
//
// A view of an in-memory store, an empty (default or moved-from) view, or one
// whose connection cannot be opened reads exactly as the plain reads do.
//
// Thread-safety: a view belongs to one thread at a time; its reads take the
// handle's store lock like every other operation. REQUIRES: the handle
// outlives its views.
#pragma once

#include <memory>

namespace qm_vault_core {

class ReadView {
 public:
  // An empty view: reads through it are plain reads.
  ReadView() noexcept;
  // Ends the transaction and hands the connection back to the handle.
  ~ReadView();
  ReadView(ReadView&&) noexcept;
  ReadView& operator=(ReadView&&) noexcept;
  ReadView(const ReadView&) = delete;
  ReadView& operator=(const ReadView&) = delete;

  struct State;

 private:
  explicit ReadView(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
  friend class VaultCore;
};

}  // namespace qm_vault_core
