#include "aggregation/trial_team.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include <pthread.h>

namespace aggregate::detail {

namespace {

// Polling longer than this costs more than a sleep and a wake-up by the
// system (some microseconds to tens of them); rounds that save most of
// their work's time (their expected time at most a quarter of it alone)
// are worth polling longer for.
constexpr double spin_ns_max = 20000.0;
constexpr double spin_ns_gaining = 100000.0;
// Member 0 polls this long for the members still inside a closed round:
// they finish a chunk of trials or a piece of a cluster.
constexpr double close_spin_ns = 50000.0;
// A round is taken when it is expected to take at most this share of the
// time of the same work alone: a round whose gain is small costs the CPU of
// the members for little.
constexpr double gain_needed = 0.75;
// The trials measured alone before the first round (see round_pays).
constexpr double warm_up_ns = 30e6;
// The weight of a new measurement in the running averages.
constexpr double fresh = 0.125;
// Rounds that measure how many members are available: long enough that a
// member woken from its sleep still takes its share (a wake-up takes some
// tens of microseconds), and the number of them between two resizes.
constexpr double long_round_ns = 200000.0;
constexpr std::int32_t resize_rounds = 16;
// A window that measures the members' efficiency spans that many rounds
// and at least this long, so that reading the members' CPU clocks (some
// hundreds of nanoseconds each) costs little beside it. The members woken
// shrink when they spent less than the first share of their CPU time on
// the work they took off member 0, towards those expected to spend the
// second (by half at most in one window), and grow by half when they spent
// the third: their CPU then stays within about two and a half times the
// work they save member 0.
constexpr double window_ns = 1e6;
constexpr double efficient_low = 0.4;
constexpr double efficient_aim = 0.55;
constexpr double efficient_high = 0.7;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls until done() or for about `ns` nanoseconds (the clock is read every
// 64 polls); whether done() came true.
template <class Done>
bool poll_for(double ns, Done done) {
  if (ns <= 0.0) return done();
  const double until = TrialTeam::now_ns() + ns;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      relax();
    }
    if (TrialTeam::now_ns() > until) return done();
  }
}

double averaged(double mean, double sample) { return mean + fresh * (sample - mean); }

}  // namespace

double TrialTeam::now_ns() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TrialTeam::TrialTeam(std::int32_t threads, std::int32_t cores, Pacing pacing)
    : wanted_(std::max(1, std::min(threads, cores))), pacing_(pacing), active_(wanted_) {
  taking_part_ = available_ = wanted_;
}

