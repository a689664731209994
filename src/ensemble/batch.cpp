#include "ensemble/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "aggregate/aggregate.h"
#include "analysis/quality.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/folder.h"
#include "ensemble/hdf5_output.h"
#include "ensemble/manifest.h"
#include "ensemble/sweep.h"

namespace aggregate::detail::ensemble {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every worker builds with a workspace of its own, so builds run at once.
// (Set to false to make them take turns while files, quality records and
// rows still go in parallel.)
constexpr bool builds_run_concurrently = true;

// ---- Stopping on SIGINT and SIGTERM: the handler only records the signal
// (and restores the default action, so that a second one ends the process
// at once); the workers look at it before starting another aggregate.

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void record_signal(int sig) { stop_signal.store(sig); }

class SignalGuard {
 public:
  SignalGuard() {
    stop_signal.store(0);
    struct sigaction sa {};
    sa.sa_handler = record_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &sa, &old_int_);
    ::sigaction(SIGTERM, &sa, &old_term_);
  }
  ~SignalGuard() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGTERM, &old_term_, nullptr);
  }

 private:
  struct sigaction old_int_ {}, old_term_ {};
};

std::string file_name(const aggregate::Settings& s, std::int32_t seed) {
  return batch_name(s) + "_" + std::to_string(seed) + ".dat";
}

std::string duration(double seconds) {
  if (!(seconds >= 0) || seconds > 1e7) return "?";
  const auto s = static_cast<long long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

// ---- What a folder already holds.

std::string other_options(const std::string& dir, const std::string& there,
                          const std::string& asked) {
  return dir + " holds a batch made with other options:\n  there: " +
         there.substr(std::min<std::size_t>(there.size(), 2)) + "\n  asked: " + asked.substr(2) +
         "\nUse another --out, or the same options to resume that batch.";
}

// Why a run with these options cannot use the folder, from the headers of
// its manifest and parts: other options, another number of shards, a batch
// made with shards for one without (and the other way round). Empty when
// it can.
std::string folder_problem(const BatchOptions& o, const std::string& options) {
  std::error_code ec;
  const std::string& dir = o.out_dir;
  if (!fs::exists(dir, ec)) return "";
  if (fs::exists(dir + "/" + sweep_record_name, ec))
    return dir + " holds a sweep (" + sweep_record_name +
           "): give it with --sweep, or use another --out";
  FileError err;
  ManifestData m;
  const bool joined = fs::exists(dir + "/manifest.csv", ec);
  if (joined) {
    if (!read_manifest_csv(dir + "/manifest.csv", m, err, /*header_only=*/true))
      return describe(err) + "; use another --out";
    if (m.options_line != options) return other_options(dir, m.options_line, options);
  }
  const std::vector<ManifestPart> parts = manifest_parts(dir);
  if (!o.shard) {
    if (!parts.empty())
      return dir + " holds a batch built in shards (" +
             fs::path(parts.front().csv).filename().string() +
             "): run its shards with --shard K/M and the same options, then aggtool join " + dir;
    return "";
  }
  if (parts.empty() && joined)
    return dir + " holds a batch built without --shard: go on with it without --shard, or use "
                 "another --out";
  for (const ManifestPart& part : parts) {
    if (!read_manifest_csv(part.csv, m, err, /*header_only=*/true))
      return describe(err) + "; use another --out";
    if (m.options_line != options) return other_options(dir, m.options_line, options);
    const auto there = parse_shard_line(m.shard_line);
    const std::string name = fs::path(part.csv).filename().string();
    if (!there || there->k != part.k)
      return part.csv + ": not the part of shard " + std::to_string(part.k) +
             " (its shard line is '" + m.shard_line + "'); use another --out";
    if (there->m != o.shard->m)
      return dir + " holds a batch built in " + std::to_string(there->m) + " shards (" + name +
             "), not " + std::to_string(o.shard->m) + ": give --shard K/" +
             std::to_string(there->m) + ", or use another --out";
    if (there->offset != o.shard->offset)
      return dir + " holds shards whose items start at " + std::to_string(there->offset) + " (" +
             name + "), not at " + std::to_string(o.shard->offset) +
             ": the sweep's rows before this folder are not those of the run that made it";
  }
  return "";
}

// The rows the folder already holds for this run: those in both files of
// its manifest (or of its part) whose coordinate file is there and
// complete, its own seeds only, in the order of the seed list.
struct Resumed {
  std::vector<RowText> rows;
  std::string problem;  // why the folder is refused
};

Resumed resumed_rows(const BatchOptions& o, const std::string& options) {
  Resumed r;
  const std::string base = o.out_dir + "/" + manifest_base(o.shard);
  const std::string csv = base + ".csv";
  std::error_code ec;
  if (!fs::exists(csv, ec)) return r;
  ManifestData m;
  FileError err;
  if (!read_manifest_csv(csv, m, err)) {
    r.problem = describe(err) + "; use another --out";
    return r;
  }
  if (m.options_line != options) {
    r.problem = other_options(o.out_dir, m.options_line, options);
    return r;
  }
  if (o.shard && m.shard_line != shard_line(*o.shard)) {
    r.problem = csv + ": made by another shard (" + m.shard_line + "); use another --out";
    return r;
  }
  std::map<std::int32_t, std::string> json;
  for (auto& [seed, line] : read_manifest_jsonl(base + ".jsonl")) json.emplace(seed, std::move(line));
  const int sc = m.column("seed"), fc = m.column("file"), vc = m.column("verdict"),
            nc = m.column("n");
  std::set<std::int32_t> seen;
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const auto& cells = m.rows[k];
    std::int32_t seed = 0;
    try {
      seed = std::stoi(cells[sc]);
    } catch (...) {
      continue;
    }
    const auto position = o.seeds.position_of(seed);
    const auto j = json.find(seed);
    if (!position || (o.shard && !o.shard->owns(*position)) || j == json.end() ||
        !seen.insert(seed).second)
      continue;
    std::int64_t n = 0;
    try {
      n = std::stoll(cells[nc]);
    } catch (...) {
      continue;
    }
    if (cells[fc] != file_name(o.settings, seed) ||
        !complete_coordinate_file(o.out_dir + "/" + cells[fc], n))
      continue;
    RowText t;
    t.position = *position;
    t.seed = seed;
    t.file = cells[fc];
    t.verdict = cells[vc];
    t.csv = m.csv_lines[k];
    t.json = j->second;
    r.rows.push_back(std::move(t));
  }
  std::sort(r.rows.begin(), r.rows.end(),
            [](const RowText& a, const RowText& b) { return a.position < b.position; });
  return r;
}

