// Every file of the reader's fuzz corpus (the seeds taken from the reader's
// test table and the inputs of past findings) read through the same checks
// as the fuzz target applies, in every build of the tests.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_checks.h"
#include "test_support.h"

using namespace aggregate::detail;

namespace {

TEST(ReaderCorpus, EveryFileEndsInItsValuesOrAFailureMessage) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(AGGREGATE_FUZZ_CORPUS)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  ASSERT_FALSE(files.empty()) << "no corpus in " << AGGREGATE_FUZZ_CORPUS;
  for (const auto& f : files) {
    const std::string bytes = test_support::read_file(f);
    const std::span<const unsigned char> file(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              bytes.size());
    EXPECT_EQ(reader_checks::fault_of(file), "") << f.filename();
  }
}

}  // namespace
