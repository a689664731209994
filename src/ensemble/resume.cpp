#include "ensemble/resume.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "ensemble/folder.h"
#include "ensemble/growth_options.h"
#include "ensemble/shard.h"
#include "ensemble/sweep.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

namespace {

namespace fs = std::filesystem;

std::string other_options(const std::string& dir, const std::string& there,
                          const std::string& asked) {
  return dir + " holds a batch made with other options:\n  there: " +
         there.substr(std::min<std::size_t>(there.size(), 2)) + "\n  asked: " + asked.substr(2) +
         "\nUse another --out, or the same options to resume that batch.";
}

// The sizes of an options line's npart (several: "100,200,500").
std::vector<std::int32_t> sizes_in(const std::map<std::string, std::string>& o) {
  std::string problem;
  const auto n = o.find("npart");
  if (n == o.end()) return {};
  return parse_sizes(n->second, problem).value_or(std::vector<std::int32_t>{});
}

// nsamp as it decides the contents: "npart" when each size is its own.
std::string nsamp_in(const std::map<std::string, std::string>& o) {
  const auto n = o.find("nsamp"), p = o.find("npart");
  if (n == o.end()) return "";
  return p != o.end() && n->second == p->second ? "npart" : n->second;
}

// The options that decide what a folder's files and rows hold: a batch may
// go on in a folder whose options differ in the others only (the seeds and
// the sizes, as long as every aggregate there stays in the lists;
// --until-ok; the kf as given and its convention, when the builds' kf is
// the same; a growth model's max_moves, which bounds its runs but changes
// no aggregate that finishes).
bool same_key(const std::map<std::string, std::string>& a,
              const std::map<std::string, std::string>& b, const std::string& key) {
  const auto x = a.find(key), y = b.find(key);
  return (x == a.end()) == (y == b.end()) && (x == a.end() || x->second == y->second);
}

bool same_contents(const std::string& there, const std::string& asked) {
  const auto a = options_of(there), b = options_of(asked);
  if (a.empty() || b.empty()) return there == asked;
  for (const char* key : {"kf", "df", "mode", "tol"})
    if (!same_key(a, b, key)) return false;
  for (const GrowthParameter p : growth_parameters)
    if (decides_contents(parameter_name(p)) && !same_key(a, b, std::string(parameter_name(p))))
      return false;
  const std::vector<std::int32_t> old_sizes = sizes_in(a), new_sizes = sizes_in(b);
  if (old_sizes.empty() || !std::includes(new_sizes.begin(), new_sizes.end(), old_sizes.begin(),
                                          old_sizes.end()))
    return false;
  const auto precision = [](const std::map<std::string, std::string>& o) {
    const auto p = o.find("precision");
    return p == o.end() ? std::string("reference") : p->second;
  };
  // Polydisperse monomers: the same distribution (none: equal spheres).
  const auto radii = [](const std::map<std::string, std::string>& o) {
    const auto r = o.find("radii");
    return r == o.end() ? std::string("equal") : r->second;
  };
  return precision(a) == precision(b) && nsamp_in(a) == nsamp_in(b) && radii(a) == radii(b);
}

// An aggregate of the folder's rows that the run's lists leave out: the
// folder would lose it.
std::string seed_left_out(const BatchOptions& o, const ManifestData& m) {
  const int sc = m.column("seed"), nc = m.column("npart");
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const auto seed = plain_integer(m.rows[k][static_cast<std::size_t>(sc)]);
    const auto npart = nc < 0 ? std::optional<std::int64_t>(o.settings.npart)
                              : plain_integer(m.rows[k][static_cast<std::size_t>(nc)]);
    if (!seed || !npart || item_of(o, *npart, *seed)) continue;
    return o.out_dir + " holds the aggregate of seed " + std::to_string(*seed) + " (N " +
           std::to_string(*npart) + "), which --npart " + sizes_text(sizes_of(o)) +
           " --seeds " + o.seeds.text() +
           " leaves out: a folder's ensemble grows but never loses aggregates; give lists that "
           "hold every aggregate of the folder (such as the old seeds and the new ones), or use "
           "another --out";
  }
  return "";
}

// A manifest that cannot be read, and how to mend the folder.
std::string damaged(const std::string& dir, const FileError& err) {
  return describe(err) + "\nThe folder's options are not known without it: remove " + dir +
         "/manifest.csv and " + dir + "/manifest.jsonl and run the batch again with its options "
         "(its aggregates are built again, the same bytes), or use another --out";
}

