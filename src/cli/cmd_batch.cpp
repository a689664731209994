// aggtool batch: an ensemble of aggregates in one command; a shard of one
// (--shard K/M); or the batches of a sweep file's rows (--sweep FILE). The
// exit statuses are those of cli/batch_report.h.

#include <algorithm>
#include <filesystem>
#include <map>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "aggregate/aggregate.h"
#include "cli/batch_report.h"
#include "cli/commands.h"
#include "cli/option_values.h"
#include "cli/signals.h"
#include "cores/free_cores.h"
#include "ensemble/batch.h"
#include "ensemble/growth_options.h"
#include "ensemble/hdf5_output.h"
#include "ensemble/resume.h"
#include "ensemble/settings.h"
#include "ensemble/shard.h"
#include "ensemble/sweep.h"

namespace aggregate::detail::cli {

using namespace ensemble;

namespace {

// The options as CLI11 writes them, before any of them is judged. An empty optional means the
// option was not typed, which lets a default from elsewhere apply; a field with a built-in default
// cannot show that, so settings_given and precision_given record it separately.
struct BatchCommandOptions {
  std::string npart;
  std::optional<std::int32_t> nsamp;
  std::optional<float> kf, df;
  std::string mode = "cca";
  std::string kf_convention = "diameter";
  std::string precision = "reference";
  std::string radii = "equal";
  std::string seeds;
  std::optional<std::int64_t> jobs;  // default: the cores free over the threads of each
  std::int64_t threads = 1;
  std::string out;
  // 0 means the option is off, and run then insists on --seeds.
  std::int64_t until_ok = 0;
  std::string hdf5;
  std::optional<double> tol;
  std::string shard;
  std::string sweep;
  bool check = false;
  // The growth models' parameters, by GrowthParameter, as typed.
  std::optional<double> step, volume_fraction, box_side, sticking;
  std::optional<std::int32_t> clusters;
  std::optional<std::int64_t> max_moves;
  // Filled by the callback in add_batch_command with dashed names such as --kf. A single batch
  // reads it too: run looks in it for --npart, and take_tunable and take_growth refuse options the
  // mode does not take by it.
  std::vector<std::string> settings_given;  // the settings' options given, for --sweep
  // Kept out of settings_given because --precision may accompany --sweep, while a name in that
  // list is refused there.
  bool precision_given = false;
};

// Finds only the names the callback collects: --precision, --radii or --tol would give false here
// even when typed.
bool given(const BatchCommandOptions& c, const std::string& option) {
  return std::find(c.settings_given.begin(), c.settings_given.end(), option) !=
         c.settings_given.end();
}

// Ends the command by an exception that carries the exit status. Being noreturn, it lets the
// callers dereference an optional right after testing it.
[[noreturn]] void refuse(const std::string& why) {
  std::cerr << "aggtool batch: " << why << "\n";
  throw CLI::RuntimeError(batch_refused);
}

// The sizes of --npart: one, or several (each seed built at each; nsamp
// each size's own unless given).
void take_sizes(const BatchCommandOptions& c, ensemble::BatchOptions& o) {
  std::string problem;
  const auto sizes = ensemble::parse_sizes(c.npart, problem);
  if (!sizes) refuse(problem);
  // With several sizes this holds the last one only; run puts each size in turn into a copy before
  // it asks the library for refusals.
  o.settings.npart = sizes->back();
  // 0 stands for each size's own sample. With --nsamp absent, --npart 200 gives 200 here, while
  // --npart 100,200 gives 0.
  o.settings.nsamp = c.nsamp.value_or(sizes->size() == 1 ? sizes->back() : 0);
  // A single size leaves o.sizes as it was, and the two refusals below concern several sizes only.
  if (sizes->size() == 1) return;
  o.sizes = *sizes;
  if (c.until_ok > 0)
    refuse("--until-ok with several sizes: give one --npart to draw seeds until enough pass");
  if (!c.hdf5.empty())
    refuse("--hdf5 with several sizes: the HDF5 file holds one size; write one for each from "
           "a batch of that size");
}

// The law of a tunable mode: kf and Df (but for the chain) and the kf
// convention; no growth model's parameter.
void take_tunable(const BatchCommandOptions& c, ensemble::BatchOptions& o) {
  const aggregate::Mode mode = o.settings.mode;
  // The growth parameters are looked at before kf and Df, so a stray --step is reported even when
  // --kf is missing too.
  for (const GrowthParameter p : growth_parameters)
    if (given(c, option_name(p))) refuse(unread_refusal(mode, p, option_name(p)));
  if (mode != aggregate::Mode::chain && (!c.kf || !c.df))
    refuse("--kf and --df are needed by the " + std::string(aggregate::mode_name(mode)) + " mode");
  // Only the chain mode can get here without a value, since the check above stops the others; its
  // missing kf and Df become 0.
  o.settings.kf = c.kf.value_or(0.0f);
  o.settings.df = c.df.value_or(0.0f);
  const auto convention = aggregate::kf_convention_of(c.kf_convention);
  if (!convention)
    refuse("--kf-convention " + c.kf_convention + ": the convention is diameter or radius");
  o.settings.kf_convention = *convention;
}

// A growth model's parameters, those it reads only; no sample, law or
// precision of the tunable modes.
void take_growth(const BatchCommandOptions& c, ensemble::BatchOptions& o) {
  const aggregate::Mode mode = o.settings.mode;
  // These options belong to the tunable modes and are outside growth_parameters, so the loop
  // further down would not catch them.
  for (const char* name : {"--nsamp", "--kf", "--df", "--kf-convention"})
    if (given(c, name)) refuse(tunable_setting_refusal(mode, name));
  // The field starts as reference, so its value alone cannot tell a typed request from the
  // default; only a typed one is refused.
  if (c.precision_given && o.settings.precision == aggregate::Precision::reference)
    refuse(tunable_setting_refusal(mode, "--precision reference"));
  // Both options fix the size of the same box, so only one may be given. This comes before the
  // check of what the mode reads: both typed with a mode that reads neither are reported as a
  // conflict first.
  if (c.box_side && c.volume_fraction)
    refuse(box_and_fraction_refusal("--box-side", "--volume-fraction"));
  for (const GrowthParameter p : growth_parameters)
    if (given(c, option_name(p)) && !reads(mode, p)) refuse(unread_refusal(mode, p, option_name(p)));
  // A reference into the settings, so the lines below write straight to them. A parameter not
  // typed falls back on the value already there, which keeps the library's default.
  aggregate::GrowthParameters& g = o.settings.growth;
  g.step = c.step.value_or(g.step);
  g.volume_fraction = c.volume_fraction.value_or(g.volume_fraction);
  g.box_side = c.box_side.value_or(g.box_side);
  g.sticking = c.sticking.value_or(g.sticking);
  g.clusters = c.clusters.value_or(g.clusters);
  g.max_moves = c.max_moves.value_or(g.max_moves);
  // Replaces the sample size that take_sizes set, so this must run after it. take_law then carries
  // the 0 through.
  o.settings.nsamp = 0;
}

// The law as the builds take it (kf in the diameter convention), the kf
// given and its convention kept for the manifest.
void take_law(ensemble::BatchOptions& o) {
  // Saved before check replaces the settings, because kf is converted there. A kf of 1.3 in the
  // radius convention at Df 1.8 becomes about 1.3 x 2^1.8 = 4.5 for the builds, while the manifest
  // keeps 1.3 and radius.
  o.kf_given = o.settings.kf;
  o.kf_convention = o.settings.kf_convention;
  const std::int32_t nsamp = o.settings.nsamp;  // 0: each size its own
  o.settings = aggregate::check(o.settings).settings;
  // Puts the 0 back whatever check returned, so that a sample size settled for the one npart in
  // the settings is not applied to the other sizes.
  if (nsamp == 0) o.settings.nsamp = 0;
}

// The tolerance of a folder's records: --tol, or the one a folder made
// with a tolerance was judged with (so that its rows agree), or nothing
// (derived from each aggregate's rounding).
std::optional<double> folder_tol(const BatchCommandOptions& c, const std::string& dir,
                                 const std::string& where) {
  // A typed tolerance wins without the folder being looked at, and without a message.
  if (c.tol) return c.tol;
  const std::optional<double> recorded = ensemble::recorded_tol(dir);
  if (recorded)
    std::cerr << "aggtool batch: " << where << dir << " was judged with the tolerance "
              << ensemble::shortest(*recorded)
              << " (tol= of its options line); its new aggregates are judged with it too "
                 "(another --out gets the tolerances derived from each aggregate's rounding)\n";
  return recorded;
}

// The tolerances of a sweep's record in DIR (by folder), when there is one.
std::map<std::string, std::optional<double>> recorded_sweep_tols(const std::string& dir) {
  // Returned empty when there is no record or it cannot be read; the caller then has nothing to
  // adopt. An entry without a value is different: the folder is in the record, but with no
  // tolerance.
  std::map<std::string, std::optional<double>> tols;
  std::vector<ensemble::SweepRow> rows;
  ensemble::FileError err;
  std::error_code ec;
  const std::string record = dir + "/" + ensemble::sweep_record_name;
  if (!std::filesystem::exists(record, ec) || !ensemble::read_sweep(record, rows, err)) return tols;
  // Rows that share a folder name leave the tolerance of the last one.
  for (const ensemble::SweepRow& r : rows) tols[r.folder()] = r.tol;
  return tols;
}

// The monomers' radii of --radii. A list's file is named in the options
// line and the manifest's cells, which blanks and commas would split.
aggregate::Radii batch_radii(const std::string& text) {
  const aggregate::ParsedRadii p = aggregate::radii_of(text);
  if (p.error) refuse("--radii: " + p.error.message);
  // Only a list names a file; the other shapes hold numbers. A file called my radii.txt is refused
  // here, before anything is built.
  if (p.radii.shape == aggregate::RadiiShape::list &&
      p.radii.source.find_first_of(" \t,") != std::string::npos)
    refuse("--radii " + text + ": the list's file name holds a blank or a comma, which the "
           "manifest cannot hold; copy or link it under another name");
  return p.radii;
}

// The options every folder of the run shares.
ensemble::BatchOptions common_options(const BatchCommandOptions& c) {
  // Run for a single batch and for a sweep alike, before the two part, so the refusals here hold
  // for both.
  ensemble::BatchOptions o;
  if (!c.shard.empty()) {
    std::string problem;
    const auto shard = ensemble::parse_shard(c.shard, problem);
    if (!shard) refuse(problem);
    o.shard = *shard;
    if (c.until_ok > 0)
      refuse("--until-ok with --shard: a shard cannot know how many aggregates the other shards "
             "have passed; give the seeds with --seeds and keep the rows whose verdict is ok");
    if (!c.hdf5.empty())
      refuse("--hdf5 with --shard: a shard holds only some of the batch; write the file once "
             "every shard is done, with aggtool join DIR --hdf5 FILE");
  }
  // A missing --jobs is tested as 1, so that --threads is still checked. This has to come before
  // both numbers are narrowed to int further down.
  if (const auto why = ensemble::concurrency_refusal(c.jobs.value_or(1), c.threads, "--jobs",
                                                    "--threads"))
    refuse(*why);
  if (c.until_ok < 0) refuse("--until-ok " + std::to_string(c.until_ok) + ": a number of aggregates");
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well. 0
  // and 1 themselves pass.
  if (c.tol && !(*c.tol >= 0 && *c.tol <= 1)) refuse("--tol " + ensemble::shortest(*c.tol) + ": 0 to 1");
  // An empty reason means that HDF5 can be used. Asking now makes the command fail before the
  // builds rather than after them.
  if (!c.hdf5.empty())
    if (const std::string why = ensemble::hdf5_unavailable(); !why.empty())
      refuse("--hdf5 is not available: " + why);
  const auto precision = aggregate::precision_of(c.precision);
  if (!precision) refuse("--precision " + c.precision + ": the precision is reference or refined");
  o.settings.precision = *precision;
  o.settings.radii = batch_radii(c.radii);
  o.until_ok = c.until_ok;
  o.out_dir = c.out;
  // Provisional, as are the threads below: share_out_cores replaces both once the number of
  // aggregates is known.
  o.jobs = static_cast<int>(c.jobs.value_or(1));
  o.settings.threads = static_cast<std::int32_t>(c.threads);
  o.hdf5_path = c.hdf5;
  return o;
}

// The aggregates at once and the threads of each, within the cores free to
// the process for `builds` aggregates: without --jobs, as many at once as
// the cores hold at --threads each; a request beyond the cores is cut, with
// a message (the results do not depend on it).
void share_out_cores(const BatchCommandOptions& c, std::int64_t builds, ensemble::BatchOptions& o) {
  const std::int64_t cores = cores_free();
  // Said only without --jobs. With --jobs the message about the cut, further down, names the
  // threads too, and the user would otherwise read it twice.
  if (!c.jobs && c.threads > cores)
    std::cerr << "aggtool batch: --threads " << c.threads << " asks for more threads than the "
              << cores << " cores free to this process: building with --threads " << cores << "\n";
  // With 16 cores and --threads 4 this gives 4 at once; with --threads 32 the division gives 0,
  // which is raised to 1. The threads must not be 0 here.
  const std::int64_t jobs = c.jobs ? *c.jobs : std::max<std::int64_t>(1, cores / c.threads);
  // No more at once than there are aggregates to build: --jobs 8 for 3 aggregates asks for 3. An
  // empty count is taken as 1, so the request never falls to 0.
  const CoreShare asked{std::min(jobs, std::max<std::int64_t>(builds, 1)), c.threads, false};
  const CoreShare given = share_cores(asked.jobs, asked.threads, cores);
  if (given.cut && c.jobs) {
    std::string request = "--jobs " + std::to_string(*c.jobs);
    // Explains why the figures in the message differ from what was typed, as in --jobs 8 (for 3
    // aggregates) with --threads 4.
    if (asked.jobs < *c.jobs) request += " (for " + std::to_string(asked.jobs) + " aggregates)";
    request += " with --threads " + std::to_string(c.threads);
    std::cerr << "aggtool batch: " << describe_cut(request, asked, given, cores) << "\n";
  }
  o.jobs = static_cast<int>(given.jobs);
  o.settings.threads = static_cast<std::int32_t>(given.threads);
}

// The radii of --radii for a sweep's row: a growth model builds equal spheres.
aggregate::Radii sweep_radii(const aggregate::Radii& radii, aggregate::Mode mode,
                             const std::string& where) {
  // The place in the sweep file leads the message, since --radii holds for the whole sweep but
  // only this row conflicts with it.
  if (radii.shape != aggregate::RadiiShape::equal && aggregate::is_growth_model(mode))
    refuse(where + "--radii " + aggregate::radii_name(radii) + ": the growth model " +
           std::string(aggregate::mode_name(mode)) + " builds equal spheres");
  return radii;
}

// Turns each row into the options of one folder, then hands them all to the library's function of
// the same name. Returns the exit status and leaves the throwing to run. The common options come
// by value because the share of the cores is written into them.
int run_sweep(const BatchCommandOptions& c, ensemble::BatchOptions common) {
  // The first name in the list ends the command. The loop variable hides the function given inside
  // this loop.
  for (const std::string& given : c.settings_given)
    refuse(given + " with --sweep: the sweep file gives the settings of each row");
  if (!c.hdf5.empty())
    refuse("--hdf5 with --sweep: the file holds one batch; write one for a row's folder on its own "
           "(see docs/aggtool.md)");
  std::vector<ensemble::SweepRow> rows;
  ensemble::FileError err;
  if (!ensemble::read_sweep(c.sweep, rows, err)) refuse(ensemble::describe(err));
  std::vector<ensemble::BatchOptions> folders;
  std::vector<std::optional<double>> tols;
  // Read before the library is handed this run's new record for the same folder.
  const auto recorded = recorded_sweep_tols(c.out);
  bool adopted = false;
  std::int64_t builds = 0;
  for (const ensemble::SweepRow& r : rows) builds += r.seeds.size();
  // Must come before the loop below, since each row copies its jobs and threads from the common
  // options.
  share_out_cores(c, builds, common);
  for (const ensemble::SweepRow& r : rows) {
    ensemble::BatchOptions o = common;
    // Replaces all the settings, the shared ones included. Precision, radii and threads are
    // therefore put back one by one below, and a further shared setting would need the same.
    o.settings = r.settings;
    const std::string where = c.sweep + ":" + std::to_string(r.line) + ": ";
    // A growth model's row builds in doubles whatever --precision says,
    // unless it says reference.
    if (!aggregate::is_growth_model(r.settings.mode))
      o.settings.precision = common.settings.precision;
    else if (c.precision_given && common.settings.precision == aggregate::Precision::reference)
      refuse(where + tunable_setting_refusal(r.settings.mode, "--precision reference"));
    o.settings.radii = sweep_radii(common.settings.radii, r.settings.mode, where);
    // Overrides even a typed --precision reference. Only tunable modes get here with unequal
    // radii, as sweep_radii refuses them for growth models.
    if (o.settings.radii.shape != aggregate::RadiiShape::equal)
      o.settings.precision = aggregate::Precision::refined;  // polydisperse builds are in double
    o.settings.threads = common.settings.threads;
    o.kf_given = r.kf_given;
    o.kf_convention = r.kf_convention;
    o.seeds = r.seeds;
    // The row's own tolerance comes first, then --tol: a row with 0.01 keeps it under --tol 0.02.
    // Only when both are missing is the earlier record consulted.
    o.tol = r.tol ? r.tol : c.tol;
    if (const auto there = recorded.find(r.folder()); !o.tol && there != recorded.end()) {
      o.tol = there->second;
      // Set only when a real tolerance was taken over; a folder recorded without one changes
      // nothing and needs no message.
      adopted = adopted || o.tol.has_value();
    }
    o.out_dir = c.out + "/" + r.folder();
    // A copy for the warnings alone, with kf and its convention as the row gives them, so that
    // they speak of the user's numbers. The builds keep o.settings.
    aggregate::Settings typed = o.settings;
    typed.kf = r.kf_given;
    typed.kf_convention = r.kf_convention;
    for (const std::string& w : ensemble::warnings(typed))
      std::cerr << "aggtool batch: " << where << "warning: " << w << "\n";
    // One entry for each row, in the order of the rows, for sweep_record to pair them. It holds
    // the tolerance finally chosen, adopted ones included, and is taken before o is moved away.
    tols.push_back(o.tol);
    folders.push_back(std::move(o));
  }
  if (adopted)
    std::cerr << "aggtool batch: the rows of the sweep in " << c.out
              << " without a tolerance of their own go on with the tolerances of its "
              << ensemble::sweep_record_name << ", as they were built\n";
  // Declared outside the block because the watcher refers to it and report_batch still reads it
  // after the watcher is gone.
  StopSignals signals;
  ensemble::BatchResult r;
  {
    CommandWatcher watcher(signals);
    r = ensemble::run_sweep(c.out, std::move(folders), ensemble::sweep_record(rows, tols),
                            c.check, watcher);
  }
  return report_batch(r, signals);
}

// The whole command once the options are parsed. Success returns normally; a nonzero status leaves
// as a CLI::RuntimeError, as refusals do.
void run(const BatchCommandOptions& c) {
  ensemble::BatchOptions o = common_options(c);
  if (!c.sweep.empty()) {
    const int status = run_sweep(c, o);
    if (status != 0) throw CLI::RuntimeError(status);
    return;
  }
  // Checked here and not marked as required in CLI11, because a sweep must go without it.
  if (std::find(c.settings_given.begin(), c.settings_given.end(), "--npart") == c.settings_given.end())
    refuse("--npart is needed (or --sweep FILE)");
  const auto mode = ensemble::parse_mode(c.mode);
  if (!mode)
    refuse("--mode " + c.mode + ": the mode is cca, pca or chain (or 0, 1, -1), or a growth "
                                "model: bpca, bcca, dla, dlca, rlca");
  // Set before the calls below, since take_growth and take_tunable read the mode from the
  // settings.
  o.settings.mode = *mode;
  take_sizes(c, o);
  if (aggregate::is_growth_model(*mode))
    take_growth(c, o);
  else
    take_tunable(c, o);
  // The tool's refusals, then the library's own (a law too large for the
  // coordinate file), at every size.
  for (const std::int32_t n : ensemble::sizes_of(o)) {
    // A copy for each size, so that o.settings keeps the npart that take_sizes chose.
    aggregate::Settings at = o.settings;
    at.npart = n;
    if (const auto why = ensemble::refusal(at)) refuse(*why);
  }
  // Kept before take_law converts kf, so that the warnings further down judge the law as it was
  // typed.
  const aggregate::Settings typed = o.settings;
  take_law(o);
  if (c.seeds.empty() && c.until_ok == 0) refuse("--seeds is needed (or --until-ok N)");
  std::string problem;
  // Without --seeds, --until-ok N draws from seeds 1 to 1000 N: a law
  // that passes less often than that ends with the list (status 3) rather
  // than filling the disk.
  const std::int64_t last = std::min<std::int64_t>(2147483647, 1000 * c.until_ok);
  const auto seeds =
      ensemble::SeedList::parse(c.seeds.empty() ? "1-" + std::to_string(last) : c.seeds, problem);
  if (!seeds) refuse(problem);
  o.seeds = *seeds;
  for (const std::string& w : ensemble::warnings(typed))
    std::cerr << "aggtool batch: warning: " << w << "\n";
  // Left until the options have passed their checks, so a refused command prints no message about
  // the folder's tolerance.
  o.tol = folder_tol(c, o.out_dir, "");
  // With --until-ok the number of builds is not known beforehand, so the library's limit on
  // threads stands in for it and the length of the seed list does not narrow the jobs.
  share_out_cores(c, c.until_ok > 0 ? aggregate::max_threads : o.seeds.size(), o);
  StopSignals signals;
  ensemble::BatchResult r;
  {
    CommandWatcher watcher(signals);
    r = ensemble::run_batch(o, c.check, watcher);
  }
  const int status = report_batch(r, signals);
  if (status != 0) throw CLI::RuntimeError(status);
}

// The options of the aggregates' settings.
void add_settings_options(CLI::App* cmd, BatchCommandOptions* c) {
  // The fields are bound by address, so the options object must stay in place until parsing is
  // over. A new option that a sweep should refuse must also be added to the list of names in the
  // callback.
  cmd->add_option("--npart", c->npart,
                  "monomers of each aggregate (1 to 80000); or several sizes, every seed built at "
                  "each: a list 100,200,500, a range 100-1000:100 (in steps of 100) or both");
  add_integer(cmd, "--nsamp", c->nsamp, "monomers of the sample clusters are paired from "
                                        "(npart to 80000; default npart)");
  add_real(cmd, "--kf", c->kf, "prefactor of the law: Rg = 2 (N/kf)^(1/Df) in the diameter "
                               "convention (default), Rg = (N/kf)^(1/Df) in the radius one");
  add_real(cmd, "--df", c->df, "fractal dimension of the law (1 to 3)");
  cmd->add_option("--kf-convention", c->kf_convention,
                  "diameter (kf about 4.5 for soot at Df 1.8; the console program's) or radius "
                  "(kf' about 1.3, much of the literature's: the builds take kf = kf' 2^Df)")
      ->capture_default_str();
  cmd->add_option("--mode", c->mode, "cca (cluster-cluster), pca (particle-cluster) or chain; "
                                     "or 0, 1, -1; or a growth model: bpca, bcca, dla, dlca, "
                                     "rlca (docs/growth-models.md)")->capture_default_str();
  cmd->add_option("--precision", c->precision,
                  "reference (the console program's bytes) or refined (every quantity of the "
                  "sticking in double precision: contacts within 1e-5 at every size); of every "
                  "row of a sweep")
      ->capture_default_str();
  cmd->add_option("--radii", c->radii,
                  "the monomers' radii: equal, lognormal:SIGMA_G, normal:MEAN,SD or list:FILE "
                  "(polydisperse monomers, in double precision, files DIR/<name>_<seed>.xyz with "
                  "a radius column; of every row of a sweep)")
      ->capture_default_str();
  cmd->add_option("--seeds", c->seeds, "seeds: a range 1-200, a list 1,5,9, or both 1-10,20");
}

// The options of the growth models' parameters (each refused for a mode
// that does not read it; the library's ranges).
void add_growth_options(CLI::App* cmd, BatchCommandOptions* c) {
  // The defaults named in these texts are the library's: the fields stay empty when not typed, and
  // take_growth then leaves the library's value alone.
  add_real(cmd, "--step", c->step, "dla, dlca, rlca: the straight steps taken near other "
                                   "monomers, in monomer radii, (0, 2] (default 1)");
  add_real(cmd, "--volume-fraction", c->volume_fraction,
           "dlca, rlca: share of the periodic box that the monomers fill, (0, 0.38) (default "
           "0.001)");
  add_real(cmd, "--box-side", c->box_side, "dlca, rlca: the box's side in monomer radii "
                                           "instead of --volume-fraction");
  add_real(cmd, "--sticking", c->sticking, "rlca: probability that a contact sticks, (0, 1] "
                                           "(default 0.01)");
  add_integer(cmd, "--clusters", c->clusters, "dlca, rlca: the run ends when this many clusters "
                                              "are left, 1 to npart (default 1)");
  add_integer(cmd, "--max-moves", c->max_moves,
              "dlca, rlca: moves after which a run that has not finished ends the batch (status "
              "4); 0, the default: 20000 a monomer (divided by --sticking for rlca)");
}

}  // namespace

void add_batch_command(CLI::App& app) {
  // Shared with the callback below, which keeps the object alive after this function returns; the
  // options registered here hold plain pointers into it.
  auto c = std::make_shared<BatchCommandOptions>();
  CLI::App* cmd = app.add_subcommand(
      "batch",
      "Build aggregates for a list of seeds into DIR/<name>_<seed>.dat (the console program's "
      "bytes), with a manifest and a quality record for each");
  add_settings_options(cmd, c.get());
  add_growth_options(cmd, c.get());
  add_integer(cmd, "--jobs", c->jobs,
              "aggregates built at once (default: the cores free to the process over "
              "--threads); with --threads never more threads than those cores (a request "
              "beyond them is cut, with a message)");
  add_integer(cmd, "--threads", c->threads,
              "threads of each aggregate: its merges of clusters test their trials side by "
              "side (the same bytes; worth it for few large cca aggregates, with --jobs 1)")
      ->default_str("1");
  // Needed in every form of the command, a sweep and --check included.
  add_output(cmd, "--out", c->out, "folder of the files and the manifest (of a sweep: of the "
                                   "rows' folders)")->required();
  add_integer(cmd, "--until-ok", c->until_ok,
              "draw seeds in order (from --seeds, or 1 to 1000 N) until this many pass the "
              "quality record; the manifest keeps every seed tried");
  add_real(cmd, "--tol", c->tol, "one contact tolerance of the quality record, in monomer radii "
                                 "(default: the tolerances derived from each aggregate's "
                                 "rounding; see docs/record.md)");
  add_output(cmd, "--hdf5", c->hdf5, "also write every aggregate, its record and the manifest "
                                     "to this HDF5 file");
  cmd->add_option("--shard", c->shard,
                  "K/M: build only shard K of M, the seeds whose place in the list (across the "
                  "rows of a sweep) modulo M is K-1, with the rows in DIR/manifest.part-K.csv; "
                  "aggtool join DIR merges the parts");
  cmd->add_option("--sweep", c->sweep,
                  "CSV file of batches, one per row (columns npart, kf, df, mode, seeds; "
                  "optionally nsamp, tol, kf_convention, and the growth models' step, "
                  "volume_fraction, box_side, sticking, clusters, max_moves), each built into "
                  "DIR/<name of its settings>")
      ->check(CLI::ExistingFile);
  cmd->add_flag("--check", c->check,
                "check the options and the folder as a run would, and build and write nothing");
  // Runs when the subcommand has been parsed, the first moment at which it is known which options
  // were typed. Exceptions from run pass through it to the caller of the parser.
  cmd->callback([c, cmd] {
    // Starts afresh, so that a second parse with the same App does not inherit names from the
    // first.
    c->settings_given.clear();
    // The order here decides which option a sweep complains of: with both --npart and --seeds
    // typed, --npart is named.
    for (const char* name :
         {"--npart", "--nsamp", "--kf", "--df", "--mode", "--seeds", "--kf-convention"})
      if (cmd->count(name) > 0) c->settings_given.push_back(name);
    // Uses the same option_name as the refusals, so the spelling recorded and the spelling looked
    // up agree.
    for (const GrowthParameter p : growth_parameters)
      if (cmd->count(option_name(p)) > 0) c->settings_given.push_back(option_name(p));
    c->precision_given = cmd->count("--precision") > 0;
    run(*c);
  });
}

}  // namespace aggregate::detail::cli
