// The console program's threads from AGGREGATE_THREADS.

#include "driver/thread_setting.h"

#include <gtest/gtest.h>

using namespace aggregate::detail;

namespace {

// Calls thread_setting directly with a value and a core count, so the environment and the
// machine's own cores play no part. Unset and blank values take the given cores without a warning,
// held within 1 to 1024: 0 cores give 1 and 5000 give 1024.
TEST(ThreadSetting, ValuesAndWhatTheyGive) {
  // The part of the warning common to the rows with 8 cores. The last row spells out its own text
  // because one core is written in the singular.
  const std::string warned_8 = " is not a whole number from 1 to 1024: building on all 8 cores\n";
  struct Row {
    const char* value;  // nullptr: unset
    unsigned cores;
    std::int32_t threads;
    std::string warning;
  };
  const Row rows[] = {
      {nullptr, 8, 8, ""},
      {nullptr, 0, 1, ""},  // the system does not know its cores
      {nullptr, 5000, 1024, ""},
      {"", 8, 8, ""},
      {" \t ", 8, 8, ""},
      {"1", 8, 1, ""},
      {"2", 8, 2, ""},
      {" 3\t", 8, 3, ""},
      {"16", 8, 16, ""},  // more than the cores: as asked
      {"1024", 8, 1024, ""},
      {"1025", 8, 8, "AGGREGATE_THREADS=1025" + warned_8},
      {"0", 8, 8, "AGGREGATE_THREADS=0" + warned_8},
      {"-2", 8, 8, "AGGREGATE_THREADS=-2" + warned_8},
      {"+2", 8, 8, "AGGREGATE_THREADS=+2" + warned_8},
      {"2.5", 8, 8, "AGGREGATE_THREADS=2.5" + warned_8},
      {"2 3", 8, 8, "AGGREGATE_THREADS=2 3" + warned_8},
      {"all", 8, 8, "AGGREGATE_THREADS=all" + warned_8},
      {"99999999999", 8, 8, "AGGREGATE_THREADS=99999999999" + warned_8},
      {"x", 1, 1,
       "AGGREGATE_THREADS=x is not a whole number from 1 to 1024: building on all 1 core\n"},
  };
  for (const Row& r : rows) {
    // A null value cannot be turned into a std::string, so an unset one is traced by a word of its
    // own.
    SCOPED_TRACE(r.value ? std::string("\"") + r.value + "\"" : std::string("unset"));
    const ThreadSetting t = thread_setting(r.value, r.cores);
    EXPECT_EQ(t.threads, r.threads);
    EXPECT_EQ(t.warning, r.warning);
  }
}

}  // namespace
