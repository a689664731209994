// The readers of manifests and coordinate files on the inputs of their
// fuzz targets: every file of both corpora (the seeds and the inputs of
// past findings) read through the checks the targets apply, in every build
// of the tests; and the findings, each as the reading it must give.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ensemble/manifest.h"
#include "ensemble_checks.h"
#include "tool_support.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;

TEST(EnsembleReaderCorpus, EveryFileHoldsTheChecksOfItsFuzzTarget) {
  using Check = std::string (*)(std::string_view);
  const std::pair<const char*, Check> corpora[] = {
      {AGGREGATE_MANIFEST_CORPUS, ensemble_checks::manifest_fault},
      {AGGREGATE_COORDINATE_CORPUS, ensemble_checks::coordinate_fault},
  };
  for (const auto& [dir, fault_of] : corpora) {
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(fault_of(tool_test::read_file(e.path().string())), "") << e.path();
    }
    EXPECT_GE(files, 10u) << "the corpus in " << dir << " is missing";
  }
}

TEST(ManifestJsonLines, SeedsBeyond32BitsAreNotReadAsTheirLowBits) {
  // Found by the fuzz target: 4294967297 was read as seed 1, and the
  // resume then paired that line with seed 1's row.
  tool_test::Scratch dir;
  const std::string path = dir / "manifest.jsonl";
  tool_test::write_file(path,
                        "{\"npart\":3,\"seed\":4294967297}\n{\"npart\":3,\"seed\":-2147483649}\n"
                        "{\"npart\":3,\"seed\":18446744073709551615}\n{\"npart\":3,\"seed\":2147483647}\n"
                        "{\"npart\":3,\"seed\":-2147483648}\n{\"npart\":3,\"seed\":1.0}\n"
                        "{\"npart\":3,\"seed\":-7}\n{\"npart\":3,\"seed\":5}\n");
  const ensemble::JsonRows rows = ensemble::read_manifest_jsonl(path);
  // Seeds of a batch are 0 to 2^31 - 1: the others are no row's.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows.count({3, 2147483647}));
  EXPECT_TRUE(rows.count({3, 5}));
  EXPECT_FALSE(rows.count({3, 1})) << "4294967297 read as its low bits";
}

}  // namespace