// Temporary files left by a run that was killed. Without a shard the
// folder is ours alone and every one of a batch's files goes; a shard
// removes only those of its own files (no live writer has them: its lock
// is held), as the other shards may be writing theirs.
void remove_leftovers(const BatchOptions& o) {
  const std::string prefix = batch_name(o.settings) + "_", base = manifest_base(o.shard);
  auto ours = [&](std::string_view name) {
    if (!written_by_batches(name)) return false;
    if (!o.shard) return true;
    if (name == base + ".csv" || name == base + ".jsonl") return true;
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 5 || !name.ends_with(".dat"))
      return false;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    std::int64_t seed = -1;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
    const auto position = o.seeds.position_of(seed);
    return position && o.shard->owns(*position);
  };
  ensemble::remove_leftovers(o.out_dir, ours);
}

// How far the build in progress on one thread has come (the largest
// cluster's share of the aggregate), for the progress line.
class BuildProgress final : public aggregate::Events {
 public:
  void progress(const aggregate::Progress& p) override {
    if (p.npart > 0) share_.store(static_cast<double>(p.largest) / p.npart, std::memory_order_relaxed);
  }
  void reset() { share_.store(0, std::memory_order_relaxed); }
  double share() const { return share_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> share_{0};
};

// ---- The run.

// One folder's part of the run: the positions of its seed list that this
// run builds (every one, or every m-th from the shard's first), the rows
// already there, and the rows that wait for an earlier position before
// they go to the manifest. Used under the run's mutex only.
struct FolderRun {
  FolderRun(const BatchOptions& options, std::vector<RowText> kept,
            std::unique_ptr<ManifestWriter> w)
      : o(options),
        plan(options.shard.value_or(ShardPlan{})),
        writer(std::move(w)),
        next(plan.first()),
        total(plan.count(options.seeds.size())) {
    for (RowText& r : kept) {
      if (r.verdict == "ok") ++ok;
      max_written = std::max(max_written, r.position);
      kept_positions.insert(r.position);
      rows.push_back(std::move(r));
    }
    resumed = static_cast<std::int64_t>(rows.size());
    if (o.until_ok > 0 && ok >= o.until_ok) until_ok_reached = true;
  }