// The problem of a part of a sharded folder for a shard of this run.
std::string part_problem(const BatchOptions& o, const std::string& options,
                         const ManifestPart& part) {
  ManifestData m;
  FileError err;
  // A part that cannot be read is its shard's to write anew (resumed_rows);
  // the join names it to the others.
  if (!read_manifest_csv(part.csv, m, err, /*header_only=*/true)) return "";
  if (m.options_line != options) return other_options(o.out_dir, m.options_line, options);
  const auto there = parse_shard_line(m.shard_line);
  const std::string name = fs::path(part.csv).filename().string();
  if (!there || there->k != part.k)
    return part.csv + ": not the part of shard " + std::to_string(part.k) +
           " (its shard line is '" + m.shard_line + "'); use another --out";
  if (there->m != o.shard->m)
    return o.out_dir + " holds a batch built in " + std::to_string(there->m) + " shards (" +
           name + "), not " + std::to_string(o.shard->m) + ": give --shard K/" +
           std::to_string(there->m) + ", or use another --out";
  if (there->offset != o.shard->offset)
    return o.out_dir + " holds shards whose items start at " + std::to_string(there->offset) +
           " (" + name + "), not at " + std::to_string(o.shard->offset) +
           ": the sweep's rows before this folder are not those of the run that made it";
  return "";
}

// The problem of the folder's joined manifest, and whether there is one.
std::string joined_problem(const BatchOptions& o, const std::string& options, bool& joined) {
  std::error_code ec;
  joined = fs::exists(o.out_dir + "/manifest.csv", ec);
  if (!joined) return "";
  ManifestData m;
  FileError err;
  if (!read_manifest_csv(o.out_dir + "/manifest.csv", m, err, /*header_only=*/true))
    return damaged(o.out_dir, err);
  const bool same = o.shard ? m.options_line == options : same_contents(m.options_line, options);
  if (!same) return other_options(o.out_dir, m.options_line, options);
  return "";
}

// The seed of a row, when it is a plain number of this folder's list.
std::optional<std::int32_t> seed_of(const std::string& cell) {
  const std::optional<std::int64_t> v = plain_integer(cell);
  if (!v || *v < 0 || *v > 2147483647) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

}  // namespace

std::string file_extension(const aggregate::Settings& s) {
  return s.radii.shape == aggregate::RadiiShape::equal ? ".dat" : ".xyz";
}

std::string file_name(const aggregate::Settings& s, std::int32_t seed) {
  return batch_name(s) + "_" + std::to_string(seed) + file_extension(s);
}

std::string folder_problem(const BatchOptions& o, const std::string& options) {
  std::error_code ec;
  const std::string& dir = o.out_dir;
  if (!fs::exists(dir, ec)) return "";
  if (fs::exists(dir + "/" + sweep_record_name, ec))
    return dir + " holds a sweep (" + sweep_record_name +
           "): give it with --sweep, or use another --out";
  bool joined = false;
  if (std::string why = joined_problem(o, options, joined); !why.empty()) return why;
  const std::vector<ManifestPart> parts = manifest_parts(dir);
  if (!o.shard) {
    if (parts.empty()) return "";
    return dir + " holds a batch built in shards (" +
           fs::path(parts.front().csv).filename().string() +
           "): run its shards with --shard K/M and the same options, then aggtool join " + dir;
  }
  if (parts.empty() && joined)
    return dir + " holds a batch built without --shard: go on with it without --shard, or use "
                 "another --out";
  for (const ManifestPart& part : parts)
    if (std::string why = part_problem(o, options, part); !why.empty()) return why;
  return "";
}

