// aggtool analyze: what researchers compute from an aggregate. For each
// coordinate file the structure factor and its fits (sq), the RDG-FA
// optics (rdg), the hydrodynamic radii and mobility diameters (hydro) and
// the projections (projection), as text, JSON or CSV, in monomer radii or
// in the unit of --monomer-radius; and over several files the ensemble
// fits (the projected-area law, L_max / 2Rg, R_h / Rg).
//
// Exit status: 0 when every file was analysed and written; 1 for a usage
// error, a refused option (named) or a coordinate file that cannot be read
// or analysed (the others are still analysed); 2 when an output cannot be
// written.

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "analysis/analyses.h"
#include "cli/analysis_input.h"
#include "cli/analysis_output.h"
#include "cli/commands.h"
#include "ensemble/analysis_json.h"

namespace aggregate::detail::cli {

namespace {

namespace fs = std::filesystem;
namespace pc = cli::picture_command;
namespace out = cli::analysis_output;
using ensemble::Json;

constexpr std::string_view command = "analyze";

// The options as typed. Numbers stay text so that an empty string can mean "not given" and a
// refusal can quote what the user wrote; request_of() turns them into a typed request.
struct AnalyzeSettings {
  std::vector<std::string> files;
  std::string what = "sq,hydro,projection";
  bool what_given = false;  // --what was given (not the default)
  bool json = false, csv = false;
  std::string output;
  std::string monomer_radius, wavelength, index, e_m, f_m, df;
  std::string q_min, q_max, q_count, sq_method;
  std::string orientations, capacitance_error, walks, seed, threads;
};

// Ends the command with status 1. Being noreturn, it lets the callers use an optional right after
// the test that refuses an empty one.
[[noreturn]] void refuse(const std::string& why) { pc::fail(command, why, 1); }

// Infinity and NaN are refused along with text that is no number, so the range tests made
// afterwards deal with finite values only.
double real_option(const std::string& name, const std::string& text) {
  const auto v = plain_real(text);
  if (!v || !std::isfinite(*v)) refuse(name + " " + text + ": not a number");
  return *v;
}

double positive_option(const std::string& name, const std::string& text) {
  const double v = real_option(name, text);
  if (!(v > 0)) refuse(name + " " + text + ": must be a positive finite number");
  return v;
}

// `least` is inclusive: --seed accepts 0, while --walks starts at 1.
std::int64_t count_option(const std::string& name, const std::string& text, std::int64_t least) {
  const auto v = plain_integer(text);
  if (!v || *v < least) refuse(name + " " + text + ": must be a whole number of at least " + std::to_string(least));
  return *v;
}

// Replaces the request's own choice of analyses by the listed names. Repeating a name does no
// harm, but spaces are not trimmed, so "sq, rdg" is refused.
void read_what(const std::string& text, analysis::AnalysisRequest& r) {
  r.sq = r.rdg = r.hydro = r.projection = false;
  std::size_t at = 0;
  // The <= makes an empty last piece count: "sq," leaves at = 3 = size, reads an empty name and is
  // refused, as is an empty list. For "sq,rdg" the second piece ends at 6, at becomes 7 and the
  // loop stops.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string name = text.substr(at, comma - at);
    if (name == "sq") r.sq = true;
    else if (name == "rdg") r.rdg = true;
    else if (name == "hydro") r.hydro = true;
    else if (name == "projection") r.projection = true;
    else refuse("--what " + text + ": '" + name + "' is none of sq, rdg, hydro, projection");
    at = comma + 1;
  }
}

// A q in inverse monomer radii: a plain number, or NUMBER/UNIT (such as
// 0.05/nm) with --monomer-radius.
double q_option(const std::string& name, const std::string& text, const ensemble::LengthUnit& unit) {
  // With a monomer radius of 15nm, 0.05/nm becomes 0.05 / 1e-9 * 15e-9 = 0.75 per radius. A plain
  // number is taken to be in inverse radii already, even when --monomer-radius is given.
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return positive_option(name, text);
  const double v = positive_option(name, text.substr(0, slash));
  const auto per = units::metres_per(text.substr(slash + 1));
  if (!per) refuse(name + " " + text + ": '" + text.substr(slash + 1) + "' is not a unit of length (m, cm, mm, um, nm, pm or A)");
  // Must come before the unit's name is looked up, because without --monomer-radius there is no
  // physical unit to convert with.
  if (!unit.physical()) refuse(name + " " + text + ": a q in physical units needs --monomer-radius");
  const double radius_metres = unit.per_radius * *units::metres_per(unit.name);
  return v / *per * radius_metres;
}

// Options that only one analysis uses, refused when it is not asked for.
void refuse_unused(const AnalyzeSettings& o, const analysis::AnalysisRequest& r) {
  // Each row pairs an option with whether an analysis that uses it was asked for, and with the
  // names shown in the refusal. The values are references into `o`, so the table copies no text.
  // An option shared by two analyses, such as --orientations, is accepted if either is wanted.
  const struct {
    const char* name;
    const std::string& value;
    bool used;
    const char* by;
  } options[] = {
      {"--wavelength", o.wavelength, r.rdg, "rdg"},        {"--index", o.index, r.rdg, "rdg"},
      {"--e-m", o.e_m, r.rdg, "rdg"},                      {"--f-m", o.f_m, r.rdg, "rdg"},
      {"--df", o.df, r.rdg, "rdg"},                        {"--q-min", o.q_min, r.sq, "sq"},
      {"--q-max", o.q_max, r.sq, "sq"},                    {"--q-count", o.q_count, r.sq, "sq"},
      {"--capacitance-error", o.capacitance_error, r.hydro, "hydro"},
      {"--walks", o.walks, r.hydro, "hydro"},              {"--seed", o.seed, r.hydro, "hydro"},
      {"--orientations", o.orientations, r.projection || r.hydro, "projection or hydro"},
      {"--sq-method", o.sq_method, r.sq || r.rdg, "sq or rdg"},
  };
  for (const auto& opt : options)
    if (!opt.value.empty() && !opt.used)
      refuse(std::string(opt.name) + " is used only by --what " + opt.by + ", which is not asked for");
}

// Needs a physical unit, a wavelength and one source of optical constants, tested in that order so
// that the first thing lacking is the one named.
void read_optics(const AnalyzeSettings& o, const ensemble::LengthUnit& unit, analysis::AnalysisRequest& r) {
  if (!unit.physical()) refuse("--what rdg needs --monomer-radius (the size parameter needs the monomer's size)");
  if (o.wavelength.empty()) refuse("--what rdg needs --wavelength (such as 532nm)");
  std::string problem;
  const auto l = units::parse_length(o.wavelength, problem);
  if (!l) refuse("--wavelength " + o.wavelength + ": " + problem);
  // Brings the wavelength to monomer radii, the unit of the coordinates: 532nm with a radius of
  // 15nm gives about 35.47.
  r.wavelength = l->metres / (unit.per_radius * *units::metres_per(unit.name));
  // Even one of --e-m and --f-m beside --index is refused, as it would otherwise be silently
  // ignored.
  if (!o.index.empty() && (!o.e_m.empty() || !o.f_m.empty()))
    refuse("--index and --e-m/--f-m give the same thing: give one of them");
  if (!o.index.empty()) {
    const auto m = units::parse_index(o.index, problem);
    if (!m) refuse("--index " + o.index + ": " + problem);
    // The index is converted to the same kind of constants that the other branch fills in
    // directly, so the code after this does not care which way they were given. One of --e-m and
    // --f-m without the other falls through to the refusal below.
    r.m = analysis::optical_constants(*m);
  } else if (!o.e_m.empty() && !o.f_m.empty()) {
    const double e = real_option("--e-m", o.e_m), f = real_option("--f-m", o.f_m);
    if (e < 0) refuse("--e-m " + o.e_m + ": must not be negative");
    if (f < 0) refuse("--f-m " + o.f_m + ": must not be negative");
    r.m = {e, f, std::nullopt};
  } else {
    refuse("--what rdg needs --index RE,IM (or both --e-m and --f-m)");
  }
  if (!o.df.empty()) {
    r.df = positive_option("--df", o.df);
    if (r.df > 3) refuse("--df " + o.df + ": a fractal dimension is at most 3");
  }
}

void read_structure(const AnalyzeSettings& o, const ensemble::LengthUnit& unit, analysis::AnalysisRequest& r) {
  if (!o.q_min.empty()) r.q_min = q_option("--q-min", o.q_min, unit);
  if (!o.q_max.empty()) r.q_max = q_option("--q-max", o.q_max, unit);
  if (!o.q_count.empty()) r.q_count = static_cast<int>(count_option("--q-count", o.q_count, 2));
  if (r.q_count > 100000) refuse("--q-count " + o.q_count + ": at most 100000 values");
  // A q_min that is not positive means "not given", which --q-min itself can't produce since it
  // must be positive. The default depends on each aggregate's size, so that case waits for
  // check_q_range().
  if (r.q_min > 0 && !(r.q_min < r.q_max))
    refuse("--q-min " + o.q_min + " and --q-max " + (o.q_max.empty() ? "10" : o.q_max) + ": the q range is empty");
}

// The order matters: read_what() sets the flags that refuse_unused() tests and that decide whether
// the optics and the q range are read at all. Fields whose option is absent keep the defaults of
// AnalysisRequest.
analysis::AnalysisRequest request_of(const AnalyzeSettings& o, const ensemble::LengthUnit& unit) {
  analysis::AnalysisRequest r;
  read_what(o.what, r);
  refuse_unused(o, r);
  if (r.rdg) read_optics(o, unit, r);
  if (r.sq) read_structure(o, unit, r);
  // Both "auto" and no option end as automatic. A misspelt method does not get this far, because
  // the parser admits only the three names.
  r.sq_method = o.sq_method == "exact"       ? analysis::SqMethod::exact
                : o.sq_method == "histogram" ? analysis::SqMethod::histogram
                                             : analysis::SqMethod::automatic;
  if (!o.orientations.empty()) r.orientations = static_cast<int>(count_option("--orientations", o.orientations, 1));
  if (r.orientations > 1000000) refuse("--orientations " + o.orientations + ": at most 1000000");
  if (!o.capacitance_error.empty()) {
    r.walks.relative_error = positive_option("--capacitance-error", o.capacitance_error);
    if (r.walks.relative_error >= 1) refuse("--capacitance-error " + o.capacitance_error + ": must be below 1");
  }
  if (!o.walks.empty()) r.walks.walks = count_option("--walks", o.walks, 1);
  if (!o.seed.empty()) r.walks.seed = static_cast<std::uint64_t>(count_option("--seed", o.seed, 0));
  if (!o.threads.empty()) r.threads = static_cast<int>(count_option("--threads", o.threads, 0));
  return r;
}

// The default q_min (q Rg = 0.01) must stay below --q-max.
void check_q_range(const std::string& file, const AnalysisInput& in, const analysis::AnalysisRequest& r) {
  // Runs once per file, because the default follows the aggregate's Rg: at Rg = 20 it is 0.01 / 20
  // = 0.0005, so a --q-max of 0.0004 leaves no range. The refusal is caught in analyse_file() and
  // costs only that file.
  if (!r.sq || r.q_min > 0) return;
  const double q_min = analysis::default_q_min(analysis::equivalent_radii({in.centres, {}}).rg);
  if (!(q_min < r.q_max))
    refuse(file + ": --q-max lies below the default q_min " + picture_command::number(q_min, 4) +
           " (q Rg = 0.01) of this aggregate: the q range is empty; give --q-min");
}

// The request for a file of monomers of their own radii: the structure
// factor and RDG-FA take equal monomers, so that without --what they are
// left out (with a note) and asked for by --what they are refused, naming
// the file (run_analyses says why).
const analysis::AnalysisRequest& for_sized_spheres(const std::string& file,
                                                   const analysis::AnalysisRequest& r,
                                                   bool what_given) {
  // The changed copy has to outlive the call, since a reference to it is returned. The next such
  // call on the same thread overwrites it, so a caller must be finished with it by then.
  static thread_local analysis::AnalysisRequest sized;
  if (what_given || !(r.sq || r.rdg)) return r;
  sized = r;
  sized.sq = sized.rdg = false;
  std::cerr << "aggtool analyze: " << file << ": its monomers' radii differ; the structure factor "
            << "and RDG-FA take equal monomers: hydro and projection only\n";
  return sized;
}

// The record serves the outputs, while the analyses are kept beside it because the ensemble fits
// are computed from them and not from the JSON.
struct Analysed {
  std::string file;
  Json record;
  analysis::Analyses analyses;
};

// The analyses of one file, or nothing when it cannot be read or analysed
// (the reason printed).
std::optional<Analysed> analyse_file(const std::string& file, const analysis::AnalysisRequest& r,
                                     const ensemble::LengthUnit& unit, bool what_given) {
  try {
    const AnalysisInput in = read_analysis_input(command, file);
    // Empty radii mean equal monomers, and the shared request is used as it is. The q range is
    // checked on the adapted request, so a file whose structure factor was dropped can't fail over
    // it.
    const analysis::AnalysisRequest& asked = in.radii.empty() ? r : for_sized_spheres(file, r, what_given);
    check_q_range(file, in, asked);
    Analysed a{file, Json::object(), analysis::run_analyses({in.centres, in.radii}, asked)};
    a.record["file"] = file;
    // Null when the file gives no monomer radius, which becomes an empty field in the CSV table.
    a.record["file_monomer_radius"] = std::isfinite(in.file_radius) ? Json(in.file_radius) : Json(nullptr);
    const Json record = ensemble::analyses_json(a.analyses, unit);
    for (const auto& [k, v] : record.items()) a.record[k] = v;
    return a;
  } catch (const CLI::RuntimeError&) {
    // Swallowed here so that one bad file does not end the run; the empty result makes run()
    // return 1. Exceptions other than the two kinds caught here, such as a lack of memory, still
    // leave the command.
    return std::nullopt;  // the reason is printed
  } catch (const std::invalid_argument& e) {
    std::cerr << "aggtool analyze: " << file << ": " << e.what() << "\n";
    return std::nullopt;
  }
}

// Drops the folder and the last extension: runs/a.xyz gives a. Files of the same name in different
// folders therefore collide, which check_names() looks for.
std::string stem_of(const std::string& file) { return fs::path(file).stem().string(); }

// Every output name once, before anything is written.
void check_names(const std::vector<std::string>& files) {
  // emplace() leaves an existing entry alone, so at->second is the earlier file and the message
  // can name both. Listing the same file twice is refused as well.
  std::map<std::string, std::string> seen;
  for (const std::string& f : files)
    if (auto [at, fresh] = seen.emplace(stem_of(f), f); !fresh)
      refuse(at->second + " and " + f + " would both be written to " + stem_of(f) + ".*: analyse them in two runs");
}

// A folder that already exists is not an error. Failing to create it ends the command with status
// 2, unlike the refusals, which give 1.
int write_all(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) pc::fail(command, dir + ": cannot create the folder: " + ec.message(), 2);
  for (const auto& [name, bytes] : files) pc::write_output(command, (fs::path(dir) / name).string(), bytes);
  return 0;
}

