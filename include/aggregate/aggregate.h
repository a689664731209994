// The aggregation as a library: builds random fractal aggregates of equal
// touching spheres exactly as the console program `aggregate` does, bit for
// bit, from any program and on any number of threads at once.
//
// A monomer has radius 1; two monomers touch at centre distance 2 and never
// overlap. Every cluster of N monomers formed while an aggregate grows has
// the radius of gyration of the fractal law Rg(N) = 2 (N/kf)^(1/Df), in
// monomer radii. The same settings, seed included, always give the same
// aggregate.
//
//   aggregate::Settings s;           // 1000 monomers, kf 4.5, Df 1.8,
//   s.seed = 7;                      // cluster-cluster, seed 7
//   aggregate::Error e;
//   std::vector<aggregate::Point> p = aggregate::build(s, nullptr, nullptr, &e);
//   if (!e) e = aggregate::write_coordinates("out.dat", p);
//
// Everything is in namespace aggregate; this header includes only the
// standard library. No function here aborts the process or throws on bad
// settings or a failing file: each returns an Error naming what went wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aggregate {

// Largest aggregate and largest sample, in monomers.
inline constexpr std::int32_t capacity = 80000;

// Centre of one monomer, in monomer radii (same layout as three floats).
struct Point {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

enum class Mode : std::int32_t { chain = -1, cluster_cluster = 0, particle_cluster = 1 };
// The console program's mode number: negative chain, 0 cluster-cluster,
// positive particle-cluster.
Mode mode_of(std::int32_t iccmod);

struct Settings {
  std::int32_t npart = 1000;  // monomers of the aggregate
  std::int32_t nsamp = 0;     // monomers of the sample clusters are paired from; raised to npart
  float kf = 4.5f;            // prefactor of Rg = 2 (N/kf)^(1/Df), as the user writes it
  float df = 1.8f;            // fractal dimension
  Mode mode = Mode::cluster_cluster;
  std::int32_t seed = 12345;  // a seed and its negative give the same aggregate
};

enum class Errc : std::int32_t {
  ok = 0,
  npart,          // (reserved: the library clamps npart as the console program does)
  nsamp,          // (reserved)
  kf,             // not a positive finite number (pairing modes)
  df,             // not a positive finite number (pairing modes)
  law,            // the law is sure to give coordinates that are not numbers or too large
                  // for the coordinate file: cluster-cluster mode, the merges that form the
                  // aggregate's larger ancestors all set their clusters farther apart than
                  // a record can hold, or at no finite distance (as the console program
                  // refuses it)
  out_of_memory,  // the workspace could not be allocated
  io,             // a file could not be written
};

struct Error {
  Errc code = Errc::ok;
  std::string message;  // names the setting or file and the value, e.g. "df = 0: ..."
  explicit operator bool() const { return code != Errc::ok; }
};

// Settings as a build uses them (npart limited to capacity; nsamp limited to
// capacity and raised to npart, as the console program does; values below 1
// are not raised), and the error when the pairing modes refuse them, by the
// console program's rules: kf and Df positive finite numbers, and in
// cluster-cluster mode no law that is sure to give coordinates the records
// cannot hold. The chain takes no law, so its kf and df are never refused.
struct Checked {
  Settings settings;
  Error error;
};
Checked check(const Settings& settings);

// Where a build stands, reported after every merge.
struct Progress {
  std::int32_t largest = 0;  // monomers in the largest cluster so far (this pass)
  std::int32_t npart = 0;    // target size
  std::int64_t pass = 1;     // passes started (cluster-cluster passes can be dropped)
  std::int64_t merges = 0;   // merges done, all passes
};

// What the aggregation reports while it builds, in the order it happens.
// The default does nothing. The calls come from the building thread, in the
// middle of the build: they must not start another build on the same
// workspace.
class Events {
 public:
  virtual ~Events() = default;
  // A merge whose trials all failed; the clusters were joined as the last
  // trial left them (np1 and npc monomers). The console program writes
  // " clusters were not combined".
  virtual void merge_not_combined(std::int32_t /*np1*/, std::int32_t /*npc*/) {}
  // A failed pass of monomer sticking: monomer np3 did not fit at the old
  // distance; rn is the new distance, rgn the cluster's radius of gyration.
  // The console program writes "+particle ... does not fit." and rn, rgn.
  virtual void monomer_not_fit(std::int32_t /*np3*/, float /*rn*/, float /*rgn*/) {}
  // After every merge.
  virtual void progress(const Progress& /*p*/) {}
};

// Counts of one build.
struct Outcome {
  std::int32_t n = 0;                    // monomers written
  std::int64_t merges_not_combined = 0;  // console lines " clusters were not combined"
  std::int64_t misfits = 0;              // console line pairs "+particle ... does not fit."
  std::int64_t passes = 0;               // passes started (0 when nothing is built)
};

// Fixed-capacity storage of one build (several MB, on the heap). One per
// thread; reusable; every build starts from the unseeded generator, so it
// does not depend on what was built before.
class Workspace {
 public:
  // nullptr on out-of-memory, with *error (when given) saying so.
  static std::unique_ptr<Workspace> create(Error* error = nullptr);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  struct State;  // the library's own
  State& state();

 private:
  explicit Workspace(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// Builds the aggregate into out[0..n), n = check(settings).settings.npart
// (0 when npart <= 0); out must hold at least n points (an error otherwise).
// Returns the error of check() without building. Allocates nothing.
Error build(Workspace& ws, const Settings& settings, std::span<Point> out,
            Outcome* outcome = nullptr, Events* events = nullptr);
// The same with a workspace of its own, returning the coordinates (empty on
// an error, which goes to *error when given).
std::vector<Point> build(const Settings& settings, Outcome* outcome = nullptr,
                         Events* events = nullptr, Error* error = nullptr);

// The coordinate file exactly as the console program writes it: one
// 60-character record per monomer ("  1.", x y z in (14,6), "  1.000"
// twice) ending in CR LF.
std::string coordinate_text(std::span<const Point> points);
// Writes that text to path through a temporary file in the same folder,
// renamed over path once complete and synced; the old file is untouched on
// failure. A symbolic link is followed and its target replaced; an existing
// file keeps its permission bits, owner and group. A device, a named pipe or
// a file with further hard links is written in place.
Error write_coordinates(const std::string& path, std::span<const Point> points);

std::string_view version();  // "1.0.0"

}  // namespace aggregate
