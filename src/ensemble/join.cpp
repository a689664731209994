/*
 * Merges the manifest parts that the shards of one batch, or of a sweep's folders, left behind
 * into one manifest per folder, with an HDF5 file on request for a single batch. With the folder
 * locked, the part headers are first checked against each other, then the rows are gathered by
 * position in the batch, and the result is either written or reported as incomplete. A folder's
 * manifest is written only when each position has a row and none is doubled or out of place.
 * Otherwise the messages name the shards to run again, and the join can be repeated afterwards.
 */
#include "ensemble/join.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ensemble/batch.h"
#include "ensemble/folder.h"
#include "ensemble/hdf5_output.h"
#include "ensemble/manifest.h"
#include "ensemble/shard.h"
#include "ensemble/sweep.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

namespace {

namespace fs = std::filesystem;

// What a sweep's record says a row's parts must hold.
struct Expected {
  // Compared as text with the options line of each part, so it has to be spelled exactly as
  // options_line spells it.
  std::string options;
  // The number of seeds in all earlier rows of the sweep: rows of 10, 10 and 5 seeds start at 0,
  // 10 and 20.
  std::int64_t offset = 0;
};

// The outcome of one folder.
struct FolderJoin {
  int status = join_done;
  std::int64_t shards = 0;                 // M of its parts (0: none there)
  std::vector<std::int64_t> rerun;         // shards whose seeds are missing
  // rows and verdicts are filled in just before the manifest is written, so they stay empty for a
  // refused or incomplete folder.
  std::int64_t rows = 0, parts = 0;
  std::map<std::string, std::int64_t> verdicts;
};

// The seeds and sizes of an options line, as the items of a batch.
bool items_in(const std::string& options, BatchOptions& items) {
  // Both keys are required: a line without seeds or npart, or with text that does not parse, gives
  // false and leaves items untouched.
  const auto o = options_of(options);
  std::string problem;
  const auto seeds = o.count("seeds") ? SeedList::parse(o.at("seeds"), problem) : std::nullopt;
  const auto sizes = o.count("npart") ? parse_sizes(o.at("npart"), problem) : std::nullopt;
  if (!seeds || !sizes) return false;
  items.seeds = *seeds;
  items.settings.npart = sizes->back();
  // sizes is set only for a batch of several sizes; with one size it stays empty and
  // settings.npart alone carries it. FolderJoiner::join relies on this to tell the two apart.
  if (sizes->size() > 1) items.sizes = *sizes;
  return true;
}

// seeds holds just the first few names while total counts them all: 20 names of a total of 27 end
// in ", and 7 more".
std::string listed(const std::vector<std::string>& seeds, std::int64_t total) {
  std::string s;
  for (std::size_t k = 0; k < seeds.size(); ++k) s += (k ? ", " : "") + seeds[k];
  if (total > static_cast<std::int64_t>(seeds.size()))
    s += ", and " + std::to_string(total - static_cast<std::int64_t>(seeds.size())) + " more";
  return s;
}

// The trailing space is part of the result, so a list can follow directly: "shard " for 1, "shards
// " for 0 or 3.
std::string plural(std::size_t n, const char* word) {
  return std::string(word) + (n == 1 ? " " : "s ");
}

// A row found in a part.
struct Found {
  std::int64_t part = 0;
  RowText text;
};

// What the parts of one folder hold, once their headers agree.
struct Parts {
  // files[k] and data[k] describe the same part.
  std::vector<ManifestPart> files;
  std::vector<ManifestData> data;
  // From the sweep's record when there is one, else from the first part read; the other parts are
  // held to it.
  std::string options;
  // Only its M, its offset and owner() matter here; its own shard number is that of whichever part
  // came first, or a filler 1 for a sweep.
  std::optional<ShardPlan> plan;
};

// The rows of the parts by position, and those that are there twice or do
// not belong.
struct Rows {
  std::map<std::int64_t, Found> by_position;
  std::vector<std::string> twice;    // the first few, described
  // Counts rows that do not belong as well as doubled ones, and goes on counting after the list
  // above is full.
  std::int64_t twice_count = 0;
  std::set<std::int64_t> duplicated_in;  // parts whose shards are to be run again
};

// Joins one folder. It keeps a reference to the message callback, so it must not outlive the
// caller's; both callers use it as a temporary within one expression.
class FolderJoiner {
 public:
  FolderJoiner(std::string dir, const JoinMessages& say) : dir_(std::move(dir)), say_(say) {}
  FolderJoin join(const std::optional<Expected>& expected, std::int64_t sweep_shards,
                  const std::string& hdf5_path);

