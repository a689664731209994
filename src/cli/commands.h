#pragma once

// The subcommands of aggtool, each defined in its own cmd_<name>.cpp.

namespace CLI {
class App;
}

namespace aggregate::detail::cli {

void add_batch_command(CLI::App& app);
void add_report_command(CLI::App& app);
void add_render_command(CLI::App& app);
void add_plot_command(CLI::App& app);
void add_view_command(CLI::App& app);
void add_export_command(CLI::App& app);
void add_join_command(CLI::App& app);
void add_analyze_command(CLI::App& app);
void add_tem_command(CLI::App& app);

}  // namespace aggregate::detail::cli
