#include "tool/batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "aggregate/aggregate.h"
#include "analysis/quality.h"
#include "tool/coordinate_file.h"
#include "tool/hdf5_output.h"
#include "tool/manifest.h"

namespace tool {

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

// ---- One batch at a time in a folder.

class FolderLock {
 public:
  bool take(const std::string& dir, std::string& problem) {
    const std::string path = dir + "/.aggtool.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      problem = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      problem = dir + " is in use by another batch";
      return false;
    }
    return true;
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

aggregate::Mode library_mode(BuildMode m) {
  switch (m) {
    case BuildMode::chain: return aggregate::Mode::chain;
    case BuildMode::pca: return aggregate::Mode::particle_cluster;
    case BuildMode::cca: break;
  }
  return aggregate::Mode::cluster_cluster;
}

aggregate::Settings library_settings(const BuildSettings& s, std::int32_t seed) {
  aggregate::Settings l;
  l.npart = s.npart;
  l.nsamp = s.nsamp;
  l.kf = s.kf;
  l.df = s.df;
  l.mode = library_mode(s.mode);
  l.seed = seed;
  return l;
}

std::string file_name(const BuildSettings& s, std::int32_t seed) {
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

// Whether a coordinate file holds n whole records: its size, and the
// first and last record's ends. Files are not flushed one by one, so a
// crash of the machine can leave one short or empty under its name.
bool complete_file(const std::string& path, std::int64_t n) {
  constexpr std::int64_t record = 62;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || n < 1 || static_cast<std::int64_t>(size) != record * n) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char first[4], last[record];
  const bool ok = ::pread(fd, first, 4, 0) == 4 &&
                  ::pread(fd, last, record, static_cast<off_t>(size) - record) == record;
  ::close(fd);
  return ok && std::string_view(first, 4) == "  1." && std::string_view(last, 4) == "  1." &&
         std::string_view(last + record - 2, 2) == "\r\n";
}

// ---- The rows a folder already holds: those present in both manifest
// files whose coordinate file is there and complete, in the order of the
// seed list.

struct Resumed {
  std::vector<RowText> rows;
  std::string problem;  // why the folder is refused
};

Resumed resumed_rows(const BatchOptions& o, const std::string& options) {
  Resumed r;
  const std::string csv = o.out_dir + "/manifest.csv";
  std::error_code ec;
  if (!fs::exists(csv, ec)) return r;
  ManifestData m;
  FileError err;
  if (!read_manifest_csv(csv, m, err)) {
    r.problem = describe(err) + "; use another --out";
    return r;
  }
  if (m.options_line != options) {
    r.problem = o.out_dir + " holds a batch made with other options:\n  there: " +
                m.options_line.substr(std::min<std::size_t>(m.options_line.size(), 2)) +
                "\n  asked: " + options.substr(2) +
                "\nUse another --out, or the same options to resume that batch.";
    return r;
  }
  std::map<std::int32_t, std::string> json;
  for (auto& [seed, line] : read_manifest_jsonl(o.out_dir + "/manifest.jsonl"))
    json.emplace(seed, std::move(line));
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
    if (!position || j == json.end() || !seen.insert(seed).second) continue;
    std::int64_t n = 0;
    try {
      n = std::stoll(cells[nc]);
    } catch (...) {
      continue;
    }
    if (cells[fc] != file_name(o.settings, seed) || !complete_file(o.out_dir + "/" + cells[fc], n))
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

// Temporary files left by a batch that was killed (the folder is locked,
// so none belongs to a live writer).
void remove_leftovers(const std::string& dir) {
  static const std::regex temporary(R"(\..+\.tmp-[0-9]+-[0-9]+)");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (std::regex_match(e.path().filename().string(), temporary)) fs::remove(e.path(), ec);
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

class Batch {
 public:
  Batch(const BatchOptions& o, std::vector<RowText> kept, ManifestWriter& writer)
      : o_(o), writer_(writer), started_(Clock::now()) {
    for (RowText& r : kept) {
      if (r.verdict == "ok") ++ok_;
      max_written_ = std::max(max_written_, r.position);
      kept_positions_.insert(r.position);
      rows_.push_back(std::move(r));
    }
    resumed_ = static_cast<std::int64_t>(rows_.size());
    if (o_.until_ok > 0 && ok_ >= o_.until_ok) until_ok_reached_ = true;
  }

  void run() {
    const int jobs = std::max(1, o_.jobs);
    std::vector<std::thread> workers;
    for (int k = 0; k < jobs; ++k) workers.emplace_back([this] { work(); });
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

  // Rewrites the manifest in seed order when rows were appended out of it.
  bool finish(FileError& err) {
    if (!out_of_order_) return true;
    std::sort(rows_.begin(), rows_.end(),
              [](const RowText& a, const RowText& b) { return a.position < b.position; });
    return writer_.rewrite(rows_, err);
  }

  std::vector<RowText> rows_;   // every row of the manifest
  std::int64_t built_ = 0, resumed_ = 0, ok_ = 0;
  std::optional<FileError> failure_;
  bool until_ok_reached_ = false;
  bool seeds_ran_out_ = false;
  std::string build_error_;

 private:
  struct Slot {
    std::int64_t position;
    std::int32_t seed;
  };

  // The next position to build, or nothing when the batch is to stop.
  std::optional<Slot> take() {
    std::lock_guard lock(mutex_);
    if (stopping_ || failure_ || !build_error_.empty() || stop_signal.load() != 0) return {};
    while (next_ < o_.seeds.size() && kept_positions_.count(next_)) ++next_;
    if (next_ >= o_.seeds.size()) return {};
    if (o_.until_ok > 0 && until_ok_reached_) return {};
    const Slot s{next_, o_.seeds.at(next_)};
    in_flight_.insert(next_);
    ++next_;
    return s;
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
      const std::int64_t n = o_.settings.npart;
      std::vector<aggregate::Point> points(static_cast<std::size_t>(n));
      while (const auto slot = take()) {
        build_one(*ws, points, *slot, *progress);
        progress->reset();
      }
    }
    std::lock_guard lock(mutex_);
    --active_workers_;
    done_cv_.notify_all();
  }

  void build_one(aggregate::Workspace& ws, std::vector<aggregate::Point>& points, Slot slot,
                 BuildProgress& progress) {
    ManifestRow row;
    row.seed = slot.seed;
    row.settings = o_.settings;
    row.file = file_name(o_.settings, slot.seed);
    aggregate::Outcome outcome;
    aggregate::Error e;
    const auto t0 = Clock::now();
    {
      std::unique_lock turn(build_mutex_, std::defer_lock);
      if (!builds_run_concurrently) turn.lock();
      e = aggregate::build(ws, library_settings(o_.settings, slot.seed), points, &outcome,
                           &progress);
    }
    row.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (e) {
      std::lock_guard lock(mutex_);
      build_error_ = e.message;
      in_flight_.erase(slot.position);
      return;
    }
    row.merges_not_combined = outcome.merges_not_combined;
    row.misfits = outcome.misfits;
    const std::string text = aggregate::coordinate_text(
        std::span<const aggregate::Point>(points.data(), static_cast<std::size_t>(outcome.n)));
    FileError err;
    const std::string path = o_.out_dir + "/" + row.file;
    // Not flushed one by one: a file cut short by a crash of the machine is
    // found by its size when the batch resumes, and built again.
    if (!write_file_atomically(path, text, err, /*durable=*/false)) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = err;
      in_flight_.erase(slot.position);
      return;
    }
    // The record of the file as written, so that it agrees with a report
    // of that file to the last digit.
    std::vector<analysis::Vec3> centres;
    parse_coordinates(text, path, centres, err);
    const std::optional<analysis::Law> law =
        o_.settings.mode == BuildMode::chain
            ? std::nullopt
            : std::optional<analysis::Law>(analysis::Law{std::stod(shortest(o_.settings.kf)),
                                                         std::stod(shortest(o_.settings.df))});
    row.quality = analysis::quality(centres, law, o_.tol);
    row.quality.coordination.clear();
    row.quality.coordination.shrink_to_fit();
    RowText t = row_text(slot.position, row);
    std::lock_guard lock(mutex_);
    in_flight_.erase(slot.position);
    pending_.emplace(slot.position, std::move(t));
    emit();
  }

  // Sends the finished rows to the manifest in the order of the seed list:
  // a row goes once every earlier position is written or kept.
  void emit() {
    while (!pending_.empty()) {
      const std::int64_t p = pending_.begin()->first;
      if (!in_flight_.empty() && *in_flight_.begin() < p) return;
      RowText row = std::move(pending_.begin()->second);
      pending_.erase(pending_.begin());
      if (until_ok_reached_ || failure_) {
        discard(row);
        continue;
      }
      FileError err;
      if (!writer_.append(row, err)) {
        failure_ = err;
        discard(row);
        continue;
      }
      if (row.position < max_written_) out_of_order_ = true;
      max_written_ = std::max(max_written_, row.position);
      ++built_;
      if (row.verdict == "ok") ++ok_;
      rows_.push_back(std::move(row));
      // With --until-ok the selection ends at the N-th passing row in seed
      // order, kept and new rows alike; later rows are discarded.
      if (o_.until_ok > 0 && ok_ >= o_.until_ok) until_ok_reached_ = true;
    }
  }

  // A row beyond the selection, or one that could not be written: its
  // file goes too, so that the folder holds exactly the manifest's files.
  void discard(const RowText& row) {
    std::error_code ec;
    fs::remove(o_.out_dir + "/" + row.file, ec);
  }

  void draw_progress(std::unique_lock<std::mutex>&) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    double partial = 0;  // aggregates in progress, by how far they have come
    for (const auto& p : progress_) partial += p->share();
    const double rate = elapsed > 0 ? (static_cast<double>(built_) + partial) / elapsed : 0;
    std::ostringstream line;
    const std::int64_t done = built_ + resumed_;
    if (o_.until_ok > 0) {
      line << "  " << ok_ << "/" << o_.until_ok << " passing, " << done << " built";
    } else {
      const std::int64_t total = o_.seeds.size();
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

  const BatchOptions& o_;
  ManifestWriter& writer_;
  Clock::time_point started_;
  std::mutex mutex_, build_mutex_;
  std::condition_variable done_cv_;
  int active_workers_ = 0;
  bool started_workers_ = false;
  bool stopping_ = false;
  std::int64_t next_ = 0;
  std::set<std::int64_t> kept_positions_;
  std::set<std::int64_t> in_flight_;
  std::map<std::int64_t, RowText> pending_;
  std::vector<std::unique_ptr<BuildProgress>> progress_;
  std::int64_t max_written_ = -1;
  bool out_of_order_ = false;
};

}  // namespace

std::string options_line(const BatchOptions& o) {
  const BuildSettings& s = o.settings;
  std::string l = "# options: npart=" + std::to_string(s.npart) + " nsamp=" + std::to_string(s.nsamp);
  if (s.mode != BuildMode::chain) l += " kf=" + shortest(s.kf) + " df=" + shortest(s.df);
  l += " mode=" + std::string(mode_name(s.mode)) + " seeds=" + o.seeds.text() +
       " until_ok=" + std::to_string(o.until_ok) + " tol=" + shortest(o.tol);
  return l;
}

int run_batch(const BatchOptions& o) {
  const auto t0 = Clock::now();
  std::error_code ec;
  fs::create_directories(o.out_dir, ec);
  if (ec || !fs::is_directory(o.out_dir, ec)) {
    std::cerr << "aggtool batch: cannot create the folder " << o.out_dir << ": "
              << (ec ? ec.message() : "a file of that name is in the way") << "\n";
    return batch_write_failed;
  }
  FolderLock lock;
  std::string problem;
  if (!lock.take(o.out_dir, problem)) {
    std::cerr << "aggtool batch: " << problem << "\n";
    return problem.find("in use") != std::string::npos ? batch_refused : batch_write_failed;
  }
  const std::string options = options_line(o);
  Resumed resumed = resumed_rows(o, options);
  if (!resumed.problem.empty()) {
    std::cerr << "aggtool batch: " << resumed.problem << "\n";
    return batch_refused;
  }
  remove_leftovers(o.out_dir);
  ManifestWriter writer(o.out_dir, options);
  FileError err;
  if (!writer.start(resumed.rows, err)) {
    std::cerr << "aggtool batch: " << describe(err) << "\n";
    return batch_write_failed;
  }

  SignalGuard signals;
  Batch batch(o, std::move(resumed.rows), writer);
  batch.run();
  FileError ferr;
  const bool finished = batch.finish(ferr);
  if (!finished && !batch.failure_) batch.failure_ = ferr;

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
  } else if (o.until_ok > 0 && batch.ok_ < o.until_ok) {
    status = batch_seeds_ran_out;
  }

  if (status == batch_done && !o.hdf5_path.empty()) {
    std::sort(batch.rows_.begin(), batch.rows_.end(),
              [](const RowText& a, const RowText& b) { return a.position < b.position; });
    if (!write_hdf5(o.hdf5_path, o.out_dir, options, err)) {
      std::cerr << "aggtool batch: " << describe(err) << "\n";
      status = batch_write_failed;
    }
  }

  std::map<std::string, std::int64_t> verdicts;
  for (const RowText& r : batch.rows_) ++verdicts[r.verdict];
  std::ostringstream summary;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  summary << "aggtool batch: " << batch.rows_.size()
          << (batch.rows_.size() == 1 ? " aggregate in " : " aggregates in ") << o.out_dir << " ("
          << batch.built_ << " built, " << batch.resumed_ << " already there) in "
          << duration(seconds) << ":";
  for (const auto& [v, n] : verdicts) summary << " " << n << " " << v;
  if (verdicts.empty()) summary << " none";
  std::cerr << summary.str() << "\n";
  if (sig != 0)
    std::cerr << "aggtool batch: stopped by " << (sig == SIGTERM ? "SIGTERM" : "SIGINT")
              << "; the same command resumes the batch\n";
  if (status == batch_seeds_ran_out)
    std::cerr << "aggtool batch: the seed list ended with " << batch.ok_ << " of the "
              << o.until_ok << " passing aggregates asked for\n";
  return status;
}

}  // namespace tool