  // The next position to build, or nothing when the folder has no more.
  std::optional<std::int64_t> take() {
    if (o.until_ok > 0 && until_ok_reached) return {};
    while (next < o.seeds.size() && kept_positions.count(next)) next += plan.m;
    if (next >= o.seeds.size()) return {};
    const std::int64_t p = next;
    in_flight.insert(p);
    next += plan.m;
    return p;
  }

  // Sends the finished rows to the manifest in the order of the seed list:
  // a row goes once every earlier position is written or kept.
  void emit(std::optional<FileError>& failure) {
    while (!pending.empty()) {
      const std::int64_t p = pending.begin()->first;
      if (!in_flight.empty() && *in_flight.begin() < p) return;
      RowText row = std::move(pending.begin()->second);
      pending.erase(pending.begin());
      if (until_ok_reached || failure) {
        discard(row);
        continue;
      }
      FileError err;
      if (!writer->append(row, err)) {
        failure = err;
        discard(row);
        continue;
      }
      if (row.position < max_written) out_of_order = true;
      max_written = std::max(max_written, row.position);
      ++built;
      if (row.verdict == "ok") ++ok;
      rows.push_back(std::move(row));
      // With --until-ok the selection ends at the N-th passing row in seed
      // order, kept and new rows alike; later rows are discarded.
      if (o.until_ok > 0 && ok >= o.until_ok) until_ok_reached = true;
    }
  }

  // A row beyond the selection, or one that could not be written: its
  // file goes too, so that the folder holds exactly the manifest's files.
  void discard(const RowText& row) {
    std::error_code ec;
    fs::remove(o.out_dir + "/" + row.file, ec);
  }

  // Rewrites the manifest in seed order when rows were appended out of it.
  bool finish(FileError& err) {
    if (!out_of_order) return true;
    std::sort(rows.begin(), rows.end(),
              [](const RowText& a, const RowText& b) { return a.position < b.position; });
    return writer->rewrite(rows, err);
  }

  const BatchOptions& o;
  const ShardPlan plan;
  std::unique_ptr<ManifestWriter> writer;
  std::vector<RowText> rows;  // every row of the manifest (or part)
  std::int64_t built = 0, resumed = 0, ok = 0;
  bool until_ok_reached = false;
  std::int64_t next;
  const std::int64_t total;  // positions of this run
  std::set<std::int64_t> kept_positions, in_flight;
  std::map<std::int64_t, RowText> pending;
  std::int64_t max_written = -1;
  bool out_of_order = false;
};

class Batch {
 public:
  Batch(std::vector<std::unique_ptr<FolderRun>> folders, int jobs)
      : folders_(std::move(folders)), jobs_(std::max(1, jobs)), started_(Clock::now()) {
    for (const auto& f : folders_) {
      largest_ = std::max(largest_, f->o.settings.npart);
      until_ok_ = std::max(until_ok_, f->o.until_ok);
    }
  }

  void run() {
    std::vector<std::thread> workers;
    for (int k = 0; k < jobs_; ++k) workers.emplace_back([this] { work(); });
    const bool show = ::isatty(STDERR_FILENO) == 1;
    {
      std::unique_lock lock(mutex_);
      while (active_workers_ > 0 || !started_workers_) {
        done_cv_.wait_for(lock, std::chrono::milliseconds(200));
        if (show) draw_progress(lock);
        if (stop_signal.load() != 0 && !stopping_) stopping_ = true;
      }
    }
    for (std::thread& t : workers) t.join();
    if (show) std::cerr << "\r\033[K" << std::flush;
  }

