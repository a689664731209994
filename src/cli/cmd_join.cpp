// aggtool join: merges the manifest parts that the shards of a batch
// (aggtool batch --shard K/M) wrote into their folder.
//
// Exit status: 0 joined; 1 refused (not a folder of shards, parts of other
// options or another number of shards, in use by a batch); 2 a file could
// not be written; 3 aggregates are missing or found twice (nothing written
// for that folder; the messages say which shards to run again).

#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/option_values.h"
#include "ensemble/hdf5_output.h"
#include "ensemble/join.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

struct JoinOptions {
  std::string dir;
  std::string hdf5;
};

}  // namespace

void add_join_command(CLI::App& app) {
  auto o = std::make_shared<JoinOptions>();
  CLI::App* cmd = app.add_subcommand(
      "join",
      "Merge the manifest parts of the shards of a batch (DIR/manifest.part-K.csv, .jsonl) into "
      "DIR/manifest.csv and .jsonl in seed order, as one batch without shards writes them; "
      "report aggregates that are missing or found twice");
  cmd->add_option("dir", o->dir, "folder of the batch (or of a sweep: every row's folder)")
      ->required();
  add_output(cmd, "--hdf5", o->hdf5, "also write the joined batch to this HDF5 file");
  cmd->callback([o] {
    if (const std::string why = o->hdf5.empty() ? "" : ensemble::hdf5_unavailable(); !why.empty()) {
      std::cerr << "aggtool join: --hdf5 is not available: " << why << "\n";
      throw CLI::RuntimeError(ensemble::join_refused);
    }
    const int status = ensemble::run_join(o->dir, o->hdf5, [](const std::string& line) {
      std::cerr << "aggtool join: " << line << "\n";
    });
    if (status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace aggregate::detail::cli
