// The ledger of uploaded segments: uploads waiting for the service's
// confirmation and the marker that owes a confirmation of every segment.
#include "history_store/store_internal.h"

namespace qm_vault {

using namespace history_detail;

bool ResidencyStore::confirm_all_owed() {
  auto guard = lock();
  auto stmt = guard->prepare_cached("SELECT 1 FROM store_meta WHERE key = ?1");
  if (!stmt || !(*stmt)->bind(1, kConfirmAllKey)) return false;
  auto step = (*stmt)->step();
  return step && *step == sql::Statement::Step::row;
}

}  // namespace qm_vault
