// The compiled part of the Python package `aggregate`: builds, coordinate
// files and the quality record, on the library's own code. The package's
// Python layer checks and converts the arguments; everything here takes
// them as the library does.
//
// Long calls run without the interpreter lock, so other Python threads go
// on meanwhile, and builds in different threads (each with its own
// workspace) run at the same time.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "aggregate/aggregate.h"
#include "analysis_bindings.h"
#include "growth_bindings.h"
#include "analysis/quality.h"
#include "cores/free_cores.h"
#include "analysis/vec3.h"
#include "text/decimal_to_float.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_json.h"
#include "ensemble/record_options.h"
#include "ensemble/scheduler.h"
#include "ensemble/settings.h"
#include "ensemble/sized_record.h"
#include "solvers_bindings.h"

namespace py = pybind11;
namespace analysis = aggregate::detail::analysis;
namespace ensemble = aggregate::detail::ensemble;
using aggregate::detail::decimal_to_float;

namespace {

// Thrown out of a build that was asked to stop.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "the build was cancelled"; }
};

// Watches a build from inside: stops it when its flag is set and, on the
// interpreter's main thread, lets a pending signal (Ctrl-C) stop it too.
// The signal check needs the interpreter lock, which a busy Python thread
// hands over only after its switch interval (5 ms by default): checking
// every 200 ms costs the build at most about 2.5 % then, and nothing when
// no other thread runs Python.
class Watch final : public aggregate::Events {
 public:
  Watch(const std::atomic<bool>* stop, bool check_signals)
      : stop_(stop), check_signals_(check_signals) {}

  void merge_not_combined(std::int32_t, std::int32_t) override { look(); }
  void monomer_not_fit(std::int32_t, float, float) override { look(); }
  void progress(const aggregate::Progress&) override { look(); }

