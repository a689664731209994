/*
 * Puts the state and the outcome of a batch run into words on standard error and maps the outcome
 * to an exit status. While the run lasts, CommandWatcher redraws one line made by progress_text();
 * afterwards report_batch() prints the run's message, then the summary, then any closing remark,
 * and returns the status. The text builders return strings and print nothing themselves, and
 * duration() serves both the remaining time and the total.
 */
#include "cli/batch_report.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <algorithm>
#include <cmath>
#include <sstream>

namespace aggregate::detail::cli {

// The negated test also catches NaN. Seconds are rounded to the nearest whole one before they are
// split, so 59.6 gives 1:00 and never 0:60; 3725 gives 1:02:05.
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

// The rate counts what this run built plus the part of the work in progress, not `done`. With a
// target of passing aggregates the number still to build is unknown, so that form has neither a
// bar nor a time left.
std::string progress_text(const ensemble::BatchProgress& p) {
  const double rate =
      p.elapsed > 0 ? (static_cast<double>(p.built) + p.partial) / p.elapsed : 0;
  std::ostringstream line;
  if (p.until_ok) {
    line << "  " << p.ok << "/" << p.wanted << " passing, " << p.done << " built";
  } else {
    const int width = 30;
    // Integer division rounds down, so the bar is full only when everything is done: 5 of 12 fills
    // 30 * 5 / 12 = 12 places. A total of zero shows a full bar and avoids the division.
    const int filled = p.total > 0 ? static_cast<int>(width * p.done / p.total) : width;
    line << "  [" << std::string(filled, '#') << std::string(width - filled, '.') << "] "
         << p.done << "/" << p.total;
    // No estimate until something has been built, as it would divide by zero.
    if (rate > 0)
      line << "  " << duration((static_cast<double>(p.total - p.done) - p.partial) / rate)
           << " left";
  }
  char r[32];
  std::snprintf(r, sizeof r, "  %.3g/s", rate);
  line << r;
  if (p.stopping) line << "  stopping after the aggregates in progress";
  return line.str();
}

// The terminal test is made once, on standard error, where the line is drawn; redirected output
// gets no control sequences.
CommandWatcher::CommandWatcher(const StopSignals& signals)
    : signals_(signals), terminal_(::isatty(STDERR_FILENO) == 1) {}

CommandWatcher::~CommandWatcher() {
  // Returns to the start of the line and erases it, so that later messages begin on a clean line.
  // Nothing is sent if no line was ever drawn.
  if (drawn_) std::cerr << "\r\033[K" << std::flush;
}

void CommandWatcher::warning(const std::string& text) {
  std::cerr << "aggtool batch: warning: " << text << "\n";
}

void CommandWatcher::progress(const ensemble::BatchProgress& p) {
  if (!terminal_) return;
  std::cerr << "\r\033[K" << progress_text(p) << std::flush;
  drawn_ = true;
}

namespace {

std::string plural(std::int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

// "(reference precision; connect tolerance 0.00088 to 0.0013, derived from
// rounding)" or "(refined precision; tolerance 1e-05, given)".
std::string tolerance_text(const ensemble::BatchSummary& s) {
  if (!std::isfinite(s.connect_min)) return "";
  const auto g = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2g", v);
    return std::string(buf);
  };
  std::string range = g(s.connect_min);
  // The rounded texts are compared, not the numbers: 0.00088 and 0.000884 both print as 0.00088
  // and are shown as one value instead of a range.
  if (g(s.connect_max) != range) range += " to " + g(s.connect_max);
  return " (" + std::string(aggregate::precision_name(s.precision)) + " precision; " +
         (s.derived ? "connect tolerance " + range + ", derived from rounding"
                    : "tolerance " + range + ", given") +
         ")";
}

std::string summary_text(const ensemble::BatchSummary& s) {
  std::ostringstream t;
  t << "aggtool batch: ";
  if (s.shard) t << "shard " << s.shard->k << "/" << s.shard->m << ": ";
  t << s.rows << (s.rows == 1 ? " aggregate in " : " aggregates in ");
  if (s.sweep) t << s.folders << (s.folders == 1 ? " folder of " : " folders of ");
  t << s.top << " (" << s.built << " built, " << s.resumed << " already there) in "
    << duration(s.seconds) << ":";
  for (const auto& [v, n] : s.verdicts) t << " " << n << " " << v;
  if (s.verdicts.empty()) t << " none";
  t << tolerance_text(s);
  // More aggregates may pass than were asked for, hence the smaller of the two counts. A sweep
  // never takes this branch and reports presence instead.
  if (s.until_ok > 0 && !s.sweep)
    t << "; " << std::min(s.ok, s.until_ok) << " of the " << s.until_ok << " passing asked for";
  else if (s.expected > 0)
    t << "; " << s.expected - s.missing_count << " of " << s.expected << " present";
  if (s.missing_count > 0) {
    t << "\naggtool batch: missing: " << plural(s.missing_count, "seed", "seeds") << " ";
    for (std::size_t k = 0; k < s.missing.size(); ++k) t << (k ? ", " : "") << s.missing[k];
    // The list may hold fewer seeds than the count: 12 missing with 10 listed ends in "and 2
    // more".
    if (s.missing_count > static_cast<std::int64_t>(s.missing.size()))
      t << " and " << s.missing_count - static_cast<std::int64_t>(s.missing.size()) << " more";
  }
  return t.str();
}

void seeds_ran_out(const ensemble::BatchSummary& s) {
  if (!s.sweep)
    std::cerr << "aggtool batch: the seed list ended with " << s.ok << " of the " << s.until_ok
              << " passing aggregates asked for\n";
  else
    std::cerr << "aggtool batch: the seed list of " << s.until_ok_short << " of the "
              << s.folders << " rows ended before " << s.until_ok << " aggregates passed\n";
}

}  // namespace

// The summary is printed whatever the ending, provided there is one, so an interrupted run still
// tells what it built. For a stopped run, anything other than SIGTERM is reported as SIGINT.
int report_batch(const ensemble::BatchResult& r, const StopSignals& signals) {
  using ensemble::BatchEnd;
  if (!r.message.empty()) std::cerr << "aggtool batch: " << r.message << "\n";
  if (r.summary) std::cerr << summary_text(*r.summary) << "\n";
  const int sig = signals.received();
  switch (r.end) {
    case BatchEnd::done: return batch_done;
    case BatchEnd::refused: return batch_refused;
    case BatchEnd::write_failed: return batch_write_failed;
    case BatchEnd::unfinished: return batch_unfinished;
    case BatchEnd::seeds_ran_out:
      if (r.summary) seeds_ran_out(*r.summary);
      return batch_seeds_ran_out;
    case BatchEnd::stopped:
      std::cerr << "aggtool batch: stopped by " << (sig == SIGTERM ? "SIGTERM" : "SIGINT")
                << "; the same command resumes the batch\n";
      return sig == SIGTERM ? batch_interrupted_term : batch_interrupted_int;
  }
  // Reached only if `end` holds none of the values above; the switch has no default, so a compiler
  // can point out an ending that was added but not handled.
  return batch_write_failed;
}

}  // namespace aggregate::detail::cli