 private:
  std::string check_part(Parts& p, std::size_t k, bool expected) const;
  std::string read_parts(Parts& p, const std::optional<Expected>& expected,
                         std::int64_t sweep_shards) const;
  void collect(const Parts& p, std::size_t k, const BatchOptions& items, Rows& rows) const;
  void add_found(const Parts& p, std::int64_t position, Found f, const std::string& name,
                 Rows& rows) const;
  bool report_incomplete(const Parts& p, const BatchOptions& items, const Rows& rows,
                         FolderJoin& out) const;
  void write_joined(const Parts& p, Rows& rows, const std::string& hdf5_path,
                    FolderJoin& out) const;

  const std::string dir_;
  const JoinMessages& say_;
};

// Part k's header against the others': options, shard count, first item.
std::string FolderJoiner::check_part(Parts& p, std::size_t k, bool expected) const {
  const ManifestPart& part = p.files[k];
  ManifestData& m = p.data[k];
  FileError err;
  const std::string name = fs::path(part.csv).filename().string();
  if (!read_manifest_csv(part.csv, m, err))
    return describe(err) + "\n" + dir_ + ": run shard " + std::to_string(part.k) +
           " again with the same options (it writes its part anew), then join again";
  // In a single batch the first part sets the reference for the rest; in a sweep the options are
  // already filled in, so even the first part is checked.
  if (p.options.empty()) p.options = m.options_line;
  if (m.options_line != p.options)
    return dir_ + ": " + name + " holds a batch of other options than " +
           (expected ? std::string(sweep_record_name)
                     : fs::path(p.files[0].csv).filename().string()) +
           ":\n  " + m.options_line.substr(2) + "\n  " + p.options.substr(2);
  // The number in the file's name must match the one in its shard line, because the reports name
  // shards to run again by it.
  const auto s = parse_shard_line(m.shard_line);
  if (!s || s->k != part.k) return part.csv + ": no shard line of shard " + std::to_string(part.k);
  if (!p.plan) p.plan = *s;
  if (s->m != p.plan->m)
    return dir_ + " holds parts of " + std::to_string(p.plan->m) + " and of " +
           std::to_string(s->m) + " shards (" + name +
           "); the shards of one batch must all be run with the same M";
  if (s->offset != p.plan->offset)
    return part.csv + ": made by a shard of another sweep (its items start at " +
           std::to_string(s->offset) + ", not " + std::to_string(p.plan->offset) + ")";
  return "";
}

// Reads and checks the headers of all parts, stopping at the first that disagrees. Returns the
// reason for refusing the folder, or "" when the parts fit together.
std::string FolderJoiner::read_parts(Parts& p, const std::optional<Expected>& expected,
                                     std::int64_t sweep_shards) const {
  std::error_code ec;
  p.files = manifest_parts(dir_);
  // A manifest.csv beside parts is no obstacle: it may come from an earlier join, and the folder
  // can be joined again.
  if (fs::exists(dir_ + "/manifest.csv", ec) && p.files.empty())
    return dir_ + " holds a batch built without --shard: there is nothing to join";
  // A sweep's folder without parts is let through, so that its aggregates are reported as missing
  // along with the shards that owe them.
  if (p.files.empty() && !expected)
    return "no manifest parts (manifest.part-K.csv) in " + dir_ + ": nothing to join";
  p.options = expected ? expected->options : "";
  // Set before any part is read, so a sweep folder with no parts still has a plan to name owners
  // from, and a part with another M or offset is refused.
  if (sweep_shards > 0) p.plan = ShardPlan{1, sweep_shards, expected ? expected->offset : 0};
  // Sized up front because check_part fills its entry by index.
  p.data.resize(p.files.size());
  for (std::size_t k = 0; k < p.files.size(); ++k)
    if (std::string why = check_part(p, k, expected.has_value()); !why.empty()) return why;
  return "";
}

// Files a row under its position. The first row found there stays; a later one is recorded as a
// duplicate and never replaces it.
void FolderJoiner::add_found(const Parts& p, std::int64_t position, Found f,
                             const std::string& name, Rows& rows) const {
  // Taken before the move below: emplace may empty f even when the position is already occupied.
  const std::int32_t seed = f.text.seed;
  const std::int64_t part = f.part;
  const auto [at, fresh] = rows.by_position.emplace(position, std::move(f));
  if (fresh) return;
  // Run again, a shard drops the rows that are not its own and keeps one
  // of each of its seeds.
  const std::int64_t a = at->second.part, b = part;
  // With a position owned by shard 2 and found in parts 2 and 3, only shard 3 is to run again.
  // Twice within one part marks that part's shard, whoever owns the position.
  for (const std::int64_t k : {a, b})
    if (a == b || (p.plan && p.plan->owner(position) != k)) rows.duplicated_in.insert(k);
  ++rows.twice_count;
  if (rows.twice.size() < 10)
    rows.twice.push_back("seed " + std::to_string(seed) + " is in manifest.part-" +
                         std::to_string(at->second.part) + ".csv and in " + name);
}

// The rows of part k whose coordinate file is there and whole.
void FolderJoiner::collect(const Parts& p, std::size_t k, const BatchOptions& items,
                           Rows& rows) const {
  const ManifestData& m = p.data[k];
  // Rows count only if both halves of the part have them; this map, keyed by size and seed, is
  // looked up below.
  const JsonRows json = read_manifest_jsonl(p.files[k].jsonl);
  const int sc = m.column("seed"), fc = m.column("file"), vc = m.column("verdict"),
            nc = m.column("n"), pc = m.column("npart");
  const std::string name = fs::path(p.files[k].csv).filename().string();
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    const auto& cells = m.rows[r];
    const auto seed = plain_integer(cells[sc]);
    const auto n = plain_integer(cells[nc]);
    // A manifest without an npart column takes the batch's size from its options line.
    const auto npart = pc < 0 ? std::optional<std::int64_t>(items.settings.npart)
                              : plain_integer(cells[static_cast<std::size_t>(pc)]);
    if (!seed || !n || !npart) continue;  // a row that is not whole: its seed counts as missing
    const auto position = item_of(items, *npart, *seed);
    if (!position) {
      // No shard is marked for a row out of place, which is how a folder can be incomplete with an
      // empty rerun list.
      ++rows.twice_count;
      if (rows.twice.size() < 10)
        rows.twice.push_back("seed " + std::to_string(*seed) + " in " + name +
                             " is not among the seeds " + items.seeds.text() + " of the sizes " +
                             sizes_text(sizes_of(items)));
      continue;
    }
    const auto j = json.find({*npart, static_cast<std::int32_t>(*seed)});
    // A row without its JSON line, or whose coordinate file is absent or does not hold n monomers,
    // is passed over, so its position turns up as missing and its shard is asked to run again.
    if (j == json.end() || !complete_coordinate_file(dir_ + "/" + cells[fc], *n)) continue;
    Found f;
    f.part = p.files[k].k;
    f.text = RowText{*position, static_cast<std::int32_t>(*seed), cells[fc], cells[vc],
                     m.current_csv(r), j->second};
    add_found(p, *position, std::move(f), name, rows);
  }
}

