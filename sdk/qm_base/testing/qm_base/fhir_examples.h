// Where the official FHIR R4 example resources are cached for tests that read
// real clinical data. scripts/fetch-fhir-examples fetches them (it needs the
// npm registry) and scripts/test passes their folder in CORVALIS_FHIR_EXAMPLES;
// without either, tests that need them skip.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace qm_base::testing {

inline std::optional<std::filesystem::path> fhir_examples_dir() {
  namespace fs = std::filesystem;
  const auto env = [](const char* name) -> const char* {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): tests read it before starting threads
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
  };
  fs::path dir;
  if (const char* named = env("CORVALIS_FHIR_EXAMPLES")) {
    dir = named;
  } else if (const char* xdg = env("XDG_CACHE_HOME")) {
    dir = fs::path(xdg) / "corvalis" / "hl7.fhir.r4.examples-4.0.1" / "package";
  } else if (const char* home = env("HOME")) {
    dir = fs::path(home) / ".cache" / "corvalis" / "hl7.fhir.r4.examples-4.0.1" / "package";
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace qm_base::testing

// Skips the current test when the examples are not cached; otherwise declares
// `var` as their folder.
#define QM_REQUIRE_FHIR_EXAMPLES(var)                                                      \
  const auto var##_found = ::qm_base::testing::fhir_examples_dir();                        \
  if (!var##_found) {                                                                      \
    GTEST_SKIP() << "FHIR R4 examples not found: scripts/fetch-fhir-examples caches them " \
                    "(it needs the npm registry); CORVALIS_FHIR_EXAMPLES may name them";   \
  }                                                                                        \
  const std::filesystem::path& var = *var##_found
