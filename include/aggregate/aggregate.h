// The aggregation as a library: builds random fractal aggregates of equal
// touching spheres exactly as the console program `aggregate` does, bit for
// bit, from any program and on any number of threads at once.
//
// A monomer has radius 1; two monomers touch at centre distance 2 and never
// overlap. Every cluster of N monomers formed while an aggregate grows has
// the radius of gyration of the fractal law Rg(N) = 2 (N/kf)^(1/Df), in
// monomer radii (kf against the monomer diameter; see KfConvention for the
// radius convention of much of the literature). The same settings, seed
// included, always give the same aggregate.
//
// Two precisions build it (Settings::precision): the reference, the console
// program's arithmetic in 32-bit floats, bit for bit; and the refined one,
// the same procedures, draws and rules with every real quantity of the
// aggregation a double, whose monomers touch to within 1e-5 at every size.
// A refined aggregate needs double storage (PointD).
//
//   aggregate::Settings s;           // 1000 monomers, kf 4.5, Df 1.8,
//   s.seed = 7;                      // cluster-cluster, seed 7
//   const aggregate::Built<aggregate::Point> b = aggregate::build(s);
//   aggregate::Error e = b.error;
//   if (!e) e = aggregate::write_coordinates("out.dat", b.points);
//
// Errors are returned: every function that can fail returns an Error, or a
// result that holds one, naming the setting or file and the value. Nothing
// here aborts the process or throws on bad settings or a failing file; the
// only exceptions that leave a build are those that the caller's Events
// throw (see Events). Everything is in namespace aggregate (the library's
// own names in aggregate::detail); this header includes only the standard
// library.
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
struct RadiiCdfState;    // the library's own
}

// Largest aggregate and largest sample, in monomers.
inline constexpr std::int32_t capacity = 80000;
// Most threads a build may be given (Settings::threads).
inline constexpr std::int32_t max_threads = 1024;

