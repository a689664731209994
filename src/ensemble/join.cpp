#include "ensemble/join.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "ensemble/batch.h"
#include "ensemble/folder.h"
#include "ensemble/hdf5_output.h"
#include "ensemble/manifest.h"
#include "ensemble/shard.h"
#include "ensemble/sweep.h"

namespace aggregate::detail::ensemble {

namespace {

namespace fs = std::filesystem;

void say(const std::string& what) { std::cerr << "aggtool join: " << what << "\n"; }

// What a sweep's record says a row's parts must hold.
struct Expected {
  std::string options;
  std::int64_t offset = 0;
};

// The outcome of one folder.
struct FolderJoin {
  int status = join_done;
  std::int64_t shards = 0;                 // M of its parts (0: none there)
  std::vector<std::int64_t> rerun;         // shards whose seeds are missing
  std::int64_t rows = 0, parts = 0;
  std::map<std::string, std::int64_t> verdicts;
};

std::string seeds_of(const std::string& options) {
  const std::size_t at = options.find(" seeds=");
  if (at == std::string::npos) return "";
  const std::size_t b = at + 7, e = options.find(' ', b);
  return options.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::string listed(const std::vector<std::int32_t>& seeds, std::int64_t total) {
  std::string s;
  for (std::size_t k = 0; k < seeds.size(); ++k) s += (k ? ", " : "") + std::to_string(seeds[k]);
  if (total > static_cast<std::int64_t>(seeds.size()))
    s += ", and " + std::to_string(total - static_cast<std::int64_t>(seeds.size())) + " more";
  return s;
}

// A row found in a part.
struct Found {
  std::int64_t part = 0;
  RowText text;
};

FolderJoin join_folder(const std::string& dir, const std::optional<Expected>& expected,
                       std::int64_t sweep_shards, const std::string& hdf5_path) {
  FolderJoin out;
  auto refuse = [&](const std::string& why) {
    say(why);
    out.status = join_refused;
    return out;
  };
  std::error_code ec;
  const std::vector<ManifestPart> parts = manifest_parts(dir);
  out.parts = static_cast<std::int64_t>(parts.size());
  const bool unsharded = fs::exists(dir + "/manifest.csv", ec) && parts.empty();
  if (unsharded) return refuse(dir + " holds a batch built without --shard: there is nothing to join");
  if (parts.empty() && !expected)
    return refuse("no manifest parts (manifest.part-K.csv) in " + dir + ": nothing to join");

  // The parts' headers agree: options, shard count, first item.
  std::string options = expected ? expected->options : "";
  std::optional<ShardPlan> plan;
  if (sweep_shards > 0) plan = ShardPlan{1, sweep_shards, expected ? expected->offset : 0};
  std::vector<ManifestData> data(parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    FileError err;
    ManifestData& m = data[k];
    const std::string name = fs::path(parts[k].csv).filename().string();
    if (!read_manifest_csv(parts[k].csv, m, err)) return refuse(describe(err));
    if (m.header_line != csv_header())
      return refuse(parts[k].csv + ": its columns are not this aggtool's (made by another version)");
    if (options.empty()) options = m.options_line;
    if (m.options_line != options)
      return refuse(dir + ": " + name + " holds a batch of other options than " +
                    (expected ? std::string(sweep_record_name) : fs::path(parts[0].csv).filename().string()) +
                    ":\n  " + m.options_line.substr(2) + "\n  " + options.substr(2));
    const auto s = parse_shard_line(m.shard_line);
    if (!s || s->k != parts[k].k) return refuse(parts[k].csv + ": no shard line of shard " + std::to_string(parts[k].k));
    if (!plan) plan = *s;
    if (s->m != plan->m)
      return refuse(dir + " holds parts of " + std::to_string(plan->m) + " and of " +
                    std::to_string(s->m) + " shards (" + name +
                    "); the shards of one batch must all be run with the same M");
    if (s->offset != plan->offset)
      return refuse(parts[k].csv + ": made by a shard of another sweep (its items start at " +
                    std::to_string(s->offset) + ", not " + std::to_string(plan->offset) + ")");
  }
  out.shards = plan ? plan->m : 0;
  std::string problem;
  const auto seeds = SeedList::parse(seeds_of(options), problem);
  if (!seeds) return refuse(dir + ": the options line names no list of seeds: " + options);

  // The rows by position; what is there twice or does not belong.
  std::map<std::int64_t, Found> rows;
  std::vector<std::string> twice;
  std::int64_t twice_count = 0;
  std::set<std::int64_t> duplicated_in;  // parts whose shards are to be run again
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const ManifestData& m = data[k];
    std::map<std::int32_t, std::string> json;
    for (auto& [seed, line] : read_manifest_jsonl(parts[k].jsonl)) json.emplace(seed, std::move(line));
    const int sc = m.column("seed"), fc = m.column("file"), vc = m.column("verdict"),
              nc = m.column("n");
    const std::string name = fs::path(parts[k].csv).filename().string();
    for (std::size_t r = 0; r < m.rows.size(); ++r) {
      const auto& cells = m.rows[r];
      std::int64_t seed = -1, n = 0;
      try {
        seed = std::stoll(cells[sc]);
        n = std::stoll(cells[nc]);
      } catch (...) {
        continue;  // a row cut short: its seed counts as missing
      }
      const auto position = seeds->position_of(seed);
      if (!position) {
        ++twice_count;
        if (twice.size() < 10)
          twice.push_back("seed " + std::to_string(seed) + " in " + name + " is not among the seeds " +
                          seeds->text());
        continue;
      }
      const auto j = json.find(static_cast<std::int32_t>(seed));
      if (j == json.end() || !complete_coordinate_file(dir + "/" + cells[fc], n)) continue;
      Found f;
      f.part = parts[k].k;
      f.text.position = *position;
      f.text.seed = static_cast<std::int32_t>(seed);
      f.text.file = cells[fc];
      f.text.verdict = cells[vc];
      f.text.csv = m.csv_lines[r];
      f.text.json = j->second;
      const auto [at, fresh] = rows.emplace(*position, std::move(f));
      if (!fresh) {
        // Run again, a shard drops the rows that are not its own and keeps
        // one of each of its seeds.
        const std::int64_t a = at->second.part, b = parts[k].k;
        for (const std::int64_t part : {a, b})
          if (a == b || (plan && plan->owner(*position) != part)) duplicated_in.insert(part);
        ++twice_count;
        if (twice.size() < 10)
          twice.push_back("seed " + std::to_string(seed) + " is in manifest.part-" +
                          std::to_string(at->second.part) + ".csv and in " + name);
      }
    }
  }
  std::vector<std::int32_t> missing;
  std::set<std::int64_t> missing_shards;
  std::int64_t missing_count = 0;
  for (std::int64_t p = 0; p < seeds->size(); ++p) {
    if (rows.count(p)) continue;
    ++missing_count;
    if (missing.size() < 20) missing.push_back(seeds->at(p));
    if (plan) missing_shards.insert(plan->owner(p));
  }
  if (missing_count > 0 || twice_count > 0) {
    out.status = join_incomplete;
    std::set<std::int64_t> rerun = duplicated_in;
    rerun.insert(missing_shards.begin(), missing_shards.end());
    out.rerun.assign(rerun.begin(), rerun.end());
    const std::vector<std::int64_t> of(missing_shards.begin(), missing_shards.end());
    if (missing_count > 0)
      say(dir + ": " + std::to_string(missing_count) + " of " + std::to_string(seeds->size()) +
          " aggregates are missing (seed" + (missing_count == 1 ? " " : "s ") +
          listed(missing, missing_count) + ")" +
          (plan ? ", of shard" + std::string(of.size() == 1 ? " " : "s ") + shard_list(of) +
                      " of " + std::to_string(plan->m)
                : ""));
    for (const std::string& t : twice) say(dir + ": " + t);
    if (twice_count > static_cast<std::int64_t>(twice.size()))
      say(dir + ": and " + std::to_string(twice_count - static_cast<std::int64_t>(twice.size())) +
          " more rows found twice or out of place");
    return out;
  }

  // Complete: the manifest in the order of the seed list.
  // Temporaries of killed runs: the folder is locked exclusively, so no
  // writer of them is alive.
  remove_leftovers(dir, written_by_batches);
  std::vector<RowText> sorted;
  sorted.reserve(rows.size());
  for (auto& [p, f] : rows) {
    ++out.verdicts[f.text.verdict];
    sorted.push_back(std::move(f.text));
  }
  out.rows = static_cast<std::int64_t>(sorted.size());
  ManifestWriter writer(dir, options);
  FileError err;
  if (!writer.start(sorted, err)) {
    say(describe(err));
    out.status = join_write_failed;
    return out;
  }
  if (!hdf5_path.empty() && !write_hdf5(hdf5_path, dir, options, err)) {
    say(describe(err));
    out.status = join_write_failed;
  }
  return out;
}

bool lock_folder(FolderLock& lock, const std::string& dir, int& status) {
  std::string problem;
  switch (lock.take(dir, std::nullopt, problem)) {
    case FolderLock::Result::taken: return true;
    case FolderLock::Result::in_use:
      say(dir + " is in use by a batch: join once every shard has ended");
      status = join_refused;
      return false;
    case FolderLock::Result::unsupported:
      say("warning: the folder cannot be locked (" + problem +
          "); join only once every shard has ended");
      return true;
    case FolderLock::Result::failed: break;
  }
  say(problem);
  status = join_write_failed;
  return false;
}

std::string verdict_list(const std::map<std::string, std::int64_t>& verdicts) {
  std::string s;
  for (const auto& [v, n] : verdicts) s += " " + std::to_string(n) + " " + v;
  return s.empty() ? " none" : s;
}

}  // namespace

int run_join(const std::string& dir, const std::string& hdf5_path) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    say(dir + " is not a folder");
    return join_refused;
  }
  const std::string record = dir + "/" + sweep_record_name;
  const bool sweep = fs::exists(record, ec);
  if (sweep && !hdf5_path.empty()) {
    say("--hdf5 writes one batch: join a row's folder of the sweep (" + dir +
        "/FOLDER) with --hdf5 instead");
    return join_refused;
  }
  int status = join_done;
  FolderLock lock;
  if (!lock_folder(lock, dir, status)) return status;
  if (!sweep) {
    const FolderJoin j = join_folder(dir, std::nullopt, 0, hdf5_path);
    if (j.status == join_done)
      say(std::to_string(j.rows) + " aggregates from " + std::to_string(j.parts) +
          (j.parts == 1 ? " part" : " parts") + " into " + dir + "/manifest.csv:" +
          verdict_list(j.verdicts));
    else if (j.status == join_incomplete)
      say(dir + ": not joined; run " +
          (j.rerun.empty() ? std::string("the shards that wrote those parts")
                           : "shard" + std::string(j.rerun.size() == 1 ? " " : "s ") +
                                 shard_list(j.rerun) + " of " + std::to_string(j.shards)) +
          " again with the same options (a shard keeps what it built and drops rows that are "
          "not its own), then join again");
    return j.status;
  }

  std::vector<SweepRow> rows;
  FileError err;
  if (!read_sweep(record, rows, err)) {
    say(describe(err));
    return join_refused;
  }
  // The rows' expected options and first items, and the number of shards
  // from any part of the sweep.
  std::vector<Expected> expected;
  std::int64_t offset = 0, shards = 0;
  for (const SweepRow& r : rows) {
    BatchOptions o;
    o.settings = r.settings;
    o.seeds = r.seeds;
    o.tol = r.tol.value_or(0);
    expected.push_back({options_line(o), offset});
    offset += r.seeds.size();
    const std::string folder = dir + "/" + r.folder();
    for (const ManifestPart& p : manifest_parts(folder)) {
      ManifestData m;
      if (!read_manifest_csv(p.csv, m, err, /*header_only=*/true)) continue;
      if (const auto s = parse_shard_line(m.shard_line); s && shards == 0) shards = s->m;
    }
  }
  if (shards == 0) {
    say("no manifest parts in the folders of the sweep " + dir + ": nothing to join" +
        " (a sweep built without --shard has its manifests already)");
    return join_refused;
  }
  std::int64_t joined = 0, total = 0, aggregates = 0;
  std::set<std::int64_t> rerun;
  std::map<std::string, std::int64_t> verdicts;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const FolderJoin j = join_folder(dir + "/" + rows[k].folder(), expected[k], shards, "");
    ++total;
    if (j.status == join_done) {
      ++joined;
      aggregates += j.rows;
      for (const auto& [v, n] : j.verdicts) verdicts[v] += n;
    }
    rerun.insert(j.rerun.begin(), j.rerun.end());
    // A write failure before a refusal before a folder that is incomplete.
    if (j.status == join_write_failed)
      status = join_write_failed;
    else if (j.status == join_refused && status != join_write_failed)
      status = join_refused;
    else if (j.status == join_incomplete && status == join_done)
      status = join_incomplete;
  }
  say(std::to_string(aggregates) + " aggregates in " + std::to_string(joined) + " of the " +
      std::to_string(total) + " folders of " + dir + " joined:" + verdict_list(verdicts));
  if (!rerun.empty())
    say(dir + ": run shard" + std::string(rerun.size() == 1 ? " " : "s ") +
        shard_list({rerun.begin(), rerun.end()}) + " of " + std::to_string(shards) +
        " again with the same sweep, then join again");
  return status;
}

}  // namespace aggregate::detail::ensemble
