// libFuzzer target of the coordinate-file reader of the tools (both
// layouts, from memory and from a file). A reading that breaks one of the
// checks of tests/fuzz/ensemble_checks.h, and any crash, leak or undefined
// behaviour that the sanitizers see, is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ensemble_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string f = aggregate::detail::ensemble_checks::coordinate_fault(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!f.empty()) {
    std::fprintf(stderr, "%s\n", f.c_str());
    std::abort();
  }
  return 0;
}
