/*
 * Runs the console program with the library's own build, run_driver's default argument.
 */
#include "driver/run_driver.h"

int main() { return aggregate::detail::run_driver(); }