TrialTeam::~TrialTeam() {
  if (threads_.empty()) return;
  closing_.store(true, std::memory_order_relaxed);
  // A round number no thread has seen, closed; parked threads unparked:
  // every thread wakes, reads closing_ and ends.
  gate_.store(((gate_.load(std::memory_order_relaxed) >> 32) + 1) << 32 | closed,
              std::memory_order_release);
  opened_.fetch_add(1, std::memory_order_release);
  opened_.notify_all();
  active_.store(std::numeric_limits<std::int32_t>::max(), std::memory_order_release);
  active_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TrialTeam::start() {
  started_ = true;
  threads_.reserve(static_cast<std::size_t>(wanted_ - 1));
  for (std::int32_t m = 1; m < wanted_; ++m) {
    try {
      threads_.emplace_back(&TrialTeam::serve, this, m);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads
    }
  }
  wanted_ = static_cast<std::int32_t>(threads_.size()) + 1;
  for (std::thread& t : threads_) {
    clockid_t clock{};
    if (pthread_getcpuclockid(t.native_handle(), &clock) == 0) clocks_.push_back(clock);
  }
  active_.store(wanted_, std::memory_order_relaxed);
  taking_part_ = available_ = wanted_;
}

// Waits, as member `member`, for a round after `last` (or the end); false
// when the team ends. A parked member sleeps until it is woken again.
bool TrialTeam::await_round(std::uint32_t& last, std::int32_t member) {
  for (;;) {
    if (closing_.load(std::memory_order_acquire)) return false;
    std::int32_t act = active_.load(std::memory_order_acquire);
    if (member >= act) {
      active_.wait(act, std::memory_order_acquire);
      continue;
    }
    const auto news = [&] { return opened_.load(std::memory_order_acquire) != last; };
    if (!poll_for(spin_ns_.load(std::memory_order_relaxed), news)) {
      opened_.wait(last, std::memory_order_acquire);
    }
    const std::uint32_t now = opened_.load(std::memory_order_acquire);
    if (now == last) continue;
    last = now;
    if (wake_rest_.exchange(false, std::memory_order_acq_rel)) opened_.notify_all();
    return !closing_.load(std::memory_order_acquire);
  }
}

// Takes part in round `round` unless it is closed already (or a later one
// opened), as member `member`.
void TrialTeam::join_round(std::uint32_t round, std::int32_t member) {
  std::uint64_t g = gate_.load(std::memory_order_acquire);
  for (;;) {
    if ((g >> 32) != round || (g & closed) != 0) return;
    if (gate_.compare_exchange_weak(g, g + 1, std::memory_order_acquire)) break;
  }
  const double t0 = now_ns();
  fn_(task_, member);
  inside_ns_.fetch_add(static_cast<std::int64_t>(now_ns() - t0), std::memory_order_relaxed);
  g = gate_.fetch_sub(1, std::memory_order_release) - 1;
  if ((g & closed) != 0 && (g & inside_mask) == 0) {
    emptied_.fetch_add(1, std::memory_order_release);
    emptied_.notify_one();
  }
}

void TrialTeam::serve(std::int32_t member) {
  std::uint32_t last = 0;  // the last round this thread saw opened
  while (await_round(last, member)) join_round(last, member);
}

// The gaps between rounds set how long waiting members poll: when most
// gaps are short (below the longest poll: 20 us, or 100 us while the
// rounds save three quarters of their work's time), about twice the usual
// short gap, so that members catch rounds that follow closely; when most are
// long, not at all (they sleep through them). While fewer than three
// quarters of the members are available (kept off the cores by other
// work), they do not poll either: a polling member would take a core from
// the others and from member 0; nor while the rounds taken are expected to
// take more than half the time of their work alone (polling would cost
// more CPU than it gains).
void TrialTeam::note_gap(double open_ns) {
  if (round_end_ns_ <= 0.0) return;
  const double gap = open_ns - round_end_ns_;
  const double most = share_ < 0.25 ? spin_ns_gaining : spin_ns_max;
  const bool short_gap = gap < most;
  short_gaps_ = averaged(short_gaps_, short_gap ? 1.0 : 0.0);
  if (short_gap) gap_ns_ = averaged(gap_ns_, gap);
  const bool available = available_ >= 0.75 * size();
  const bool rounds_gain = share_ < 0.5;
  const bool polling_pays = short_gaps_ >= 0.5 && available && rounds_gain;
  spin_ns_.store(polling_pays ? std::min(most, 2.0 * gap_ns_) : 0.0, std::memory_order_relaxed);
}

void TrialTeam::run_erased(void (*fn)(void*, std::int32_t), void* task) {
  if (!started_) start();
  const double t0 = now_ns();
  note_gap(t0);
  refused_ns_ = 0.0;
  if (threads_.empty() || size() < 2) {
    fn(task, 0);
    round_end_ns_ = now_ns();
    round_ns_ = busy_ns_ = round_end_ns_ - t0;
    return;
  }
  fn_ = fn;
  task_ = task;
  const std::uint64_t round = (gate_.load(std::memory_order_relaxed) >> 32) + 1;
  gate_.store(round << 32, std::memory_order_release);
  opened_.store(static_cast<std::uint32_t>(round), std::memory_order_release);
  // Waking every sleeping member would keep member 0 in the system for
  // some microseconds each: it wakes one, and the first member awake
  // wakes the others.
  wake_rest_.store(true, std::memory_order_release);
  opened_.notify_one();
  const double w0 = now_ns();
  fn(task, 0);
  busy_ns_ = now_ns() - w0;
  // The work is taken: close the round and wait for the members inside.
  const std::uint32_t emptied = emptied_.load(std::memory_order_acquire);
  std::uint64_t g = gate_.fetch_or(closed, std::memory_order_acq_rel) | closed;
  const auto empty = [&] {
    g = gate_.load(std::memory_order_acquire);
    return (g & inside_mask) == 0;
  };
  if ((g & inside_mask) != 0 && !poll_for(close_spin_ns, empty)) {
    while (!empty()) emptied_.wait(emptied, std::memory_order_acquire);
  }
  round_end_ns_ = now_ns();
  round_ns_ = round_end_ns_ - t0;
}

bool TrialTeam::round_pays(double alone_ns) {
  if (pacing_ == Pacing::every_round) return true;
  if (alone_ns_ < warm_up_ns) return false;
  const double part = std::max(1.0, taking_part_);
  const double share = (cost_ns_ + alone_ns / part) / alone_ns;
  if (share < gain_needed) {
    share_ = averaged(share_, share);
    return true;
  }
  refused_ns_ += alone_ns;
  return refused_ns_ >= 50.0 * cost_ns_;
}

void TrialTeam::note_trial(bool by_cells, double pairs, double ns, double trials) {
  if (!(pairs > 0.0) || !(ns > 0.0)) return;
  alone_ns_ += ns * trials;
  double& mean = pair_ns_[by_cells];
  mean = mean > 0.0 ? averaged(mean, ns / pairs) : ns / pairs;
}

void TrialTeam::note_turn_gap(double trials) {
  turn_gap_ = turn_gap_ > 0.0 ? averaged(turn_gap_, trials) : trials;
}

void TrialTeam::record_round(double units, double caller_units, double unit_ns,
                             double needed) {
  if (pacing_ == Pacing::every_round || !(units > 0.0)) return;
  // A member 0 that did nothing itself (the others took all) counts as a
  // share of one unit.
  const double part = std::clamp(units / std::max(caller_units, 1.0), 1.0,
                                 static_cast<double>(size()));
  taking_part_ = averaged(taking_part_, part);
  if (round_ns_ >= long_round_ns) {
    available_ = averaged(available_, part);
    part_sum_ += part;
    if (++part_rounds_ == resize_rounds) resize_to_measure();
  }
  const double needed_ns = std::min(needed, units) * unit_ns / part;
  cost_ns_ = averaged(cost_ns_, std::max(0.0, round_ns_ - needed_ns));
  note_members_work(units, caller_units, unit_ns, needed);
}

// The work the members took off member 0 in the last round: the units
// needed at the round's pace (members_pace), less what member 0 spent
// itself. At the end of a window, the team is resized to what its
// members' CPU time bought (efficient_size).
void TrialTeam::note_members_work(double units, double caller_units, double unit_ns,
                                  double needed) {
  const double pace = members_pace(units, caller_units, unit_ns);
  if (clocks_.size() != threads_.size()) return;  // a thread without a CPU clock
  const double now = round_end_ns_;
  if (window_t0_ <= 0.0) {
    window_t0_ = now;
    window_cpu0_ = members_cpu_ns();
    return;
  }
  window_work_ += std::max(0.0, std::min(needed, units) * pace - busy_ns_);
  if (++window_rounds_ < resize_rounds || now - window_t0_ < window_ns) return;
  const double cpu = members_cpu_ns();
  const std::int32_t next = efficient_size(cpu - window_cpu0_);
  window_t0_ = now_ns();
  window_cpu0_ = members_cpu_ns();
  window_work_ = 0.0;
  window_rounds_ = 0;
  resize(next);
}

// The time a unit of the last round takes: member 0's pace in it or the
// other members', whichever is faster (the slower one waited for cache
// lines that the others had written, or was kept off its core); unit_ns
// when neither did any.
double TrialTeam::members_pace(double units, double caller_units, double unit_ns) {
  const auto inside = static_cast<double>(inside_ns_.exchange(0, std::memory_order_relaxed));
  const double others = units - caller_units;
  double pace = caller_units > 0.0 ? busy_ns_ / caller_units : unit_ns;
  if (others > 0.0 && inside > 0.0) pace = std::min(pace, inside / others);
  return pace;
}

// The CPU time of all the members' threads so far.
double TrialTeam::members_cpu_ns() const {
  double ns = 0.0;
  for (const clockid_t clock : clocks_) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) continue;
    ns += 1e9 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec);
  }
  return ns;
}