// Centre of one monomer, in monomer radii (same layout as three floats).
struct Point {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The same in double precision (same layout as three doubles): what a
// refined build writes, and a reference build's floats held exactly.
struct PointD {
  double x = 0.0, y = 0.0, z = 0.0;
};

enum class Errc : std::int32_t {
  ok = 0,
  npart,          // outside 1 .. capacity (library rules), or more than the storage holds
  nsamp,          // neither 0 nor npart .. capacity (library rules)
  kf,             // not a positive finite number (pairing modes)
  df,             // not a positive finite number, or outside [1, 3] (library rules)
  law,            // cluster-cluster mode: the merges that form the aggregate's larger
                  // ancestors all set their clusters farther apart than a coordinate
                  // record can hold, as the console program refuses it
  out_of_memory,  // the workspace could not be allocated
  io,             // a file could not be written
  precision,      // not a precision, or a refined build asked for float storage
  mode,           // not a mode
  threads,        // outside 1 .. max_threads (library rules)
  law_not_finite, // cluster-cluster mode: those merges all have centre distances that are
                  // not numbers (the law's radii overflow), as the console program refuses it
  kf_convention,  // not a convention
  coordinate,     // a coordinate that is not a number or too large for its record
  growth,         // a parameter of a growth model out of its range (GrowthParameters)
  unfinished,     // a growth model did not finish within its bound (max_moves), or the box
                  // could not be filled with monomers that do not overlap
  radii,          // a distribution of radii that is none, or radii with a mode that takes none
};

struct Error {
  Errc code = Errc::ok;
  std::string message;  // names the setting or file and the value, e.g. "df = 0: ..."
  explicit operator bool() const { return code != Errc::ok; }
};

// How an aggregate is built. The first three are the tunable modes, whose
// clusters follow the fractal law; the others are the growth models,
// reference morphologies whose fractal dimension emerges from a physical
// growth process (kf and Df are not read; see GrowthParameters):
//   bpca  ballistic particle-cluster aggregation: monomers arrive one at a
//         time on straight lines and stick at first contact
//   bcca  ballistic cluster-cluster aggregation: clusters of (nearly) equal
//         size collide pairwise on straight lines
//   dla   diffusion-limited (particle-cluster) aggregation: monomers
//         random-walk in, one at a time
//   dlca  diffusion-limited cluster-cluster aggregation: N monomers in a
//         periodic box random-walk as clusters that slow with their size
//   rlca  reaction-limited cluster-cluster aggregation: dlca where a contact
//         sticks with a probability
// The growth models build equal spheres in double precision (PointD): each
// contact at centre distance 2 within about 1e-13, every aggregate a tree
// of N - 1 contacts; they allocate their own storage.
enum class Mode : std::int32_t {
  chain = -1,
  cluster_cluster = 0,
  particle_cluster = 1,
  bpca = 10,
  bcca = 11,
  dla = 12,
  dlca = 13,
  rlca = 14,
};
// The console program's mode number: negative chain, 0 cluster-cluster,
// positive particle-cluster.
[[nodiscard]] Mode mode_of(std::int32_t iccmod);
// "chain", "cca" (cluster-cluster), "pca" (particle-cluster), "bpca",
// "bcca", "dla", "dlca" or "rlca"; empty for a value that is none of the
// enumerators.
[[nodiscard]] std::string_view mode_name(Mode m);
// Whether the mode is a growth model (bpca ... rlca).
[[nodiscard]] bool is_growth_model(Mode m);
// The mode of that name; none for any other text.
[[nodiscard]] std::optional<Mode> mode_of(std::string_view name);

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
[[nodiscard]] std::string_view precision_name(Precision p);
// The precision of that name; none for any other text.
[[nodiscard]] std::optional<Precision> precision_of(std::string_view name);

// Which length the prefactor kf is quoted against.
//   diameter: Rg(N) = 2 (N/kf)^(1/Df), in monomer radii: the console
//     program's convention and this library's default (kf about 4.5 for
//     soot at Df 1.8).
//   radius: Rg(N) = (N/kf')^(1/Df) in monomer radii, the convention of
//     much of the soot literature (kf' about 1.3 at Df 1.8). The build
//     takes kf = kf' 2^Df, formed once in double from the two floats and
//     rounded to the float that the aggregation works with.
enum class KfConvention : std::int32_t { diameter = 0, radius = 1 };
// "diameter" or "radius" (empty for a value that is neither).
[[nodiscard]] std::string_view kf_convention_name(KfConvention c);
// The convention of that name; none for any other text.
[[nodiscard]] std::optional<KfConvention> kf_convention_of(std::string_view name);

// Which rules check() applies to the counts, the fractal dimension and the
// threads.
//   library: what a program, aggtool and Python ask for: npart 1 to
//     capacity; nsamp 0 (the default: npart) or npart to capacity; in the
//     pairing modes kf a positive finite number and Df in [1, 3] (no
//     connected aggregate of touching spheres has another); threads 1 to
//     max_threads. Anything else is refused.
//   console_program: the console program's own: npart and nsamp limited
//     to capacity, nsamp raised to npart, npart <= 0 building nothing,
//     kf and Df any positive finite numbers; threads below 1 count as 1.
enum class Rules : std::int32_t { library = 0, console_program = 1 };

// The parameters of the growth models (lengths in monomer radii); each
// model reads those named for it, and check() refuses them out of range.
struct GrowthParameters {
  // dla, dlca, rlca: the straight steps taken where another monomer is
  // closer than a step, in (0, 2]; farther away the walks take the larger
  // steps that are exact for Brownian motion.
  double step = 1.0;
  // dlca, rlca: the monomers fill this fraction of the periodic box's
  // volume, in (0, 0.38) (0.38: random placement of spheres jams at
  // 0.384); or the box's side, when not 0 (then the fraction is not read).
  double volume_fraction = 1e-3;
  double box_side = 0.0;
  // rlca: the probability that a contact sticks, in (0, 1] (1: dlca).
  double sticking = 0.01;
  // dlca, rlca: the run ends when this many clusters are left (1 to npart);
  // the aggregate then holds them all, largest first.
  std::int32_t clusters = 1;
  // dlca, rlca: the moves after which a run that has not come down to
  // `clusters` ends with Errc::unfinished; 0: 20000 per monomer (divided by
  // the sticking probability for rlca).
  std::int64_t max_moves = 0;
};

// The monomers' radii.
//   equal: every radius 1, the console program's spheres (the default).
//   lognormal: ln a normal, geometric standard deviation sigma_g >= 1.
//   normal: mean and standard deviation (in any unit), truncated to
//     positive radii by drawing again any radius at or below zero.
//   list: the radii of `values` (in any unit), drawn with replacement.
// Radii other than equal make a polydisperse build: the tunable modes'
// procedures in double precision (PointD) with every contact at the sum
// of the two radii and the fractal law Rg(N) = 2 a_g (N/kf)^(1/Df) of the
// mass-weighted radius of gyration (mass proportional to radius cubed).
// Every length, radii included, is in units of the distribution's
// geometric mean radius a_g. The radii come from a stream of their own,
// seeded by the settings' seed: the same seed and distribution always give
// the same radii. With every radius equal the build is the refined
// precision's, bit for bit.
enum class RadiiShape : std::int32_t { equal = 0, lognormal = 1, normal = 2, list = 3 };
struct Radii {
  RadiiShape shape = RadiiShape::equal;
  double sigma_g = 1.0;        // lognormal
  double mean = 1.0, sd = 0.0; // normal
  std::vector<double> values;  // list
  std::string source;          // list: where the values came from (a file name), for messages
};
// The radii of a description: "equal", "lognormal:SIGMA_G", "normal:MEAN,SD"
// or "list:FILE" (a file of radii, one or more per line, # comments; read
// here), with the error naming what is wrong.
struct ParsedRadii {
  Radii radii;
  Error error;
};
[[nodiscard]] ParsedRadii radii_of(std::string_view description);
// The description of the radii ("lognormal:1.3", "list:radii.txt"), as
// file names and records carry it.
[[nodiscard]] std::string radii_name(const Radii& radii);

// The distribution function of the radii in units of a_g, the F that a
// build draws them from, for a Kolmogorov-Smirnov test of an aggregate's
// radii: at(x) = P(a <= x) and below(x) = P(a < x) (the list's steps
// taken exactly); equal spheres a step at 1. Made once from the radii (a
// normal's a_g takes a quadrature); copies share it.
class RadiiCdf {
 public:
  // error() says why radii that are not a distribution give none (then
  // F is the step at 1).
  explicit RadiiCdf(const Radii& radii);
  [[nodiscard]] double at(double x) const;
  [[nodiscard]] double below(double x) const;
  // a_g in the unit of the distribution's parameters (1: equal).
  [[nodiscard]] double unit() const;
  [[nodiscard]] const Error& error() const { return error_; }