namespace {

// The kept row of manifest row k, or nothing when it is not to be kept.
std::optional<RowText> kept_row(const BatchOptions& o, const ManifestData& m, std::size_t k,
                                const JsonRows& json,
                                std::set<std::int64_t>& seen) {
  const auto& cells = m.rows[k];
  const auto seed = seed_of(cells[m.column("seed")]);
  const int nc = m.column("npart");
  const auto npart = nc < 0 ? std::optional<std::int64_t>(o.settings.npart)
                            : plain_integer(cells[static_cast<std::size_t>(nc)]);
  if (!seed || !npart) return std::nullopt;
  const auto position = item_of(o, *npart, *seed);
  const auto j = json.find({*npart, *seed});
  if (!position || (o.shard && !o.shard->owns(*position)) || j == json.end() ||
      !seen.insert(*position).second)
    return std::nullopt;
  const std::optional<std::int64_t> n = plain_integer(cells[m.column("n")]);
  const std::string& file = cells[m.column("file")];
  if (!n || file != file_name(settings_at(o, *position), *seed) ||
      !complete_coordinate_file(o.out_dir + "/" + file, *n))
    return std::nullopt;
  RowText t;
  t.position = *position;
  t.seed = *seed;
  t.file = file;
  t.verdict = cells[m.column("verdict")];
  if (const int tc = m.column("tol"); tc >= 0)
    t.connect = plain_real(cells[static_cast<std::size_t>(tc)]).value_or(NAN);
  t.csv = m.current_csv(k);
  t.json = j->second;
  return t;
}

}  // namespace

Resumed resumed_rows(const BatchOptions& o, const std::string& options) {
  Resumed r;
  const std::string base = o.out_dir + "/" + manifest_base(o.shard);
  const std::string csv = base + ".csv";
  std::error_code ec;
  if (!fs::exists(csv, ec)) return r;
  ManifestData m;
  FileError err;
  if (!read_manifest_csv(csv, m, err)) {
    if (o.shard)
      r.warning = describe(err) + ": not a part that can be read; shard " +
                  std::to_string(o.shard->k) + " writes it anew and builds its aggregates again";
    else
      r.problem = damaged(o.out_dir, err);
    return r;
  }
  if (o.shard ? m.options_line != options : !same_contents(m.options_line, options)) {
    r.problem = other_options(o.out_dir, m.options_line, options);
    return r;
  }
  if (!o.shard) r.problem = seed_left_out(o, m);
  if (!r.problem.empty()) return r;
  if (o.shard && m.shard_line != shard_line(*o.shard)) {
    r.problem = csv + ": made by another shard (" + m.shard_line + "); use another --out";
    return r;
  }
  const JsonRows json = read_manifest_jsonl(base + ".jsonl");
  std::set<std::int64_t> seen;
  for (std::size_t k = 0; k < m.rows.size(); ++k)
    if (auto t = kept_row(o, m, k, json, seen)) r.rows.push_back(std::move(*t));
  std::sort(r.rows.begin(), r.rows.end(),
            [](const RowText& a, const RowText& b) { return a.position < b.position; });
  return r;
}

std::optional<double> recorded_tol(const std::string& dir) {
  std::vector<std::string> manifests{dir + "/manifest.csv"};
  for (const ManifestPart& p : manifest_parts(dir)) manifests.push_back(p.csv);
  for (const std::string& path : manifests) {
    ManifestData m;
    FileError err;
    std::error_code ec;
    if (!fs::exists(path, ec) || !read_manifest_csv(path, m, err, /*header_only=*/true)) continue;
    const auto options = options_of(m.options_line);
    const auto tol = options.find("tol");
    if (tol == options.end()) continue;
    if (const std::optional<double> v = plain_real(tol->second)) return v;
  }
  return std::nullopt;
}

void remove_batch_leftovers(const BatchOptions& o) {
  const std::string base = manifest_base(o.shard);
  // Only the temporaries of this batch's own files go: its manifest (or
  // part), and the coordinate files of its seeds (of a shard: its own).
  auto ours = [&](std::string_view name) {
    if (name == base + ".csv" || name == base + ".jsonl") return true;
    for (const std::int32_t npart : sizes_of(o)) {
      aggregate::Settings s = o.settings;
      s.npart = npart;
      if (s.nsamp == 0) s.nsamp = npart;
      const std::string prefix = batch_name(s) + "_";
      if (!name.starts_with(prefix) || name.size() < prefix.size() + 5 ||
          !name.ends_with(file_extension(s)))
        continue;
      const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
      const std::optional<std::int64_t> seed = plain_integer(digits);
      if (!seed || digits.front() == '+' || digits.front() == '-') continue;
      const auto position = item_of(o, npart, *seed);
      if (position && (!o.shard || o.shard->owns(*position))) return true;
    }
    return false;
  };
  remove_leftovers(o.out_dir, ours);
}

}  // namespace aggregate::detail::ensemble