  bool finish(FileError& err) {
    for (const auto& f : folders_)
      if (!f->finish(err)) return false;
    return true;
  }

  const std::vector<std::unique_ptr<FolderRun>>& folders() const { return folders_; }
  std::optional<FileError> failure_;
  std::string build_error_;

 private:
  struct Slot {
    FolderRun* folder;
    std::int64_t position;
    std::int32_t seed;
  };

  // The next aggregate to build, or nothing when the run is to stop.
  std::optional<Slot> take() {
    std::lock_guard lock(mutex_);
    if (stopping_ || failure_ || !build_error_.empty() || stop_signal.load() != 0) return {};
    for (; current_ < folders_.size(); ++current_) {
      FolderRun& f = *folders_[current_];
      if (const auto p = f.take()) return Slot{&f, *p, f.o.seeds.at(*p)};
    }
    return {};
  }

  void work() {
    BuildProgress* progress = nullptr;
    {
      std::lock_guard lock(mutex_);
      ++active_workers_;
      started_workers_ = true;
      progress_.push_back(std::make_unique<BuildProgress>());
      progress = progress_.back().get();
    }
    aggregate::Error werr;
    const auto ws = aggregate::Workspace::create(&werr);
    if (!ws) {
      std::lock_guard lock(mutex_);
      build_error_ = werr.message;
    } else {
      // Coordinates in the storage of each folder's precision: floats, or
      // doubles, made the first time a folder needs them.
      Points points;
      while (const auto slot = take()) {
        build_one(*ws, points, *slot, *progress);
        progress->reset();
      }
    }
    std::lock_guard lock(mutex_);
    --active_workers_;
    done_cv_.notify_all();
  }

  struct Points {
    std::vector<aggregate::Point> reference;
    std::vector<aggregate::PointD> refined;
  };

  void build_one(aggregate::Workspace& ws, Points& points, Slot slot, BuildProgress& progress) {
    FolderRun& f = *slot.folder;
    const BatchOptions& o = f.o;
    const bool refined = o.settings.precision == aggregate::Precision::refined;
    const auto largest = static_cast<std::size_t>(largest_);
    if (refined && points.refined.size() < largest) points.refined.resize(largest);
    if (!refined && points.reference.size() < largest) points.reference.resize(largest);
    ManifestRow row;
    row.seed = slot.seed;
    row.settings = o.settings;
    row.file = file_name(o.settings, slot.seed);
    aggregate::Outcome outcome;
    aggregate::Error e;
    const auto t0 = Clock::now();
    {
      std::unique_lock turn(build_mutex_, std::defer_lock);
      if (!builds_run_concurrently) turn.lock();
      aggregate::Settings l = o.settings;
      l.seed = slot.seed;
      e = refined ? aggregate::build(ws, l, points.refined, &outcome, &progress)
                  : aggregate::build(ws, l, points.reference, &outcome, &progress);
    }
    row.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (e) {
      std::lock_guard lock(mutex_);
      build_error_ = e.message;
      f.in_flight.erase(slot.position);
      return;
    }
    row.merges_not_combined = outcome.merges_not_combined;
    row.misfits = outcome.misfits;
    const auto built = static_cast<std::size_t>(outcome.n);
    const std::string text =
        refined
            ? aggregate::coordinate_text(std::span<const aggregate::PointD>(points.refined).first(built))
            : aggregate::coordinate_text(std::span<const aggregate::Point>(points.reference).first(built));
    FileError err;
    const std::string path = o.out_dir + "/" + row.file;
    // Not flushed one by one: a file cut short by a crash of the machine is
    // found by its size when the batch resumes, and built again.
    if (!write_file_atomically(path, text, err, /*durable=*/false)) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = err;
      f.in_flight.erase(slot.position);
      return;
    }
    // The record of the file as written, so that it agrees with a report
    // of that file to the last digit.
    std::vector<analysis::Vec3> centres;
    parse_coordinates(text, path, centres, err);
    const std::optional<analysis::Law> law =
        o.settings.mode == aggregate::Mode::chain
            ? std::nullopt
            : std::optional<analysis::Law>(analysis::Law{std::stod(shortest(o.settings.kf)),
                                                         std::stod(shortest(o.settings.df))});
    row.quality = analysis::quality(centres, law, o.tol);
    row.quality.coordination.clear();
    row.quality.coordination.shrink_to_fit();
    RowText t = row_text(slot.position, row);
    std::lock_guard lock(mutex_);
    f.in_flight.erase(slot.position);
    f.pending.emplace(slot.position, std::move(t));
    f.emit(failure_);
  }

