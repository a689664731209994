// The reference program: the console program with the complete contact
// searches, for the comparisons of the benchmark.
#include "aggregation/search_mode.h"
#include "api/build.h"
#include "driver/run_driver.h"

int main() { return run_driver(build_with<PlainSearch>); }
