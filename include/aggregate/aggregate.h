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
// Two precisions build it (Settings::precision): the reference, the console
// program's arithmetic in 32-bit floats, bit for bit; and the refined one,
// the same procedures, draws and rules with every real quantity of the
// aggregation a double, whose monomers touch to within 1e-5 at every size.
// A refined aggregate needs double storage (PointD).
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
// The only exceptions that leave a build are those that the caller's Events
// throw (see Events).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace aggregate {

namespace detail {
struct WorkspaceAccess;  // the library's own
}

// Largest aggregate and largest sample, in monomers.
inline constexpr std::int32_t capacity = 80000;

// Centre of one monomer, in monomer radii (same layout as three floats).
struct Point {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The same in double precision (same layout as three doubles): what a
// refined build writes, and a reference build's floats held exactly.
struct PointD {
  double x = 0.0, y = 0.0, z = 0.0;
};

enum class Mode : std::int32_t { chain = -1, cluster_cluster = 0, particle_cluster = 1 };
// The console program's mode number: negative chain, 0 cluster-cluster,
// positive particle-cluster.
Mode mode_of(std::int32_t iccmod);

// The arithmetic of a build.
//   reference: the console program's, bit for bit. Every coordinate and
//     every other real quantity of the aggregation is a 32-bit float, so a
//     particle-cluster aggregate's contacts loosen as it grows: up to 7e-4
//     from contact at 3000 monomers (kf 4.5, Df 1.8), tens of thousands of
//     monomers without a neighbour within 2.001 at 80000. Cluster-cluster
//     aggregates stay within a few 1e-4.
//   refined: the same draws in the same order, the same candidates,
//     shuffle, passes and rules, with every such quantity a double (and an
//     overlap bound of 1e-6 for monomer sticking instead of the
//     reference's 2.5e-4): every monomer within 1e-5 of contact and no
//     pair closer than 2 - 1e-5 at every size up to 80000. Reproducible bit
//     for bit too, but not the console program's bytes.
enum class Precision : std::int32_t { reference = 0, refined = 1 };
// "reference" or "refined" (empty for a value that is neither).
std::string_view precision_name(Precision p);
// The precision of that name; none for any other text.
std::optional<Precision> precision_of(std::string_view name);

struct Settings {
  std::int32_t npart = 1000;  // monomers of the aggregate
  std::int32_t nsamp = 0;     // monomers of the sample clusters are paired from; raised to npart
  float kf = 4.5f;            // prefactor of Rg = 2 (N/kf)^(1/Df), as the user writes it
  float df = 1.8f;            // fractal dimension
  Mode mode = Mode::cluster_cluster;
  std::int32_t seed = 12345;  // a seed and its negative give the same aggregate
  Precision precision = Precision::reference;
  // Threads one build may use, its own included: the merges of clusters
  // (cluster-cluster mode) then test their trials side by side. The
  // aggregate, the reports and every byte are the same for every value;
  // only the time differs. The threads are started by the first merge that
  // gains by them and end with the build; values below 1 count as 1 (the
  // default: the build runs on the calling thread alone). Builds that run
  // side by side already, one per workspace, gain little from more.
  std::int32_t threads = 1;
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
  precision,      // not a precision, or a refined build asked for float storage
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
// cannot hold. The chain takes no law, so its kf and df are never refused; a
// precision that is neither reference nor refined is refused in every mode.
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
//
// A handler may stop a build by throwing: the exception leaves build() at
// once, unchanged, and the build makes no further call. Nothing is leaked
// (build() allocates nothing, and the forms that make their own workspace
// and storage free them); the outcome, when given, stays at zero (n 0, no
// counts), so a stopped build is never taken for a result; the storage
// holds no aggregate (what it holds is unspecified); and the workspace
// builds the next aggregate exactly as a new one would. The same holds for
// an exception at any call of any handler, the last progress report
// included.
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
  // Monomer np3 that no pass could place (its last failed pass searched
  // beyond the reach of every monomer): it was put touching the cluster's
  // farthest monomer at that monomer's outward tip. The console program
  // writes nothing more for it.
  virtual void monomer_beyond_farthest(std::int32_t /*np3*/) {}
  // After every merge.
  virtual void progress(const Progress& /*p*/) {}
};

// Counts of one build.
struct Outcome {
  std::int32_t n = 0;                    // monomers written
  std::int64_t merges_not_combined = 0;  // console lines " clusters were not combined"
  std::int64_t misfits = 0;              // console line pairs "+particle ... does not fit."
  std::int64_t beyond_farthest = 0;      // monomers put at the farthest monomer's tip
  std::int64_t passes = 0;               // passes started (0 when nothing is built)
};

// Fixed-capacity storage of one build (several MB, on the heap). One per
// thread; reusable; every build starts from the unseeded generator, so it
// does not depend on what was built before. The storage of refined builds
// (18 MB of address space beside the reference's 14 MB, touched only as a
// build uses it) is allocated by the first refined build in a workspace
// and kept for the next ones.
class Workspace {
 public:
  // nullptr on out-of-memory, with *error (when given) saying so.
  static std::unique_ptr<Workspace> create(Error* error = nullptr);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

 private:
  struct State;  // the library's own
  friend struct detail::WorkspaceAccess;
  explicit Workspace(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// Builds the aggregate into out[0..n), n = check(settings).settings.npart
// (0 when npart <= 0); out must hold at least n points (an error otherwise).
// Returns the error of check() without building. Allocates nothing, except
// for the first refined build in a workspace (see Workspace). Float storage
// takes reference builds only (a refined one is refused with
// Errc::precision); double storage takes both, a reference build's floats
// held exactly.
Error build(Workspace& ws, const Settings& settings, std::span<Point> out,
            Outcome* outcome = nullptr, Events* events = nullptr);
Error build(Workspace& ws, const Settings& settings, std::span<PointD> out,
            Outcome* outcome = nullptr, Events* events = nullptr);
// The same with a workspace of its own, returning the coordinates (empty on
// an error, which goes to *error when given): in floats, for reference
// builds, and in doubles, for either precision.
std::vector<Point> build(const Settings& settings, Outcome* outcome = nullptr,
                         Events* events = nullptr, Error* error = nullptr);
std::vector<PointD> build_double(const Settings& settings, Outcome* outcome = nullptr,
                                 Events* events = nullptr, Error* error = nullptr);

// The coordinate file exactly as the console program writes it: one
// 60-character record per monomer ("  1.", x y z in (14,6), "  1.000"
// twice) ending in CR LF. Each coordinate is the exact value of its float
// or double rounded to six decimals, halves away from zero; a double that
// holds a float's value gives that float's record.
std::string coordinate_text(std::span<const Point> points);
std::string coordinate_text(std::span<const PointD> points);
// Writes that text to path through a temporary file in the same folder,
// renamed over path once complete and synced; the old file is untouched on
// failure. A symbolic link is followed and its target replaced; an existing
// file keeps its permission bits, owner and group. A device, a named pipe or
// a file with further hard links is written in place.
Error write_coordinates(const std::string& path, std::span<const Point> points);
Error write_coordinates(const std::string& path, std::span<const PointD> points);

std::string_view version();  // "1.0.0"

}  // namespace aggregate