  void draw_progress(std::unique_lock<std::mutex>&) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    double partial = 0;  // aggregates in progress, by how far they have come
    for (const auto& p : progress_) partial += p->share();
    std::int64_t built = 0, done = 0, total = 0, ok = 0, wanted = 0;
    for (const auto& f : folders_) {
      built += f->built;
      done += f->built + f->resumed;
      total += f->total;
      ok += std::min(f->ok, f->o.until_ok);
      wanted += f->o.until_ok;
    }
    const double rate = elapsed > 0 ? (static_cast<double>(built) + partial) / elapsed : 0;
    std::ostringstream line;
    if (until_ok_ > 0) {
      line << "  " << ok << "/" << wanted << " passing, " << done << " built";
    } else {
      const int width = 30;
      const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
      line << "  [" << std::string(filled, '#') << std::string(width - filled, '.') << "] " << done
           << "/" << total;
      if (rate > 0)
        line << "  " << duration((static_cast<double>(total - done) - partial) / rate) << " left";
    }
    char r[32];
    std::snprintf(r, sizeof r, "  %.3g/s", rate);
    line << r;
    if (stopping_) line << "  stopping after the aggregates in progress";
    std::cerr << "\r\033[K" << line.str() << std::flush;
  }

  std::vector<std::unique_ptr<FolderRun>> folders_;
  const int jobs_;
  std::int32_t largest_ = 0;
  std::int64_t until_ok_ = 0;
  Clock::time_point started_;
  std::mutex mutex_, build_mutex_;
  std::condition_variable done_cv_;
  int active_workers_ = 0;
  bool started_workers_ = false;
  bool stopping_ = false;
  std::size_t current_ = 0;
  std::vector<std::unique_ptr<BuildProgress>> progress_;
};

// ---- A run over one or more folders: the batch's, or a sweep's rows.

struct RunPlan {
  std::string lock_dir;          // the folder that is locked
  std::vector<BatchOptions> folders;
  std::string sweep_record;      // a sweep's record (empty: a single batch)
  bool check_only = false;
};

// Whether this run builds anything in the folder: a single batch always
// (its folder and part record it), a sweep's row only where the shard has
// seeds.
bool touches(const BatchOptions& o, bool sweep) {
  return !sweep || !o.shard || o.shard->count(o.seeds.size()) > 0;
}