// Says what is missing or there twice, and which shards to run again;
// false when nothing is.
bool FolderJoiner::report_incomplete(const Parts& p, const BatchOptions& items, const Rows& rows,
                                     FolderJoin& out) const {
  std::vector<std::string> missing;
  std::set<std::int64_t> missing_shards;
  std::int64_t missing_count = 0;
  // Walks the positions the options promise, not the rows found, so a gap shows even when a whole
  // part is absent.
  for (std::int64_t k = 0; k < items_of(items); ++k) {
    if (rows.by_position.count(k)) continue;
    ++missing_count;
    if (missing.size() < 20) missing.push_back(item_name(items, k));
    if (p.plan) missing_shards.insert(p.plan->owner(k));
  }
  if (missing_count == 0 && rows.twice_count == 0) return false;
  out.status = join_incomplete;
  // The shards to run again are those with gaps and those with surplus rows; the message on
  // missing aggregates names only the former.
  std::set<std::int64_t> rerun = rows.duplicated_in;
  rerun.insert(missing_shards.begin(), missing_shards.end());
  out.rerun.assign(rerun.begin(), rerun.end());
  const std::vector<std::int64_t> of(missing_shards.begin(), missing_shards.end());
  if (missing_count > 0)
    say_(dir_ + ": " + std::to_string(missing_count) + " of " + std::to_string(items_of(items)) +
         " aggregates are missing (" + plural(static_cast<std::size_t>(missing_count), "seed") +
         listed(missing, missing_count) + ")" +
         (p.plan ? ", of " + plural(of.size(), "shard") + shard_list(of) + " of " +
                       std::to_string(p.plan->m)
                 : ""));
  for (const std::string& t : rows.twice) say_(dir_ + ": " + t);
  if (rows.twice_count > static_cast<std::int64_t>(rows.twice.size()))
    say_(dir_ + ": and " +
         std::to_string(rows.twice_count - static_cast<std::int64_t>(rows.twice.size())) +
         " more rows found twice or out of place");
  return true;
}

