// Dedup stores of the FHIR sync run: the keys of resources already handled.
// A run adds its keys only once its completion is recorded, so a run that
// fails never makes its resources look handled.
//
// Thread safety: a store is used by one run at a time.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace qm_ingestion {

class DedupStore {
 public:
  virtual ~DedupStore() = default;
  // Whether `key` is known.
  virtual bool contains(std::string_view key) const = 0;
  // Adds `key`; true when it was not known before.
  virtual bool insert(std::string key) = 0;
};

// Keys in memory, empty at creation.
class InMemoryDedupStore final : public DedupStore {
 public:
  bool contains(std::string_view key) const override {
    return keys_.find(std::string(key)) != keys_.end();
  }
  bool insert(std::string key) override { return keys_.insert(std::move(key)).second; }
  std::size_t size() const noexcept { return keys_.size(); }

 private:
  std::unordered_set<std::string> keys_;
};

}  // namespace qm_ingestion