// The outputs of every format, as (file name, bytes) for -o or printed.
void emit(const AnalyzeSettings& o, const std::vector<Analysed>& done, const std::optional<Json>& ensemble) {
  // Every format first builds the same list of names and bytes, and only the end decides between a
  // folder and standard output. `done` must not be empty, because the ensemble table takes its
  // units from the first record.
  std::vector<std::pair<std::string, std::string>> files;
  std::string printed;
  if (o.json) {
    for (const Analysed& a : done) files.emplace_back(stem_of(a.file) + ".analysis.json", a.record.dump() + "\n");
    if (ensemble) files.emplace_back("ensemble.json", Json{{"ensemble", *ensemble}}.dump() + "\n");
  } else if (o.csv) {
    std::vector<Json> records;
    for (const Analysed& a : done) records.push_back(a.record);
    files.emplace_back("analysis.csv", out::scalar_table(records));
    // The curves are made only for a folder: standard output carries the scalar table, and tables
    // with other columns would break it up.
    if (!o.output.empty())
      for (const Analysed& a : done)
        for (const auto& [suffix, table] : out::curves(a.record)) files.emplace_back(stem_of(a.file) + "." + suffix + ".csv", table);
    // Wrapped as a record with units because scalar_table() reads them for its heading; the
    // columns then come out as ensemble.*.
    if (ensemble) files.emplace_back("ensemble.csv", out::scalar_table({Json{{"units", done.front().record["units"]}, {"ensemble", *ensemble}}}));
  } else {
    for (const Analysed& a : done) files.emplace_back(stem_of(a.file) + ".analysis.txt", out::text_record(a.file, a.record));
    if (ensemble) files.emplace_back("ensemble.txt", out::text_ensemble(*ensemble));
  }
  if (!o.output.empty()) {
    write_all(o.output, files);
    return;
  }
  for (const auto& [name, bytes] : files) {
    if (o.csv && name == "ensemble.csv") {
      std::cout << "\n";  // a second table, after a blank line
    }
    std::cout << bytes;
  }
}

