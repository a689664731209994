// aggtool batch: an ensemble of aggregates in one command.
//
// Exit status: 0 done; 1 settings, options or folder refused (nothing
// built); 2 a file could not be written (what was written stays, the
// manifest ends with the last whole row); 3 with --until-ok, the seed list
// ended first; 130 or 143 stopped by SIGINT or SIGTERM after the
// aggregates in progress (the same command resumes).

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "aggregate/aggregate.h"
#include "tool/batch.h"
#include "tool/commands.h"
#include "tool/hdf5_output.h"
#include "tool/settings.h"

namespace {

// Holds the options as CLI11 parsed them, before run() checks and converts them into
// tool::BatchOptions. The optional members stay empty when their option is absent, so run() can
// tell an omitted --kf from a given 0 and work out defaults that depend on other options.
struct BatchCommandOptions {
  std::int32_t npart = 0;
  std::optional<std::int32_t> nsamp;
  std::optional<float> kf, df;
  std::string mode = "cca";
  std::string seeds;
  // hardware_concurrency() may return 0 when the core count is unknown; the max keeps the default
  // at one job, the least that run() accepts.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string out;
  std::int64_t until_ok = 0;
  std::string hdf5;
  std::optional<double> tol;
};

// Ends the command by exception, so nothing after a call runs; the checks in run() rely on this
// when they dereference an optional right after testing it. The reason is printed here because
// CLI11's App::exit prints nothing for a RuntimeError and only returns its code.
[[noreturn]] void refuse(const std::string& why) {
  std::cerr << "aggtool batch: " << why << "\n";
  throw CLI::RuntimeError(tool::batch_refused);
}

// Turns the typed options into a tool::BatchOptions and starts the batch. Every refusal comes
// before run_batch, which creates the output folder, so a refused command leaves no folder or
// manifest behind.
void run(const BatchCommandOptions& c) {
  tool::BatchOptions o;
  const auto mode = tool::parse_mode(c.mode);
  if (!mode) refuse("--mode " + c.mode + ": the mode is cca, pca or chain (or 0, 1, -1)");
  o.settings.mode = *mode;
  o.settings.npart = c.npart;
  o.settings.nsamp = c.nsamp.value_or(c.npart);
  if (*mode != tool::BuildMode::chain && (!c.kf || !c.df))
    refuse("--kf and --df are needed by the " + std::string(tool::mode_name(*mode)) + " mode");
  // The zeros are reached only in chain mode, since the other modes have already been refused
  // without both values.
  o.settings.kf = c.kf.value_or(0.0f);
  o.settings.df = c.df.value_or(0.0f);
  if (const auto why = tool::refusal(o.settings)) refuse(*why);
  if (c.jobs < 1) refuse("--jobs " + std::to_string(c.jobs) + ": at least one job");
  if (c.until_ok < 0) refuse("--until-ok " + std::to_string(c.until_ok) + ": a number of aggregates");
  if (c.seeds.empty() && c.until_ok == 0) refuse("--seeds is needed (or --until-ok N)");
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (c.tol && !(*c.tol >= 0 && *c.tol <= 1)) refuse("--tol " + tool::shortest(*c.tol) + ": 0 to 1");
  std::string problem;
  // The default list, every positive 32-bit seed, is used only with --until-ok, because an empty
  // --seeds without it was refused above.
  const auto seeds = tool::SeedList::parse(c.seeds.empty() ? "1-2147483647" : c.seeds, problem);
  if (!seeds) refuse(problem);
  o.seeds = *seeds;
  o.until_ok = c.until_ok;
  const double suggested = tool::suggested_tol(o.settings);
  o.tol = c.tol.value_or(suggested);
  o.out_dir = c.out;
  o.jobs = c.jobs;
  o.hdf5_path = c.hdf5;
  // Tested now because run_batch writes the HDF5 file only after the last aggregate is built, when
  // a refusal would come too late to save that work.
  if (!o.hdf5_path.empty() && !tool::hdf5_available())
    refuse("--hdf5 is not available: this aggtool was built without HDF5 (install libhdf5-dev "
           "and build again)");
  // The library's own refusals (a law too large for the coordinate file).
  aggregate::Settings l;
  l.npart = o.settings.npart;
  l.nsamp = o.settings.nsamp;
  l.kf = o.settings.kf;
  l.df = o.settings.df;
  l.mode = aggregate::mode_of(static_cast<std::int32_t>(o.settings.mode));
  // The first seed of the list stands for all of them in this check.
  l.seed = o.seeds.at(0);
  if (const auto checked = aggregate::check(l); checked.error) refuse(checked.error.message);
  for (const std::string& w : tool::warnings(o.settings))
    std::cerr << "aggtool batch: warning: " << w << "\n";
  // Without --tol the two values are equal, so only a tolerance typed by the user can bring up
  // this warning. It does not stop the batch.
  if (o.tol < suggested)
    std::cerr << "aggtool batch: warning: contacts of " << tool::mode_name(o.settings.mode)
              << " aggregates of " << o.settings.npart << " monomers drift by more than --tol "
              << tool::shortest(o.tol) << " allows; expect verdicts disconnected or overlap from "
              << "rounding alone (--tol " << tool::shortest(suggested) << " suits this size)\n";
  // A nonzero status leaves as an exception carrying the exit code, so an interrupted batch ends
  // with 130 or 143; batch_done returns normally.
  const int status = tool::run_batch(o);
  if (status != 0) throw CLI::RuntimeError(status);
}

}  // namespace

// Registers the subcommand and its options. CLI11 keeps references to the bound fields and fills
// them when the command line is parsed, after this function has returned, so the options live in a
// shared_ptr.
void add_batch_command(CLI::App& app) {
  auto c = std::make_shared<BatchCommandOptions>();
  CLI::App* cmd = app.add_subcommand(
      "batch",
      "Build aggregates for a list of seeds into DIR/<name>_<seed>.dat (the console program's "
      "bytes), with a manifest and a quality record for each");
  cmd->add_option("--npart", c->npart, "monomers of each aggregate (1 to 80000)")->required();
  cmd->add_option("--nsamp", c->nsamp, "monomers of the sample clusters are paired from "
                                       "(npart to 80000; default npart)");
  cmd->add_option("--kf", c->kf, "prefactor of the law Rg = 2 (N/kf)^(1/Df), diameter convention");
  cmd->add_option("--df", c->df, "fractal dimension of the law (1 to 3)");
  cmd->add_option("--mode", c->mode, "cca (cluster-cluster), pca (particle-cluster) or chain; "
                                     "or 0, 1, -1")->capture_default_str();
  cmd->add_option("--seeds", c->seeds, "seeds: a range 1-200, a list 1,5,9, or both 1-10,20");
  cmd->add_option("--jobs", c->jobs, "aggregates built at once (default: the number of cores)")->capture_default_str();
  cmd->add_option("--out", c->out, "folder of the files and the manifest")->required();
  cmd->add_option("--until-ok", c->until_ok,
                  "draw seeds in order (from --seeds, or 1, 2, 3, ...) until this many pass the "
                  "quality record; the manifest keeps every seed tried");
  cmd->add_option("--tol", c->tol, "contact tolerance of the quality record, in monomer radii "
                                   "(default: 1e-3, wider for large aggregates; see the README)");
  cmd->add_option("--hdf5", c->hdf5, "also write every aggregate, its record and the manifest "
                                     "to this HDF5 file");
  // Capturing the pointer by value keeps the options alive as long as the subcommand holds its
  // callback; a reference capture would dangle.
  cmd->callback([c] { run(*c); });
}