 private:
  std::shared_ptr<const detail::RadiiCdfState> state_;
  Error error_;
};

struct Settings {
  std::int32_t npart = 1000;  // monomers of the aggregate
  std::int32_t nsamp = 0;     // monomers of the sample clusters are paired from; 0: npart
  float kf = 4.5f;            // prefactor of the law, in kf_convention, as the user writes it
  float df = 1.8f;            // fractal dimension
  Mode mode = Mode::cluster_cluster;
  std::int32_t seed = 12345;  // a seed and its negative give the same aggregate
  Precision precision = Precision::reference;
  // Threads one build may use, its own included: the merges of clusters
  // (cluster-cluster mode) then test their trials side by side. The
  // aggregate, the reports and every byte are the same for every value;
  // only the time differs. The threads are started by the first merge that
  // gains by them and end with the build; a thread the system refuses is
  // done without (the build goes on with those it has). 1 (the default):
  // the build runs on the calling thread alone. Builds that run side by
  // side already, one per workspace, gain little from more.
  std::int32_t threads = 1;
  KfConvention kf_convention = KfConvention::diameter;
  Rules rules = Rules::library;
  GrowthParameters growth{};  // the growth models' (mode bpca ... rlca)
  Radii radii{};              // equal spheres unless given
};


// Settings as a build uses them (nsamp 0 or below npart raised to npart;
// under the console program's rules npart and nsamp also limited to
// capacity; kf converted to the diameter convention; the precision refined
// for the builds in double, the growth models and radii other than equal),
// and the first setting refused, in this order: precision, mode,
// kf_convention, threads, npart, nsamp, radii, then the growth model's
// parameters, or in the pairing modes kf, df and the law (a cluster-cluster
// law that is sure to give coordinates the records cannot hold, by the
// console program's test). The chain and the growth models take no law, so
// their kf and df are never refused.
struct Checked {
  Settings settings;  // with kf in the diameter convention and kf_convention diameter
  Error error;
};
[[nodiscard]] Checked check(const Settings& settings);

// Where a build stands, reported after every merge (and once by a chain,
// when it is laid out).
struct Progress {
  std::int32_t largest = 0;  // monomers in the largest cluster so far (this pass), at most npart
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
  // " clusters were not combined". A polydisperse build of radii that are
  // not all equal joins them instead touching at their monomers of largest
  // reach (docs/polydisperse.md).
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
  // Growth models: steps of the walks, or lines drawn (bpca, bcca); lines
  // that missed, or contacts that did not stick (rlca).
  std::int64_t moves = 0, misses = 0;
};

// Fixed-capacity storage of one build (several MB, on the heap). One per
// thread; reusable; every build starts from the unseeded generator, so it
// does not depend on what was built before. The storage of refined builds
// (18 MB of address space beside the reference's 14 MB, touched only as a
// build uses it) is allocated by the first refined build in a workspace
// and kept for the next ones.
class Workspace {
 public:
  // nullptr when the storage cannot be allocated, with *error (when given)
  // saying how much was asked for (Errc::out_of_memory).
  [[nodiscard]] static std::unique_ptr<Workspace> create(Error* error = nullptr);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

