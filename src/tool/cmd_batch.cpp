#include <CLI/CLI.hpp>

#include "tool/commands.h"

void add_batch_command(CLI::App& app) { (void)app; }