 private:
  void look() {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw Cancelled{};
    if (!check_signals_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

  const std::atomic<bool>* stop_;
  bool check_signals_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The library's refusal of a setting, as Python sees it.
[[noreturn]] void raise_error(const aggregate::Error& e) {
  switch (e.code) {
    case aggregate::Errc::out_of_memory:
      PyErr_SetString(PyExc_MemoryError, e.message.c_str());
      throw py::error_already_set();
    case aggregate::Errc::io:
      PyErr_SetString(PyExc_OSError, e.message.c_str());
      throw py::error_already_set();
    case aggregate::Errc::unfinished:  // a growth model's run, not a setting
      PyErr_SetString(PyExc_RuntimeError, e.message.c_str());
      throw py::error_already_set();
    default:
      throw py::value_error(e.message);
  }
}

std::unique_ptr<aggregate::Workspace> new_workspace() {
  aggregate::Error e;
  auto ws = aggregate::Workspace::create(&e);
  if (!ws) raise_error(e);
  return ws;
}

// Points of an (N, 3) C-ordered array of float32 (aggregate::Point) or
// float64 (aggregate::PointD).
template <class P, class Real>
std::vector<P> points_of(const py::array_t<Real, py::array::c_style>& xyz) {
  if (xyz.ndim() != 2 || xyz.shape(1) != 3)
    throw py::value_error("xyz must have the shape (N, 3)");
  std::vector<P> points(static_cast<std::size_t>(xyz.shape(0)));
  const Real* v = xyz.data();
  for (auto& p : points) {
    p = P{v[0], v[1], v[2]};
    v += 3;
  }
  return points;
}

// The settings as a build uses them; the library's refusal as an exception.
aggregate::Settings checked(const aggregate::Settings& s) {
  const aggregate::Checked c = aggregate::check(s);
  if (c.error) raise_error(c.error);
  return c.settings;
}

// The centres as an (N, 3) array of their own precision: float32 for a
// reference build, float64 for a refined one and for a file read back.
template <class P>
auto array_of(const std::vector<P>& points) {
  using Real = decltype(P::x);
  py::array_t<Real> xyz({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
  Real* v = xyz.mutable_data();
  for (const auto& p : points) {
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
    v += 3;
  }
  return xyz;
}

// What a build gives Python: (xyz, merges not combined, misfits, passes,
// radii, radius unit); radii None for equal spheres, whose unit is 1.
template <class P>
py::tuple result_of(const std::vector<P>& points, const aggregate::Outcome& outcome,
                    const std::vector<double>* radii = nullptr, double radius_unit = 1.0) {
  py::object r = py::none();
  if (radii != nullptr) r = py::array_t<double>(static_cast<py::ssize_t>(radii->size()), radii->data());
  return py::make_tuple(array_of(points), outcome.merges_not_combined, outcome.misfits,
                        outcome.passes, outcome.moves, outcome.misses, r, radius_unit);
}

bool sized(const aggregate::Settings& s) { return s.radii.shape != aggregate::RadiiShape::equal; }

// A polydisperse build: float64 centres and the radii, in units of a_g.
py::tuple build_sized(aggregate::Workspace& ws, const aggregate::Settings& s, bool check_signals) {
  const auto n = static_cast<std::size_t>(checked(s).npart);
  std::vector<aggregate::PointD> points(n);
  std::vector<double> radii(n);
  aggregate::Outcome outcome;
  aggregate::Error e;
  {
    Watch watch(nullptr, check_signals);
    py::gil_scoped_release unlocked;
    e = aggregate::build(ws, s, points, radii, &outcome, &watch);
  }
  if (e) raise_error(e);
  return result_of(points, outcome, &radii, aggregate::RadiiCdf(s.radii).unit());
}

// One aggregate on the calling thread: (xyz, merges not combined, misfits,
// passes, moves, misses), xyz in the storage P of its precision. Raises on refused
// settings before building.
template <class P>
py::tuple build_into(aggregate::Workspace& ws, const aggregate::Settings& s, bool check_signals) {
  std::vector<P> points(static_cast<std::size_t>(checked(s).npart));
  aggregate::Outcome outcome;
  aggregate::Error e;
  {
    Watch watch(nullptr, check_signals);
    py::gil_scoped_release unlocked;
    e = aggregate::build(ws, s, points, &outcome, &watch);
  }
  if (e) raise_error(e);
  return result_of(points, outcome);
}

// Doubles for the refined precision and the growth models.
bool in_doubles(const aggregate::Settings& s) {
  return s.precision == aggregate::Precision::refined || aggregate::is_growth_model(s.mode);
}

py::tuple build(aggregate::Workspace& ws, const aggregate::Settings& s, bool check_signals) {
  if (sized(s)) return build_sized(ws, s, check_signals);
  return in_doubles(s)
             ? build_into<aggregate::PointD>(ws, s, check_signals)
             : build_into<aggregate::Point>(ws, s, check_signals);
}

// A build that failed in a worker, raised on the caller's thread.
struct Failed {
  aggregate::Error error;
};

// The jobs of batch(): one aggregate per seed, each into its seed's place,
// so the results do not depend on the number of workers.
template <class P>
class SeedJobs final : public ensemble::Jobs {
 public:
  SeedJobs(const std::vector<std::int32_t>& seeds, const aggregate::Settings& base)
      : seeds_(seeds), base_(base), outcomes(seeds.size()),
        points(seeds.size(), std::vector<P>(static_cast<std::size_t>(base.npart))),
        radii(sized(base) ? seeds.size() : 0,
              std::vector<double>(static_cast<std::size_t>(base.npart))) {}
  bool take(std::int64_t ticket) override {
    return ticket < static_cast<std::int64_t>(seeds_.size());
  }
  void run(std::int64_t ticket, aggregate::Workspace& ws, aggregate::Events& events) override {
    const auto i = static_cast<std::size_t>(ticket);
    aggregate::Settings s = base_;
    s.seed = seeds_[i];
    aggregate::Error e;
    if constexpr (std::is_same_v<P, aggregate::PointD>) {
      if (!radii.empty()) e = aggregate::build(ws, s, points[i], radii[i], &outcomes[i], &events);
      else e = aggregate::build(ws, s, points[i], &outcomes[i], &events);
    } else {
      e = aggregate::build(ws, s, points[i], &outcomes[i], &events);
    }
    if (e) throw Failed{e};
  }
  void finish(std::int64_t) override { finished.fetch_add(1); }

  const std::vector<std::int32_t>& seeds_;
  const aggregate::Settings base_;
  std::vector<aggregate::Outcome> outcomes;
  std::vector<std::vector<P>> points;
  std::vector<std::vector<double>> radii;  // polydisperse builds only
  std::atomic<std::size_t> finished{0};
};

// While the workers build, the calling thread takes the interpreter lock
// every 100 ms to report progress (done(count), when the count has
// changed) and, on the main thread, to let Ctrl-C stop the builds.
class BatchProgress final : public ensemble::Observer {
 public:
  BatchProgress(const std::atomic<std::size_t>& finished, py::object done, bool check_signals)
      : finished_(finished), done_(std::move(done)), check_signals_(check_signals) {}
  void tick() override {
    py::gil_scoped_acquire gil;
    report();
  }
  void report() {  // with the interpreter lock
    const std::size_t f = finished_.load();
    if (f != reported_ && !done_.is_none()) done_(f);
    reported_ = f;
    if (check_signals_ && PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

 private:
  const std::atomic<std::size_t>& finished_;
  py::object done_;
  bool check_signals_;
  std::size_t reported_ = 0;
};

// One aggregate per seed on `workers` threads of the ensemble scheduler,
// each worker with a workspace of its own. Nothing here needs the
// interpreter but the progress. An exception (a signal, a failing build,
// done() raising) stops every worker within one merge and is raised once
// they have all ended.
template <class P>
py::list batch_into(const std::vector<std::int32_t>& seeds, const aggregate::Settings& base,
                    int workers, py::object done, bool check_signals) {
  SeedJobs<P> jobs(seeds, checked(base));
  BatchProgress progress(jobs.finished, std::move(done), check_signals);
  ensemble::Scheduler scheduler;
  ensemble::RunFlags flags;
  std::string why;
  try {
    py::gil_scoped_release unlocked;
    why = scheduler.run(jobs, workers, flags, &progress, std::chrono::milliseconds(100));
  } catch (const Failed& f) {
    raise_error(f.error);
  }
  // A worker the system refused: its thread (RuntimeError) or its workspace.
  if (why.rfind("cannot start worker", 0) == 0) throw std::runtime_error(why);
  if (!why.empty()) raise_error(aggregate::Error{aggregate::Errc::out_of_memory, why});
  progress.report();
  py::list results;
  const double unit = sized(base) ? aggregate::RadiiCdf(base.radii).unit() : 1.0;
  for (std::size_t i = 0; i < seeds.size(); ++i)
    results.append(result_of(jobs.points[i], jobs.outcomes[i],
                             jobs.radii.empty() ? nullptr : &jobs.radii[i], unit));
  return results;
}

py::list batch(const std::vector<std::int32_t>& seeds, const aggregate::Settings& base,
               int workers, py::object done, bool check_signals) {
  return in_doubles(base) || sized(base)
             ? batch_into<aggregate::PointD>(seeds, base, workers, std::move(done), check_signals)
             : batch_into<aggregate::Point>(seeds, base, workers, std::move(done), check_signals);
}

std::optional<float> real32(const std::string& text) { return decimal_to_float(text); }

// The coordinate file of float32 centres as floats, of float64 ones from
// the exact value of each double.
template <class P, class Real>
py::bytes coordinate_text(const py::array_t<Real, py::array::c_style>& xyz) {
  const std::vector<P> points = points_of<P>(xyz);
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = aggregate::coordinate_text(points);
  }
  return py::bytes(text);
}

template <class P, class Real>
void write_file(const std::string& path, const py::array_t<Real, py::array::c_style>& xyz) {
  const std::vector<P> points = points_of<P>(xyz);
  aggregate::Error e;
  {
    py::gil_scoped_release unlocked;
    e = aggregate::write_coordinates(path, points);
  }
  if (e) raise_error(e);
}

// The radii of an (N,) float64 array, as many as the centres.
std::vector<double> radii_of_array(const py::array_t<double, py::array::c_style>& radii,
                                   std::size_t n) {
  if (radii.ndim() != 1 || static_cast<std::size_t>(radii.shape(0)) != n)
    throw py::value_error("radii must have the shape (N,) of the N centres");
  return std::vector<double>(radii.data(), radii.data() + n);
}

// The file of monomers of their own radii (aggregate::sized_coordinate_text).
py::bytes sized_text(const py::array_t<double, py::array::c_style>& xyz,
                     const py::array_t<double, py::array::c_style>& radii,
                     const aggregate::Radii& distribution, double radius_unit) {
  const std::vector<aggregate::PointD> points = points_of<aggregate::PointD>(xyz);
  const std::vector<double> r = radii_of_array(radii, points.size());
  if (const aggregate::Error e = aggregate::check_sized_coordinates(points, r)) raise_error(e);
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = aggregate::sized_coordinate_text(points, r, distribution, radius_unit);
  }
  return py::bytes(text);
}

void write_sized(const std::string& path, const py::array_t<double, py::array::c_style>& xyz,
                 const py::array_t<double, py::array::c_style>& radii,
                 const aggregate::Radii& distribution, double radius_unit) {
  const std::vector<aggregate::PointD> points = points_of<aggregate::PointD>(xyz);
  const std::vector<double> r = radii_of_array(radii, points.size());
  aggregate::Error e;
  {
    py::gil_scoped_release unlocked;
    e = aggregate::write_sized_coordinates(path, points, r, distribution, radius_unit);
  }
  if (e) raise_error(e);
}

aggregate::Radii radii_of(const std::string& description) {
  const aggregate::ParsedRadii p = aggregate::radii_of(description);
  if (p.error) throw py::value_error(p.error.message);
  return p.radii;
}

// Where and why a file cannot be read, as the Python layer raises it.
py::tuple file_error(const ensemble::FileError& err) {
  return py::make_tuple(py::bytes(err.file), err.line, err.message, ensemble::describe(err));
}

// The centres of a coordinate file in monomer radii, or where and why it
// cannot be read (a file of monomers of several radii among the reasons).
py::object read_file(const std::string& path) {
  std::vector<analysis::Vec3> centres;
  ensemble::FileError err;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    ok = ensemble::read_coordinates(path, centres, err);
  }
  if (!ok) return py::make_tuple(py::none(), file_error(err));
  return py::make_tuple(array_of(centres), py::none());
}

// The centres of a coordinate file in monomer radii and the radius of each
// monomer in them (None when they do not differ), or the error.
py::object read_spheres(const std::string& path) {
  std::vector<analysis::Vec3> centres;
  std::vector<double> radii;
  ensemble::CoordinateData data;
  ensemble::FileError err;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    ok = ensemble::read_coordinate_data(path, data, err) &&
         ensemble::sphere_centres(data, path, centres, radii, err);
  }
  if (!ok) return py::make_tuple(py::none(), file_error(err));
  py::object r = py::none();
  if (!radii.empty()) r = py::array_t<double>(static_cast<py::ssize_t>(radii.size()), radii.data());
  return py::make_tuple(py::make_tuple(array_of(centres), r), py::none());
}

// A coordinate file as written: (centres in its unit, radii or None, its
// monomer radius, whether the file gave one), or the error.
py::object read_file_as_written(const std::string& path) {
  ensemble::CoordinateData data;
  ensemble::FileError err;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    ok = ensemble::read_coordinate_data(path, data, err);
  }
  if (!ok) return py::make_tuple(py::none(), file_error(err));
  py::object radii = py::none();
  if (!data.radii.empty()) radii = py::array_t<double>(data.radii.size(), data.radii.data());
  return py::make_tuple(py::make_tuple(array_of(data.centres), radii, data.monomer_radius,
                                       data.radius_given),
                        py::none());
}

// Why aggtool report would refuse this law ("--kf -1: ..."), or None.
std::optional<std::string> law_refusal(double kf, double df) {
  aggregate::Settings s;
  s.npart = s.nsamp = 1;
  s.kf = static_cast<float>(kf);
  s.df = static_cast<float>(df);
  return ensemble::refusal(s);
}

// The quality record of float64 (N, 3) centres as `aggtool report --json`
// writes it for a file, less the file's name and the law's source: the
// law ({"kf", "df"} or null), then every field of the record.
std::string report_json(const py::array_t<double, py::array::c_style>& xyz,
                        std::optional<double> kf, std::optional<double> df,
                        std::optional<double> tol, std::optional<std::string> precision) {
  if (xyz.ndim() != 2 || xyz.shape(1) != 3)
    throw py::value_error("xyz must have the shape (N, 3)");
  std::vector<analysis::Vec3> centres(static_cast<std::size_t>(xyz.shape(0)));
  const double* v = xyz.data();
  for (auto& c : centres) {
    c = analysis::Vec3{v[0], v[1], v[2]};
    v += 3;
  }
  for (const analysis::Vec3& c : centres)
    for (const double x : {c.x, c.y, c.z})
      if (std::isfinite(x) && std::fabs(x) > ensemble::max_coordinate)
        throw py::value_error("xyz holds a coordinate of " + ensemble::shortest(x) +
                              " monomer radii, beyond the bound of 1e9 that the record can take");
  if (const std::string why = ensemble::crowding_problem(centres); !why.empty())
    throw py::value_error("xyz: " + why);
  std::optional<analysis::Law> law;
  if (kf && df) law = analysis::Law{*kf, *df};
  // The tolerances of the precision that made the centres (a bare array's
  // as a reference file's), or the one given.
  const std::optional<aggregate::Precision> p =
      precision ? aggregate::precision_of(*precision) : std::nullopt;
  py::gil_scoped_release unlocked;
  const analysis::QualityRecord q =
      analysis::quality(centres, ensemble::record_options(centres, law, p, tol));
  ensemble::Json j;
  if (law)
    j["law"] = {{"kf", law->kf}, {"df", law->df}};
  else
    j["law"] = nullptr;
  if (precision)
    j["precision"] = *precision;
  else
    j["precision"] = nullptr;
  j["tolerances_from"] = tol ? "given" : "derived";
  const ensemble::Json record = ensemble::record_json(q);
  for (const auto& [k, value] : record.items()) j[k] = value;
  return j.dump();
}

// The record of spheres of their own radii (float64 (N, 3) centres and
// (N,) radii in monomer radii) as `aggtool report --json` writes it, its
// radii tested against `distribution` when given; the tolerances derived
// in the arithmetic of the precision given (of doubles when none: every
// build of such monomers is made in them), or the one given.
std::string report_sized_json(const py::array_t<double, py::array::c_style>& xyz,
                              const py::array_t<double, py::array::c_style>& radii,
                              std::optional<double> kf, std::optional<double> df,
                              std::optional<double> tol, const std::string& distribution,
                              std::optional<std::string> precision) {
  const std::vector<aggregate::PointD> points = points_of<aggregate::PointD>(xyz);
  const std::vector<double> r = radii_of_array(radii, points.size());
  std::vector<analysis::Vec3> centres;
  for (const aggregate::PointD& p : points) centres.push_back({p.x, p.y, p.z});
  if (const std::string why = ensemble::crowding_problem(centres); !why.empty())
    throw py::value_error("xyz: " + why);
  std::optional<analysis::Law> law;
  if (kf && df) law = analysis::Law{*kf, *df};
  const std::optional<aggregate::Precision> p =
      precision ? aggregate::precision_of(*precision) : aggregate::Precision::refined;
  std::string problem;
  ensemble::Json j;
  {
    py::gil_scoped_release unlocked;
    const analysis::QualityOptions options = ensemble::record_options(centres, law, p, tol);
    const analysis::SizedRecord rec = ensemble::judge_sized(centres, r, options, distribution, problem);
    j = ensemble::sized_record_json(rec, distribution);
  }
  if (!problem.empty()) throw py::value_error(problem);
  ensemble::Json out;
  out["law"] = law ? ensemble::Json{{"kf", law->kf}, {"df", law->df}} : ensemble::Json(nullptr);
  out["precision"] = precision ? ensemble::Json(*precision) : ensemble::Json(nullptr);
  out["tolerances_from"] = tol ? "given" : "derived";
  for (const auto& [k, value] : j.items()) out[k] = value;
  return out.dump();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of the package aggregate (use the package's functions).";
  m.attr("capacity") = aggregate::capacity;

  py::class_<aggregate::Workspace>(m, "Workspace",
                                   "Storage of one build; one per thread, reusable.")
      .def(py::init(&new_workspace));

  py::enum_<aggregate::Mode>(m, "Mode")
      .value("chain", aggregate::Mode::chain)
      .value("cluster_cluster", aggregate::Mode::cluster_cluster)
      .value("particle_cluster", aggregate::Mode::particle_cluster)
      .value("bpca", aggregate::Mode::bpca)
      .value("bcca", aggregate::Mode::bcca)
      .value("dla", aggregate::Mode::dla)
      .value("dlca", aggregate::Mode::dlca)
      .value("rlca", aggregate::Mode::rlca);
  py::enum_<aggregate::Precision>(m, "Precision")
      .value("reference", aggregate::Precision::reference)
      .value("refined", aggregate::Precision::refined);
  py::enum_<aggregate::KfConvention>(m, "KfConvention")
      .value("diameter", aggregate::KfConvention::diameter)
      .value("radius", aggregate::KfConvention::radius);
  aggregate::detail::python::add_growth_bindings(m);
  py::class_<aggregate::Settings>(m, "Settings", "The library's settings of a build.")
      .def(py::init<>())
      .def_readwrite("npart", &aggregate::Settings::npart)
      .def_readwrite("nsamp", &aggregate::Settings::nsamp)
      .def_readwrite("kf", &aggregate::Settings::kf)
      .def_readwrite("df", &aggregate::Settings::df)
      .def_readwrite("mode", &aggregate::Settings::mode)
      .def_readwrite("seed", &aggregate::Settings::seed)
      .def_readwrite("precision", &aggregate::Settings::precision)
      .def_readwrite("threads", &aggregate::Settings::threads)
      .def_readwrite("kf_convention", &aggregate::Settings::kf_convention)
      .def_readwrite("growth", &aggregate::Settings::growth)
      .def_readwrite("radii", &aggregate::Settings::radii);
  py::class_<aggregate::Radii>(m, "Radii", "The monomers' radii of a build (radii_of).")
      .def(py::init<>());
  m.def("radii_of", &radii_of, py::arg("description"),
        "The radii of a description (equal, lognormal:SIGMA_G, normal:MEAN,SD, list:FILE); "
        "ValueError naming what is wrong.");
  m.def("radii_name", [](const aggregate::Radii& r) { return aggregate::radii_name(r); },
        py::arg("radii"));
  m.def("radius_unit", [](const aggregate::Radii& r) { return aggregate::RadiiCdf(r).unit(); },
        py::arg("radii"), "a_g in the unit of the distribution's parameters.");
  m.def("sized_coordinate_text", &sized_text, py::arg("xyz"), py::arg("radii"),
        py::arg("distribution"), py::arg("radius_unit"),
        "The file of float64 (N, 3) centres and (N,) radii (extended XYZ with a radius column).");
  m.def("write_sized", &write_sized, py::arg("path"), py::arg("xyz"), py::arg("radii"),
        py::arg("distribution"), py::arg("radius_unit"), "Writes that file, replacing path whole.");
  m.def("read_spheres", &read_spheres, py::arg("path"),
        "((float64 (N, 3) centres, (N,) radii or None), None), or (None, (file, line, message, "
        "description)).");
  m.def("report_sized_json", &report_sized_json, py::arg("xyz"), py::arg("radii"),
        py::arg("kf").none(true), py::arg("df").none(true), py::arg("tol").none(true),
        py::arg("distribution"), py::arg("precision").none(true) = py::none(),
        "The record of spheres of their own radii as JSON text (aggtool report --json).");
  m.def("mode_of_name", [](const std::string& name) { return aggregate::mode_of(name); },
        py::arg("name"), "The mode of a name (cca, pca, chain, bpca, bcca, dla, dlca, rlca), or None.");
  m.def("mode_of_number", [](std::int32_t n) { return aggregate::mode_of(n); }, py::arg("n"),
        "The mode of the console program's number (negative, 0, positive).");
  m.def("mode_name", [](aggregate::Mode mode) { return std::string(aggregate::mode_name(mode)); },
        py::arg("mode"));
  m.def("precision_of", [](const std::string& name) { return aggregate::precision_of(name); },
        py::arg("name"), "The precision of a name (reference, refined), or None.");
  m.def("kf_convention_of",
        [](const std::string& name) { return aggregate::kf_convention_of(name); },
        py::arg("name"), "The kf convention of a name (diameter, radius), or None.");
  m.def("kf_convention_name",
        [](aggregate::KfConvention c) { return std::string(aggregate::kf_convention_name(c)); },
        py::arg("convention"));
  m.def("precision_name",
        [](aggregate::Precision p) { return std::string(aggregate::precision_name(p)); },
        py::arg("precision"));
  m.def("thread_budget", &ensemble::thread_budget,
        "Threads the process may start for builds (at most 1024, and half of what the "
        "system allows).");
  m.def("cores_free", &aggregate::detail::cores_free,
        "Cores free to the process: its CPUs (affinity mask) within its control groups' "
        "CPU quota, at least 1.");
  m.def(
      "share_cores",
      [](std::int64_t jobs, std::int64_t threads, std::int64_t cores) {
        const aggregate::detail::CoreShare s = aggregate::detail::share_cores(jobs, threads, cores);
        return py::make_tuple(s.jobs, s.threads, s.cut);
      },
      py::arg("jobs"), py::arg("threads"), py::arg("cores"),
      "(jobs, threads, cut): builds at once and threads of each within the cores.");
  m.def("check", &checked, py::arg("settings"),
        "The settings as a build uses them; ValueError naming a refused setting.");
  m.def("build", &build, py::arg("workspace"), py::arg("settings"), py::arg("check_signals"),
        "Builds one aggregate: (xyz (N, 3), float32 for the reference precision and "
        "float64 for the refined one, merges not combined, monomers that did not fit, "
        "passes).");
  m.def("batch", &batch, py::arg("seeds"), py::arg("settings"), py::arg("workers"),
        py::arg("done").none(true), py::arg("check_signals"),
        "Builds one aggregate per seed on the ensemble scheduler's workers: a list of what "
        "build() returns, in the order of the seeds; done(count) reports progress.");
  m.def("real32", &real32, py::arg("text"),
        "The 32-bit float nearest to a decimal text, as the console program reads it, or "
        "None when the text is not a real number.");
  m.def("coordinate_text", &coordinate_text<aggregate::Point, float>, py::arg("xyz"),
        "The coordinate file of float32 (N, 3) centres, as bytes.");
  m.def("coordinate_text64", &coordinate_text<aggregate::PointD, double>, py::arg("xyz"),
        "The coordinate file of float64 (N, 3) centres, from the exact doubles, as bytes.");
  m.def("write", &write_file<aggregate::Point, float>, py::arg("path"), py::arg("xyz"),
        "Writes the coordinate file of float32 (N, 3) centres, replacing path whole.");
  m.def("write64", &write_file<aggregate::PointD, double>, py::arg("path"), py::arg("xyz"),
        "Writes the coordinate file of float64 (N, 3) centres, replacing path whole.");
  m.def("read", &read_file, py::arg("path"),
        "(float64 (N, 3) centres, None), or (None, (file, line, message, description)).");
  m.def("read_as_written", &read_file_as_written, py::arg("path"),
        "((centres (N, 3) in the file's unit, radii (N,) or None, monomer radius, given), "
        "None), or (None, (file, line, message, description)).");
  m.def("law_refusal", &law_refusal, py::arg("kf"), py::arg("df"),
        "Why aggtool report refuses this law, or None.");
  m.def("report_json", &report_json, py::arg("xyz"), py::arg("kf").none(true),
        py::arg("df").none(true), py::arg("tol").none(true),
        py::arg("precision").none(true) = py::none(),
        "The quality record of float64 (N, 3) centres as JSON text (aggtool report --json).");
  m.def("version", [] { return std::string(aggregate::version()); });
  add_solver_bindings(m);
  aggregate::detail::python::add_analysis_functions(m);
}
