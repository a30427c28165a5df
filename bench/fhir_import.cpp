// Throughput of FHIR import against the bare strict reading of the same JSON.
//
// The official FHIR R4 examples of the ten imported types (cached by
// scripts/fetch-fhir-examples; CORVALIS_FHIR_EXAMPLES may name them),
// repeated with fresh ids to N resources (N = 10^4, 10^5):
//   import  strict read of each resource text, an in-memory fetcher, and a
//           sync run (dedup keys, dispatch to the normalisers, provenance
//           filter, graph nodes, audit events)
//   parse   the strict read of the same texts alone
// "ratio:" lines are import over parse; the import should keep at least a
// fifth of the parse rate.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "qm_base/json.h"
#include "qm_ingestion/pipeline.h"

namespace {

namespace fs = std::filesystem;
using qm_base::Json;
using qm_ingestion::InMemoryFhirFetch;

constexpr std::int64_t kSizes[] = {10'000, 100'000};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// An environment variable's text, or null when unset or empty.
const char* env_text(const char* name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any other thread exists
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

std::optional<fs::path> examples_dir() {
  if (const char* env = env_text("CORVALIS_FHIR_EXAMPLES")) return fs::path(env);
  fs::path cache;
  if (const char* xdg = env_text("XDG_CACHE_HOME")) {
    cache = xdg;
  } else if (const char* home = env_text("HOME")) {
    cache = fs::path(home) / ".cache";
  } else {
    return std::nullopt;
  }
  const fs::path dir = cache / "corvalis" / "hl7.fhir.r4.examples-4.0.1" / "package";
  if (fs::is_directory(dir)) return dir;
  return std::nullopt;
}

struct Example {
  std::string type;
  Json resource;
};

std::vector<Example> load_examples(const fs::path& dir) {
  std::vector<Example> out;
  for (const std::string& type : qm_ingestion::SyncRunConfig::default_resource_types()) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(type + "-", 0) == 0 && entry.path().extension() == ".json") {
        files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      auto parsed = qm_base::parse_json(text.str());
      check(parsed.has_value(), "example parses");
      if (qm_base::get_str(*parsed, "resourceType") == type) out.push_back({type, *parsed});
    }
  }
  return out;
}

// N resource texts cycling through the examples, each copy with its own id.
struct Fixture {
  std::vector<std::string> types;
  std::vector<std::string> texts;
};

Fixture fixture(const std::vector<Example>& examples, std::int64_t n) {
  Fixture f;
  for (std::int64_t i = 0; i < n; ++i) {
    const Example& e = examples[static_cast<std::size_t>(i) % examples.size()];
    Json copy = e.resource;
    copy["id"] =
        std::string(qm_base::get_str(e.resource, "id").value_or("x")) + "-" + std::to_string(i);
    f.types.push_back(e.type);
    f.texts.push_back(qm_base::json_text(copy));
  }
  return f;
}

std::size_t import_path(const Fixture& f) {
  InMemoryFhirFetch fetch(100);
  for (std::size_t i = 0; i < f.texts.size(); ++i) {
    auto parsed = qm_base::parse_json(f.texts[i]);
    check(parsed.has_value(), "parse");
    fetch.add(f.types[i], std::move(*parsed));
  }
  auto pipeline = qm_ingestion::IngestionPipeline<
      qm_audit_ledger::InMemoryAuditStorage, qm_ingestion::InMemoryDedupStore, InMemoryFhirFetch,
      qm_ingestion::NullControlPlaneClient>::open({}, {}, std::move(fetch), {});
  check(pipeline.has_value(), "pipeline");
  qm_ingestion::SyncRunConfig config;
  config.issuer_id = "bench";
  config.patient_id = "pat";
  config.resource_types = qm_ingestion::SyncRunConfig::default_resource_types();
  config.mode = qm_ingestion::SyncMode::Primora;
  auto result = pipeline->run_sync(config);
  check(result.has_value(), "run");
  check(result->resources_fetched == f.texts.size(), "every resource fetched");
  return result->nodes.size();
}

std::size_t parse_path(const Fixture& f) {
  std::size_t objects = 0;
  for (const std::string& text : f.texts) {
    auto parsed = qm_base::parse_json(text);
    check(parsed.has_value(), "parse");
    objects += parsed->is_object() ? 1 : 0;
  }
  return objects;
}

int run(const qm_bench::Options& options) {
  const auto dir = examples_dir();
  if (!dir) {
    std::printf("bench_fhir_import: FHIR R4 examples not found; run scripts/fetch-fhir-examples\n");
    return 0;
  }
  const std::vector<Example> examples = load_examples(*dir);
  check(!examples.empty(), "examples found");
  qm_bench::Runner runner("bench_fhir_import", options);
  using Work = std::function<void()>;
  for (const std::int64_t n : kSizes) {
    const std::string name = "fhir_import/" + std::to_string(n);
    if (!runner.selected(name)) continue;
    const auto f = std::make_shared<const Fixture>(fixture(examples, n));
    runner.compare(name, n, {"import", [f]() -> Work { return [f] { import_path(*f); }; }},
                   {"parse", [f]() -> Work { return [f] { parse_path(*f); }; }});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