 private:
  struct State;
  friend struct detail::WorkspaceAccess;
  explicit Workspace(std::unique_ptr<State> s);
  std::unique_ptr<State> state_;
};

// Builds the aggregate into out[0..n), n = check(settings).settings.npart
// (0 when the console program's rules build nothing); out must hold at
// least n points (Errc::npart otherwise). Returns the error of check()
// without building. Allocates nothing, except for the first refined build
// in a workspace (see Workspace) and the threads of a build given several.
// Float storage takes reference builds only (a refined one is refused with
// Errc::precision); double storage takes both, a reference build's floats
// held exactly.
[[nodiscard]] Error build(Workspace& ws, const Settings& settings, std::span<Point> out,
                          Outcome* outcome = nullptr, Events* events = nullptr);
[[nodiscard]] Error build(Workspace& ws, const Settings& settings, std::span<PointD> out,
                          Outcome* outcome = nullptr, Events* events = nullptr);
// The same with the monomers' radii into radii[0..n), in the order of the
// centres (units of a_g; every one 1 for equal spheres). The only form that
// takes radii other than equal.
[[nodiscard]] Error build(Workspace& ws, const Settings& settings, std::span<PointD> out,
                          std::span<double> radii, Outcome* outcome = nullptr,
                          Events* events = nullptr);

// An aggregate built with a workspace and storage of its own.
template <class P>
struct Built {
  std::vector<P> points;  // empty on an error
  std::vector<double> radii;  // of the monomers, in the order of the points (build_double only)
  double radius_unit = 1.0;   // a_g in the unit of the distribution's parameters (1: equal)
  Outcome outcome;
  Error error;
};
// In floats, for reference builds; in doubles, for either precision.
[[nodiscard]] Built<Point> build(const Settings& settings, Events* events = nullptr);
[[nodiscard]] Built<PointD> build_double(const Settings& settings, Events* events = nullptr);
// The form of version 1.0, kept for its callers: the same build, its
// outcome and error written through the pointers that are not null.
[[nodiscard]] std::vector<Point> build(const Settings& settings, Outcome* outcome, Events* events,
                                       Error* error);
[[nodiscard]] std::vector<PointD> build_double(const Settings& settings, Outcome* outcome,
                                               Events* events, Error* error);

// Errc::coordinate naming the first record (1-based) whose point has a
// coordinate that is not a number or does not fit its field (14, 6): the
// console program's message ("Coordinate that is not a number in record 3",
// "Coordinate too large for its field in record 965"); no error when every
// point can be written.
[[nodiscard]] Error check_coordinates(std::span<const Point> points);
[[nodiscard]] Error check_coordinates(std::span<const PointD> points);

// The coordinate file exactly as the console program writes it: one
// 60-character record per monomer ("  1.", x y z in (14,6), "  1.000"
// twice) ending in CR LF. Each coordinate is the exact value of its float
// or double rounded to six decimals, halves away from zero; a double that
// holds a float's value gives that float's record. A point that
// check_coordinates refuses is laid out as the field's rules give it
// (asterisks, or NaN/Infinity): write_coordinates never writes such a file.
[[nodiscard]] std::string coordinate_text(std::span<const Point> points);
[[nodiscard]] std::string coordinate_text(std::span<const PointD> points);
// Writes that text to path through a temporary file in the same folder,
// renamed over path once complete and synced; the old file is untouched on
// failure. Refuses, writing nothing, points that check_coordinates refuses.
// A symbolic link is followed and its target replaced; an existing file
// keeps its permission bits, owner and group. A device, a named pipe or a
// file with further hard links is written in place.
[[nodiscard]] Error write_coordinates(const std::string& path, std::span<const Point> points);
[[nodiscard]] Error write_coordinates(const std::string& path, std::span<const PointD> points);

// The file of an aggregate whose monomers have radii of their own (a
// polydisperse build), in extended XYZ: a count line; the comment line
//   Properties=species:S:1:pos:R:3:radius:R:1 pbc="F F F" monomer_radius=1 radii="lognormal:1.3" a_g=1
// (lengths in units of a_g, the distribution's geometric mean radius:
// monomer_radius=1; a_g the same in the unit of the distribution's
// parameters; radii= the description, radii_name); then "X x y z a" per
// monomer, in the order of the centres, each number the shortest decimal
// that reads back as its double. The tool's readers take it (every
// monomer its radius). Refused (Errc::coordinate) when a coordinate or a
// radius is not finite, or a radius not positive; Errc::npart when the two
// spans differ in size.
[[nodiscard]] Error check_sized_coordinates(std::span<const PointD> centres,
                                            std::span<const double> radii);
[[nodiscard]] std::string sized_coordinate_text(std::span<const PointD> centres,
                                                std::span<const double> radii,
                                                const Radii& distribution = {},
                                                double radius_unit = 1.0);
// Writes that text to path as write_coordinates does (whole or not at all).
[[nodiscard]] Error write_sized_coordinates(const std::string& path,
                                            std::span<const PointD> centres,
                                            std::span<const double> radii,
                                            const Radii& distribution = {},
                                            double radius_unit = 1.0);

[[nodiscard]] std::string_view version();  // "1.1.0"

}  // namespace aggregate