// The members woken for a round after a window in which they spent
// `cpu_ns` of CPU time for window_work_ of work. A member's CPU beyond its
// work (polling, waking, waiting) is about the same whatever the others
// do, while the work is shared among them: with m members at efficiency e,
// m' members would reach e' where m' (1/e' - 1) = m (1/e - 1). Never below
// one member beside member 0, so that the team goes on measuring; it grows
// only while three quarters of its members take part (those parked for
// not taking part stay parked).
std::int32_t TrialTeam::efficient_size(double cpu_ns) const {
  const std::int32_t act = size();
  if (!(cpu_ns > 0.0)) return act;
  const double e = std::min(1.0, window_work_ / cpu_ns);
  if (e >= efficient_high && taking_part_ >= 0.75 * act) {
    return std::min(wanted_, act + std::max(1, act / 2));
  }
  if (e >= efficient_low) return act;
  const double members =
      (act - 1) * (1.0 / efficient_aim - 1.0) / (1.0 / std::max(e, 1e-3) - 1.0);
  const std::int32_t least = std::min(act, std::max(2, act / 2));
  return std::clamp(1 + static_cast<std::int32_t>(members), least, act);
}

void TrialTeam::resize(std::int32_t next) {
  const std::int32_t act = size();
  if (next == act) return;
  active_.store(next, std::memory_order_release);
  if (next > act) active_.notify_all();
}

// Every resize_rounds long rounds: a team whose members nearly all took part
// grows by half (up to the threads it has), one where fewer than half did
// shrinks to half again the members that did (never below two, so that it
// goes on measuring). Parked members are woken when it grows.
void TrialTeam::resize_to_measure() {
  const double part = part_sum_ / part_rounds_;
  part_sum_ = 0.0;
  part_rounds_ = 0;
  const std::int32_t act = size();
  std::int32_t next = act;
  if (part >= 0.75 * act) {
    next = std::min(wanted_, act + std::max(1, act / 2));
  } else if (part < 0.5 * act) {
    next = std::max(2, static_cast<std::int32_t>(std::ceil(1.5 * part)));
  }
  resize(next);
}

}  // namespace aggregate::detail
