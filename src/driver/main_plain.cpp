// The reference program: the console program with the complete contact
// searches, for the comparisons of the benchmark.
#include "api/build.h"
#include "driver/run_driver.h"

int main() { return aggregate::detail::run_driver(aggregate::detail::build_plain); }
