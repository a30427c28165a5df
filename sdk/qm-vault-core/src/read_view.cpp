// Read views of a vault handle; see read_view.h.
//
// A view's connection is read-only and used only under the handle's store
// lock, so whichever thread holds the lock may end any view's transaction
// (end_read_views). Connections of closed views are kept, a few, for the
// next views: opening one parses the schema again.
#include "qm_vault_core/read_view.h"

#include <algorithm>

#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::size_t kMaxIdleReaders = 4;

// Opens a read-only connection on the vault file; nullopt when it cannot.
std::optional<sql::Connection> open_reader(const std::string& path) {
  sql::OpenOptions options;
  options.read_only = true;
  options.create = false;
  options.threading = sql::ThreadingMode::no_mutex;
  auto conn = sql::Connection::open(path, options);
  if (!conn) return std::nullopt;
  return std::move(*conn);
}

// Ends the view's use of its connection: the transaction, the registration,
// and the connection itself (kept for later views while it is sound).
// REQUIRES: the store lock is held.
void release(ReadView::State& view) {
  if (!view.conn) return;
  VaultCore::Impl& impl = *view.impl;
  detail::end_view_transaction(view);
  std::erase(impl.open_views, &view);
  if (view.conn && impl.idle_readers.size() < kMaxIdleReaders) {
    impl.idle_readers.push_back(std::move(*view.conn));
  }
  view.conn.reset();
}

}  // namespace

ReadView::ReadView() noexcept = default;
ReadView::ReadView(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ReadView::ReadView(ReadView&&) noexcept = default;

ReadView& ReadView::operator=(ReadView&& other) noexcept {
  if (this != &other) {
    ReadView old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

ReadView::~ReadView() {
  if (!state_ || !state_->conn) return;
  auto& lock = state_->impl->store_lock;
  lock.lock();
  release(*state_);
  lock.unlock_quietly();
}

ReadView VaultCore::read_view() {
  auto state = std::make_unique<ReadView::State>();
  state->impl = impl_.get();
  return ReadView(std::move(state));
}

void VaultCore::note_change_elsewhere() {
  // Releasing the store lock counts a finished operation.
  std::lock_guard lock(impl_->store_lock);
}

namespace detail {

void end_view_transaction(ReadView::State& view) {
  if (!view.in_transaction) return;
  view.in_transaction = false;
  // A read transaction has nothing to keep; should even ROLLBACK fail, the
  // connection is dropped rather than reused in an unknown state.
  if (view.conn->exec("COMMIT").has_value()) return;
  if (view.conn->exec("ROLLBACK").has_value()) return;
  std::erase(view.impl->open_views, &view);
  view.conn.reset();
}

void end_read_views(VaultCore::Impl& impl) {
  // end_view_transaction may drop a view from the list.
  const auto views = impl.open_views;
  for (ReadView::State* view : views) end_view_transaction(*view);
}

sql::Connection* view_connection(VaultCore::Impl& impl, ReadView::State* view) {
  if (view == nullptr) return nullptr;
  if (view->impl != &impl) {
    throw qm_base::ProgrammingError("a read view used with another vault handle");
  }
  if (!impl.path) return nullptr;
  if (!view->conn) {
    if (!impl.idle_readers.empty()) {
      view->conn = std::move(impl.idle_readers.back());
      impl.idle_readers.pop_back();
    } else {
      view->conn = open_reader(*impl.path);
      if (!view->conn) return nullptr;
    }
    impl.open_views.push_back(view);
  }
  if (view->in_transaction && view->started_at != impl.store_lock.finished()) {
    end_view_transaction(*view);
    if (!view->conn) return nullptr;
  }
  if (!view->in_transaction) {
    if (!view->conn->exec("BEGIN").has_value()) {
      std::erase(impl.open_views, view);
      view->conn.reset();
      return nullptr;
    }
    view->in_transaction = true;
    view->started_at = impl.store_lock.finished();
  }
  return &*view->conn;
}

}  // namespace detail

}  // namespace qm_vault_core
