#include "driver/run_driver.h"

int main() { return run_driver(); }
