// libFuzzer target of the settings-file reader: any bytes at all go through
// the three read steps in the run's order. A step that ends otherwise than
// with its values or with a correctly spelled failure message, and any
// crash, leak or undefined behaviour that the sanitizers see, is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string f = aggregate::detail::reader_checks::fault_of(std::span<const unsigned char>(data, size));
  if (!f.empty()) {
    std::fprintf(stderr, "%s\n", f.c_str());
    std::abort();
  }
  return 0;
}