int run_plan(const RunPlan& plan) {
  const auto t0 = Clock::now();
  const bool sweep = !plan.sweep_record.empty();
  const std::optional<ShardPlan>& shard = plan.folders.front().shard;
  const std::string& top = plan.lock_dir;
  auto refused = [](const std::string& why) {
    std::cerr << "aggtool batch: " << why << "\n";
    return batch_refused;
  };
  std::error_code ec;
  if (fs::exists(top, ec) && !fs::is_directory(top, ec))
    return refused(top + " is not a folder");

  FolderLock lock;
  if (!plan.check_only) {
    fs::create_directories(top, ec);
    if (ec || !fs::is_directory(top, ec)) {
      std::cerr << "aggtool batch: cannot create the folder " << top << ": "
                << (ec ? ec.message() : "a file of that name is in the way") << "\n";
      return batch_write_failed;
    }
    std::string problem;
    switch (lock.take(top, shard, problem)) {
      case FolderLock::Result::taken: break;
      case FolderLock::Result::in_use:
        if (!shard) return refused(top + " is in use by another batch (or by aggtool join)");
        if (problem.find(".aggtool.shard-") != std::string::npos)
          return refused("shard " + std::to_string(shard->k) + " of " + top +
                         " is in use by another run of that shard");
        return refused(top + " is in use by a batch without --shard, or by aggtool join");
      case FolderLock::Result::unsupported:
        std::cerr << "aggtool batch: warning: the folder cannot be locked (" << problem
                  << "); make sure that no other run uses " << top << " at once\n";
        break;
      case FolderLock::Result::failed:
        std::cerr << "aggtool batch: " << problem << "\n";
        return batch_write_failed;
    }
  }

  // The sweep's record, or for a single batch no record of a sweep.
  const std::string record_path = top + "/" + sweep_record_name;
  bool record_missing = false;
  if (sweep) {
    if (fs::exists(top + "/manifest.csv", ec) || !manifest_parts(top).empty())
      return refused(top + " holds a batch, not a sweep; use another --out");
    if (fs::exists(record_path, ec)) {
      std::string there;
      FileError err;
      if (!read_file(record_path, there, err)) return refused(describe(err));
      if (there != plan.sweep_record)
        return refused(top + " holds another sweep (its " + sweep_record_name +
                       " differs from this one's rows, tolerances included); use another --out, "
                       "or that sweep to resume it");
    } else {
      record_missing = true;
    }
  }

  std::vector<std::string> options(plan.folders.size());
  for (std::size_t k = 0; k < plan.folders.size(); ++k) {
    const BatchOptions& o = plan.folders[k];
    options[k] = options_line(o);
    // A check looks at every folder: any shard must find it fit.
    if (!touches(o, sweep) && !plan.check_only) continue;
    if (const std::string why = folder_problem(o, options[k]); !why.empty()) return refused(why);
  }
  if (plan.check_only) return batch_done;

  if (record_missing) {
    FileError err;
    if (!write_file_atomically(record_path, plan.sweep_record, err)) {
      std::cerr << "aggtool batch: " << describe(err) << "\n";
      return batch_write_failed;
    }
  }
  std::vector<std::unique_ptr<FolderRun>> runs;
  for (std::size_t k = 0; k < plan.folders.size(); ++k) {
    const BatchOptions& o = plan.folders[k];
    if (!touches(o, sweep)) continue;
    if (sweep) {
      fs::create_directories(o.out_dir, ec);
      if (ec || !fs::is_directory(o.out_dir, ec)) {
        std::cerr << "aggtool batch: cannot create the folder " << o.out_dir << ": "
                  << (ec ? ec.message() : "a file of that name is in the way") << "\n";
        return batch_write_failed;
      }
    }
    Resumed resumed = resumed_rows(o, options[k]);
    if (!resumed.problem.empty()) return refused(resumed.problem);
    remove_leftovers(o);
    // A shard with no seed in a single batch writes no part.
    const bool writes = !o.shard || o.shard->count(o.seeds.size()) > 0;
    auto writer = std::make_unique<ManifestWriter>(o.out_dir, options[k], o.shard);
    FileError err;
    if (writes && !writer->start(resumed.rows, err)) {
      std::cerr << "aggtool batch: " << describe(err) << "\n";
      return batch_write_failed;
    }
    runs.push_back(std::make_unique<FolderRun>(o, std::move(resumed.rows), std::move(writer)));
  }

  SignalGuard signals;
  Batch batch(std::move(runs), plan.folders.front().jobs);
  batch.run();
  FileError ferr;
  if (!batch.finish(ferr) && !batch.failure_) batch.failure_ = ferr;

  std::int64_t built = 0, resumed = 0, rows = 0, ok = 0, until_ok_short = 0;
  std::map<std::string, std::int64_t> verdicts;
  for (const auto& f : batch.folders()) {
    built += f->built;
    resumed += f->resumed;
    rows += static_cast<std::int64_t>(f->rows.size());
    ok += f->ok;
    for (const RowText& r : f->rows) ++verdicts[r.verdict];
    if (f->o.until_ok > 0 && f->ok < f->o.until_ok) ++until_ok_short;
  }
  const int sig = stop_signal.load();
  int status = batch_done;
  if (batch.failure_) {
    std::cerr << "aggtool batch: " << describe(*batch.failure_) << "\n";
    status = batch_write_failed;
  } else if (!batch.build_error_.empty()) {
    std::cerr << "aggtool batch: " << batch.build_error_ << "\n";
    status = batch_write_failed;
  } else if (sig != 0) {
    status = sig == SIGTERM ? batch_interrupted_term : batch_interrupted_int;
  } else if (until_ok_short > 0) {
    status = batch_seeds_ran_out;
  }

  const BatchOptions& first = plan.folders.front();
  if (status == batch_done && !sweep && !first.hdf5_path.empty()) {
    FileError err;
    if (!write_hdf5(first.hdf5_path, first.out_dir, options.front(), err)) {
      std::cerr << "aggtool batch: " << describe(err) << "\n";
      status = batch_write_failed;
    }
  }

  std::ostringstream summary;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  summary << "aggtool batch: ";
  if (shard) summary << "shard " << shard->k << "/" << shard->m << ": ";
  summary << rows << (rows == 1 ? " aggregate in " : " aggregates in ");
  if (sweep)
    summary << batch.folders().size() << (batch.folders().size() == 1 ? " folder of " : " folders of ");
  summary << top << " (" << built << " built, " << resumed << " already there) in "
          << duration(seconds) << ":";
  for (const auto& [v, n] : verdicts) summary << " " << n << " " << v;
  if (verdicts.empty()) summary << " none";
  std::cerr << summary.str() << "\n";
  if (sig != 0)
    std::cerr << "aggtool batch: stopped by " << (sig == SIGTERM ? "SIGTERM" : "SIGINT")
              << "; the same command resumes the batch\n";
  if (status == batch_seeds_ran_out) {
    if (!sweep)
      std::cerr << "aggtool batch: the seed list ended with " << ok << " of the " << first.until_ok
                << " passing aggregates asked for\n";
    else
      std::cerr << "aggtool batch: the seed list of " << until_ok_short << " of the "
                << batch.folders().size() << " rows ended before " << first.until_ok
                << " aggregates passed\n";
  }
  return status;
}

}  // namespace

