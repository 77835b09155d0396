// Cross-build agreement: every build renders the same registered cases from
// the same seeded inputs and writes the resulting bytes; the win32 run
// compares them with the native run's, which `make test` runs first.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "module_harness.h"

namespace vfxtest {

struct AgreementCase {
  std::string name;    // unique; names the output file
  std::string module;  // module file name without .vfx
  RenderSetup setup;
  // Keyframes per parameter name: (time 0..1000, value) points.
  std::vector<std::pair<std::string, std::vector<std::pair<int32_t, double>>>> keyframes;
  uint32_t seed = 1;  // seeds the random sourceA, sourceB and target
};

// Registers cases at start-up: `static const bool registered = AddAgreementCases({...});`
bool AddAgreementCases(std::vector<AgreementCase> cases);
const std::vector<AgreementCase>& AgreementCases();

}  // namespace vfxtest