// Complete: the manifest in the order of the seed list (and the HDF5 file).
void FolderJoiner::write_joined(const Parts& p, Rows& rows, const std::string& hdf5_path,
                                FolderJoin& out) const {
  // Temporaries of killed runs: the folder is locked exclusively, so no
  // writer of them is alive.
  remove_leftovers(dir_, [](std::string_view name) {
    return name == "manifest.csv" || name == "manifest.jsonl";
  });
  std::vector<RowText> sorted;
  sorted.reserve(rows.by_position.size());
  // The map iterates by ascending position, which gives the manifest its order whatever order the
  // parts were read in. The texts are moved out, so rows must not be used after this.
  for (auto& [position, f] : rows.by_position) {
    ++out.verdicts[f.text.verdict];
    sorted.push_back(std::move(f.text));
  }
  out.rows = static_cast<std::int64_t>(sorted.size());
  ManifestWriter writer(dir_, p.options);
  FileError err;
  // The manifest must be in place first, since write_hdf5 reads it back from the folder. If start
  // fails, no HDF5 file is attempted.
  if (!writer.start(sorted, err) ||
      (!hdf5_path.empty() && !write_hdf5(hdf5_path, dir_, p.options, err))) {
    say_(describe(err));
    out.status = join_write_failed;
  }
}

// Runs the steps in order: headers, options, rows, then either the report or the writing. A reason
// found before the rows are read refuses the folder with nothing written.
FolderJoin FolderJoiner::join(const std::optional<Expected>& expected, std::int64_t sweep_shards,
                              const std::string& hdf5_path) {
  FolderJoin out;
  Parts p;
  std::string why = read_parts(p, expected, sweep_shards);
  out.parts = static_cast<std::int64_t>(p.files.size());
  BatchOptions items;
  if (why.empty()) {
    out.shards = p.plan ? p.plan->m : 0;
    // With several sizes the same seed may occur once per size, while the HDF5 file names its
    // datasets by seed alone; hence the refusal that follows.
    if (!items_in(p.options, items))
      why = dir_ + ": the options line names no list of seeds and sizes: " + p.options;
    else if (!items.sizes.empty() && !hdf5_path.empty())
      why = "--hdf5 with several sizes (" + sizes_text(items.sizes) +
            "): the HDF5 file holds one size; join without --hdf5";
  }
  if (!why.empty()) {
    say_(why);
    out.status = join_refused;
    return out;
  }
  Rows rows;
  for (std::size_t k = 0; k < p.files.size(); ++k) collect(p, k, items, rows);
  if (!report_incomplete(p, items, rows, out)) write_joined(p, rows, hdf5_path, out);
  return out;
}