std::string options_line(const BatchOptions& o) {
  const aggregate::Settings& s = o.settings;
  std::string l = "# options: npart=" + std::to_string(s.npart) + " nsamp=" + std::to_string(s.nsamp);
  if (s.mode != aggregate::Mode::chain) l += " kf=" + shortest(s.kf) + " df=" + shortest(s.df);
  l += " mode=" + std::string(aggregate::mode_name(s.mode)) + " seeds=" + o.seeds.text() +
       " until_ok=" + std::to_string(o.until_ok) + " tol=" + shortest(o.tol);
  if (s.precision == aggregate::Precision::refined) l += " precision=refined";
  return l;
}

int run_batch(const BatchOptions& o, bool check_only) {
  if (o.shard && (o.until_ok > 0 || !o.hdf5_path.empty())) {
    std::cerr << "aggtool batch: --shard goes with neither --until-ok nor --hdf5\n";
    return batch_refused;
  }
  RunPlan plan;
  plan.lock_dir = o.out_dir;
  plan.folders.push_back(o);
  plan.check_only = check_only;
  return run_plan(plan);
}

int run_sweep(const std::string& dir, std::vector<BatchOptions> rows, const std::string& record,
              bool check_only) {
  if (rows.empty() || record.empty()) {
    std::cerr << "aggtool batch: a sweep needs rows\n";
    return batch_refused;
  }
  RunPlan plan;
  plan.lock_dir = dir;
  plan.sweep_record = record;
  plan.check_only = check_only;
  const std::optional<ShardPlan> shard = rows.front().shard;
  std::int64_t offset = 0;
  for (BatchOptions& o : rows) {
    if (shard && (o.until_ok > 0 || !o.hdf5_path.empty())) {
      std::cerr << "aggtool batch: --shard goes with neither --until-ok nor --hdf5\n";
      return batch_refused;
    }
    o.jobs = rows.front().jobs;
    o.shard = shard;
    if (o.shard) o.shard->offset = offset;
    offset += o.seeds.size();
    plan.folders.push_back(std::move(o));
  }
  return run_plan(plan);
}

}  // namespace aggregate::detail::ensemble
