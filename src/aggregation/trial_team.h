#pragma once

// The threads that test the trials of a merge side by side. A team belongs
// to one build: the build makes it with the number of threads it may use,
// the calling thread counted, bounded by the cores free to the process,
// and it starts the other threads only when a merge first asks for them, so
// a build that never needs them starts none.
//
// A round runs one task on every member that joins it, the calling thread
// being member 0, and returns when every member that joined has returned
// from it. The task shares the work out itself (the trials of a merge are
// taken one chunk at a time), so the calling thread can close a round as
// soon as the work is taken, whether or not every thread has woken up to
// join it: a thread that comes late finds the round closed and waits for
// the next one. A team that could start fewer threads than it was given
// works with those it has.
//
// The team paces itself by what it measures on the steady clock and on
// its members' CPU clocks:
// - between two rounds a thread polls only when most gaps between rounds
//   have lately been short (below 20 us, about what a sleep and a wake-up
//   cost; 100 us while the rounds save most of their work's time), for
//   about twice such a gap, and only while the members are
//   available (on a machine where other work keeps them off the cores, a
//   polling member takes a core from the others and from the calling
//   thread), and while the rounds taken are expected to save at least
//   half the time of their work; then it sleeps (atomic::wait: a futex on Linux), so that
//   threads waiting through a long stretch of the calling thread's own
//   work cost no CPU. Member 0 wakes one sleeping member, which wakes the
//   others;
// - every round reports how much of its work the calling thread did: all
//   the work over that share is how many members actually took part
//   (members that the system kept off a core, or that woke too late, take
//   none), and its wall time beyond the work shared among them is what a
//   round costs;
// - whether a round pays for work that one thread does in a given time
//   follows from those two (round_pays), so that merges whose rounds cost
//   more than they save run their trials on the calling thread alone;
// - the members woken for a round (size()) follow those that take part:
//   members that contribute little are parked (asleep until the team
//   grows again or ends), and the team grows back while all of them work;
// - the members' CPU time (their threads' CPU clocks, read at the end of
//   every window of rounds) against the work they took off the calling
//   thread, priced at the faster of the calling thread's and the members'
//   own pace in the same rounds: a team whose members spend less than 40 %
//   of their CPU on that work (the rest polling, waking, waiting inside
//   rounds, testing trials beyond the turn) shrinks, by half at most,
//   towards the members expected to spend 55 %, and one whose members
//   spend 70 % grows by half again while three quarters of them take part
//   (efficient_size), so that the members' CPU stays within about two
//   and a half times the work they save.
// These measurements only choose who tests which trial, never what a trial
// gives, so results do not depend on them. Pacing::every_round takes every
// round offered and never parks a member (for tests: every path of the
// merges, whatever the machine's timing).

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace aggregate::detail {

enum class Pacing { measured, every_round };

class TrialTeam {
 public:
  // threads: the members wanted, the calling thread included; cores: the
  // cores free to the process, which bound them; values below 1 count as 1.
  explicit TrialTeam(std::int32_t threads,
                     std::int32_t cores = std::numeric_limits<std::int32_t>::max(),
                     Pacing pacing = Pacing::measured);
  ~TrialTeam();
  TrialTeam(const TrialTeam&) = delete;
  TrialTeam& operator=(const TrialTeam&) = delete;

  // Members that a round runs on now: the threads wanted (within the
  // cores) until the first round, then those running and not parked.
  std::int32_t size() const { return active_.load(std::memory_order_relaxed); }

  // Calls task(member) on every member that joins and returns when all of
  // them have returned.
  template <class Task>
  void run(Task& task) {
    run_erased(&call<Task>, &task);
  }

  // Whether a round is worth it for work that takes the calling thread
  // alone `alone_ns` nanoseconds: the round's measured cost plus the work
  // shared among the members that take part stays below three quarters of
  // it. Once the work refused since the last round reaches 50 times a
  // round's cost, the answer is yes, to measure again. No round is taken
  // before the trials measured alone add up to 30 ms: a build shorter than
  // that gains too little from threads for what starting them costs.
  bool round_pays(double alone_ns);

  // After a round: the work it did in all and the calling thread's share
  // of it, in any one unit, the nanoseconds a unit takes one thread, and
  // the units of it that were needed (the rest was tested in vain: trials
  // beyond the first that reaches the turn). The round's cost is its wall
  // time beyond the needed work shared among the members.
  void record_round(double units, double caller_units, double unit_ns, double needed);

  // The cost of a trial of `pairs` searched pairs, from the trials
  // measured so far in the build (0 while none is); and `trials` trials
  // measured, ns nanoseconds each on the calling thread alone. The two
  // kinds of search (by cells, or every pair) are measured apart.
  double trial_ns(bool by_cells, double pairs) const { return pair_ns_[by_cells] * pairs; }
  void note_trial(bool by_cells, double pairs, double ns, double trials);

  // How far apart the trials that reach the turn lie, over the merges so
  // far (0 while none did), and one such distance seen.
  double turn_gap() const { return turn_gap_; }
  void note_turn_gap(double trials);

  // Nanoseconds that the calling thread spent on the last round's task.
  double caller_ns() const { return busy_ns_; }

  // Nanoseconds of the steady clock, for the callers' own measurements.
  static double now_ns();

 private:
  template <class Task>
  static void call(void* task, std::int32_t member) {
    (*static_cast<Task*>(task))(member);
  }
  void run_erased(void (*fn)(void*, std::int32_t), void* task);
  void start();
  void serve(std::int32_t member);
  bool await_round(std::uint32_t& last, std::int32_t member);
  void join_round(std::uint32_t round, std::int32_t member);
  void note_gap(double open_ns);
  void resize_to_measure();
  void resize(std::int32_t next);
  void note_members_work(double units, double caller_units, double unit_ns, double needed);
  double members_pace(double units, double caller_units, double unit_ns);
  double members_cpu_ns() const;
  std::int32_t efficient_size(double members_cpu_ns) const;

  std::int32_t wanted_;  // members wanted within the cores
  Pacing pacing_;
  bool started_ = false;
  std::vector<std::thread> threads_;
  std::vector<clockid_t> clocks_;  // the CPU clocks of their threads
  // The members woken for a round; the others sleep on this word.
  std::atomic<std::int32_t> active_;
  // The round's task, written by member 0 before it opens the round.
  void (*fn_)(void*, std::int32_t) = nullptr;
  void* task_ = nullptr;
  std::atomic<bool> closing_{false};  // read by the threads at every round
  // The gate of the rounds: the number of the round in the high 32 bits,
  // whether it is closed in bit 31, and the members other than 0 inside it
  // in the low bits. A thread joins the open round by raising the count,
  // and leaves it by lowering it.
  std::atomic<std::uint64_t> gate_{closed};
  static constexpr std::uint64_t closed = std::uint64_t{1} << 31;
  static constexpr std::uint64_t inside_mask = closed - 1;
  // The words the threads sleep on: the number of the last round opened
  // (members wait for the next), and the rounds whose last member has left
  // after the round closed (member 0 waits for that).
  std::atomic<std::uint32_t> opened_{0};
  std::atomic<std::uint32_t> emptied_{0};
  // Whether the members still asleep for the round just opened are to be
  // woken (by the first member that sees it).
  std::atomic<bool> wake_rest_{false};
  // The time the members other than 0 spent in the rounds' task since
  // member 0 last read it.
  std::atomic<std::int64_t> inside_ns_{0};

  // What member 0 measures; the members read spin_ns_ only.
  std::atomic<double> spin_ns_{2000.0};  // how long a waiting member polls
  double gap_ns_ = 0.0;                  // the short gaps between rounds, averaged
  double short_gaps_ = 0.0;              // the share of short gaps, averaged
  double share_ = 1.0;  // rounds taken: their expected time over the work's alone
  double round_end_ns_ = 0.0;            // when the last round closed
  double round_ns_ = 0.0;                // wall time of the last round
  double busy_ns_ = 0.0;                 // member 0's work in it
  double cost_ns_ = 20000.0;             // a round's cost beyond its work
  double taking_part_ = 0.0;             // members taking part, averaged
  double available_ = 0.0;               // the same in long rounds
  double part_sum_ = 0.0;                // in long rounds since the last resize
  std::int32_t part_rounds_ = 0;
  double refused_ns_ = 0.0;              // work refused since the last round
  // The window of rounds that measures the members' efficiency: when it
  // began, the members' CPU time then, the work they took off member 0
  // since and the rounds in it.
  double window_t0_ = 0.0;
  double window_cpu0_ = 0.0;
  double window_work_ = 0.0;
  std::int32_t window_rounds_ = 0;
  double pair_ns_[2] = {0.0, 0.0};       // a trial's cost per pair searched
  double alone_ns_ = 0.0;                // the trials measured alone, in all
  double turn_gap_ = 0.0;                // trials between two turns, averaged
};

}  // namespace aggregate::detail