// Returns whether the join may go on, and sets status only when it may not. A folder that cannot
// be locked at all gets a warning and goes on, leaving it to the user that no shard is still
// running.
bool lock_folder(FolderLock& lock, const std::string& dir, int& status, const JoinMessages& say) {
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

// Each entry brings its own leading space, so the text goes straight after a colon: " 5 a 2 b", or
// " none".
std::string verdict_list(const std::map<std::string, std::int64_t>& verdicts) {
  std::string s;
  for (const auto& [v, n] : verdicts) s += " " + std::to_string(n) + " " + v;
  return s.empty() ? " none" : s;
}

// Without a sweep's record there is nothing to expect beforehand, so the parts are only checked
// against each other.
int join_single(const std::string& dir, const std::string& hdf5_path, const JoinMessages& say) {
  const FolderJoin j = FolderJoiner(dir, say).join(std::nullopt, 0, hdf5_path);
  if (j.status == join_done)
    say(std::to_string(j.rows) + " aggregates from " + std::to_string(j.parts) +
        (j.parts == 1 ? " part" : " parts") + " into " + dir + "/manifest.csv:" +
        verdict_list(j.verdicts));
  else if (j.status == join_incomplete)
    say(dir + ": not joined; run " +
        (j.rerun.empty() ? std::string("the shards that wrote those parts")
                         : plural(j.rerun.size(), "shard") + shard_list(j.rerun) + " of " +
                               std::to_string(j.shards)) +
        " again with the same options (a shard keeps what it built and drops rows that are "
        "not its own), then join again");
  return j.status;
}

// The rows' expected options and first items, and the number of shards
// from any part of the sweep (0: none).
std::int64_t expected_rows(const std::string& dir, const std::vector<SweepRow>& rows,
                           std::vector<Expected>& expected) {
  std::int64_t offset = 0, shards = 0;
  for (const SweepRow& r : rows) {
    BatchOptions o;
    o.settings = r.settings;
    o.kf_given = r.kf_given;
    o.kf_convention = r.kf_convention;
    o.seeds = r.seeds;
    o.tol = r.tol;
    // Pushed once per row, in the order of rows, so join_sweep can pair the two by index.
    expected.push_back({options_line(o), offset});
    offset += r.seeds.size();
    for (const ManifestPart& p : manifest_parts(dir + "/" + r.folder())) {
      ManifestData m;
      FileError err;
      // An unreadable header is skipped here because only M is wanted; joining that folder reports
      // it.
      if (!read_manifest_csv(p.csv, m, err, /*header_only=*/true)) continue;
      // The first M found stands for the whole sweep. A part with a different one is refused when
      // its folder is joined.
      if (const auto s = parse_shard_line(m.shard_line); s && shards == 0) shards = s->m;
    }
  }
  return shards;
}

// A write failure before a refusal before a folder that is incomplete.
int worse(int status, int of_folder) {
  if (of_folder == join_write_failed) return join_write_failed;
  if (of_folder == join_refused && status != join_write_failed) return join_refused;
  if (of_folder == join_incomplete && status == join_done) return join_incomplete;
  return status;
}

// Joins each folder on its own, so an incomplete or refused one does not keep the others from
// being written. The status returned is the worst of them all.
int join_sweep(const std::string& dir, const JoinMessages& say) {
  std::vector<SweepRow> rows;
  FileError err;
  if (!read_sweep(dir + "/" + sweep_record_name, rows, err)) {
    say(describe(err));
    return join_refused;
  }
  std::vector<Expected> expected;
  const std::int64_t shards = expected_rows(dir, rows, expected);
  if (shards == 0) {
    say("no manifest parts in the folders of the sweep " + dir + ": nothing to join" +
        " (a sweep built without --shard has its manifests already)");
    return join_refused;
  }
  int status = join_done;
  std::int64_t joined = 0, aggregates = 0;
  std::set<std::int64_t> rerun;
  std::map<std::string, std::int64_t> verdicts;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const FolderJoin j = FolderJoiner(dir + "/" + rows[k].folder(), say).join(expected[k], shards, "");
    if (j.status == join_done) {
      ++joined;
      aggregates += j.rows;
      for (const auto& [v, n] : j.verdicts) verdicts[v] += n;
    }
    // A shard of a sweep can owe rows in several folders; the set names it once in the closing
    // message.
    rerun.insert(j.rerun.begin(), j.rerun.end());
    status = worse(status, j.status);
  }
  say(std::to_string(aggregates) + " aggregates in " + std::to_string(joined) + " of the " +
      std::to_string(rows.size()) + " folders of " + dir + " joined:" + verdict_list(verdicts));
  if (!rerun.empty())
    say(dir + ": run " + plural(rerun.size(), "shard") + shard_list({rerun.begin(), rerun.end()}) +
        " of " + std::to_string(shards) + " again with the same sweep, then join again");
  return status;
}

}  // namespace

// Refuses what can be told from the arguments before taking the lock. The folder counts as a sweep
// when it holds a sweep record, otherwise as a single batch.
int run_join(const std::string& dir, const std::string& hdf5_path, const JoinMessages& say) {
  // With an error code these file system checks do not throw; a folder that cannot be examined is
  // treated as not being one.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    say(dir + " is not a folder");
    return join_refused;
  }
  const bool sweep = fs::exists(dir + "/" + sweep_record_name, ec);
  if (sweep && !hdf5_path.empty()) {
    say("--hdf5 writes one batch: join a row's folder of the sweep (" + dir +
        "/FOLDER) with --hdf5 instead");
    return join_refused;
  }
  if (!hdf5_path.empty())
    if (std::string why = output_path_problem(hdf5_path, dir, "--hdf5"); !why.empty()) {
      say(why);
      return join_refused;
    }
  int status = join_done;
  // Declared at this level so that it lives until the join has returned. For a sweep it is taken
  // once, on the sweep's own folder.
  FolderLock lock;
  if (!lock_folder(lock, dir, status, say)) return status;
  return sweep ? join_sweep(dir, say) : join_single(dir, hdf5_path, say);
}

}  // namespace aggregate::detail::ensemble