// Options are resolved and output names compared before the first file is read, so a mistake there
// is refused before any analysis is run. Outputs are written after the last file, from those that
// succeeded.
int run(const AnalyzeSettings& o) {
  const ensemble::LengthUnit unit = length_unit(command, o.monomer_radius);
  const analysis::AnalysisRequest request = request_of(o, unit);
  if (!o.output.empty()) check_names(o.files);
  int status = 0;
  std::vector<Analysed> done;
  for (const std::string& file : o.files) {
    auto a = analyse_file(file, request, unit, o.what_given);
    if (a) done.push_back(std::move(*a));
    else status = 1;
  }
  std::optional<Json> ensemble;
  // The fits draw on the projections and the hydrodynamic radii, so sq or rdg alone gives none.
  // Files that failed do not count toward the two needed.
  if (done.size() >= 2 && (request.projection || request.hydro)) {
    std::vector<analysis::Analyses> all;
    for (const Analysed& a : done) all.push_back(a.analyses);
    ensemble = ensemble::ensemble_json(all);
  }
  // If every file failed, nothing is emitted and the output folder is not created.
  if (!done.empty()) emit(o, done, ensemble);
  return status;
}

}  // namespace

// The settings are shared because parsing happens after this function has returned: the parser
// writes into the fields by reference, and the callback's copy of the pointer keeps them alive
// until then.
void add_analyze_command(CLI::App& app) {
  auto o = std::make_shared<AnalyzeSettings>();
  CLI::App* cmd = app.add_subcommand(
      "analyze",
      "What researchers compute from aggregates: structure factor (sq), RDG-FA optics (rdg), hydrodynamic "
      "radii and mobility (hydro), projections (projection); with several files, the ensemble fits");
  cmd->add_option("files", o->files, "coordinate files (the console program's layout or XYZ)")->required();
  cmd->add_option("--what", o->what, "analyses, comma-separated: sq, rdg, hydro, projection (default sq,hydro,projection)");
  auto* json = cmd->add_flag("--json", o->json, "one JSON object per file (per line), then the ensemble's");
  auto* csv = cmd->add_flag("--csv", o->csv, "a CSV table of every scalar, one row per file (with -o also the curves)");
  // With both flags the parser reports an error, so emit() may test one before the other.
  json->excludes(csv);
  cmd->add_option("-o,--output", o->output,
                  "folder to write into instead of standard output: FILE.analysis.json or .txt, or analysis.csv "
                  "and FILE.sq.csv, FILE.rdg.csv, FILE.projection.csv; ensemble.* for several files");
  cmd->add_option("--monomer-radius", o->monomer_radius, "the monomer radius with its unit (such as 15nm): every length in that unit");
  cmd->add_option("--wavelength", o->wavelength, "rdg: the wavelength with its unit (such as 532nm)");
  cmd->add_option("--index", o->index, "rdg: the complex refractive index RE,IM (such as 1.6,0.6)");
  cmd->add_option("--e-m", o->e_m, "rdg: E(m) = Im((m^2-1)/(m^2+2)) instead of --index");
  cmd->add_option("--f-m", o->f_m, "rdg: F(m) = |(m^2-1)/(m^2+2)|^2 instead of --index");
  cmd->add_option("--df", o->df, "rdg: Df of the closed forms (default: the pair-count estimate of the record)");
  cmd->add_option("--q-min", o->q_min, "sq: the smallest q, in 1/monomer radius or as NUMBER/UNIT (default q Rg = 0.01)");
  cmd->add_option("--q-max", o->q_max, "sq: the largest q, likewise (default q a = 10)");
  cmd->add_option("--q-count", o->q_count, "sq: q values, log-spaced (default 200)");
  cmd->add_option("--sq-method", o->sq_method, "sq, rdg: auto (exact up to 91 monomers), exact or histogram")
      ->check(CLI::IsMember({"auto", "exact", "histogram"}));
  cmd->add_option("--orientations", o->orientations, "projection, hydro: orientations averaged over (default 100)");
  cmd->add_option("--capacitance-error", o->capacitance_error,
                  "hydro: relative standard error the walks stop at (default 1e-3)");
  cmd->add_option("--walks", o->walks, "hydro: exactly this many walks instead");
  cmd->add_option("--seed", o->seed, "hydro: seed of the walks (default 1)");
  cmd->add_option("--threads", o->threads, "threads to use (default 0: every core); results do not depend on it");
  cmd->callback([o, cmd] {
    // Asked of the parser, since the text can't tell a typed "sq,hydro,projection" from the
    // default, and for_sized_spheres() treats the two differently.
    o->what_given = cmd->count("--what") > 0;
    // A callback returns nothing, so a non-zero status leaves as an exception, which the program's
    // entry turns into its exit code without printing more.
    if (const int status = run(*o); status != 0) throw CLI::RuntimeError(status);
  });
}

}  // namespace aggregate::detail::cli
