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
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "analysis_bindings.h"
#include "analysis/quality.h"
#include "analysis/vec3.h"
#include "text/decimal_to_float.h"
#include "ensemble/coordinate_file.h"
#include "ensemble/record_json.h"
#include "ensemble/settings.h"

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

aggregate::Mode mode_of_number(std::int32_t iccmod) { return aggregate::mode_of(iccmod); }

// The library's refusal of a setting, as Python sees it.
[[noreturn]] void raise_error(const aggregate::Error& e) {
  switch (e.code) {
    case aggregate::Errc::out_of_memory:
      PyErr_SetString(PyExc_MemoryError, e.message.c_str());
      throw py::error_already_set();
    case aggregate::Errc::io:
      PyErr_SetString(PyExc_OSError, e.message.c_str());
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

// precision: 0 the reference, 1 the refined (aggregate::Precision).
aggregate::Settings settings_of(std::int32_t npart, std::int32_t nsamp, float kf, float df,
                                std::int32_t iccmod, std::int32_t seed,
                                std::int32_t precision = 0) {
  aggregate::Settings s;
  s.npart = npart;
  s.nsamp = nsamp;
  s.kf = kf;
  s.df = df;
  s.mode = mode_of_number(iccmod);
  s.seed = seed;
  s.precision = static_cast<aggregate::Precision>(precision);
  return s;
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

template <class P>
py::tuple result_of(const std::vector<P>& points, const aggregate::Outcome& outcome) {
  return py::make_tuple(array_of(points), outcome.merges_not_combined, outcome.misfits,
                        outcome.passes);
}

// One aggregate on the calling thread: (xyz, merges not combined, misfits,
// passes), xyz in the storage P of its precision. Raises on refused
// settings before building.
template <class P>
py::tuple build_into(aggregate::Workspace& ws, const aggregate::Settings& s, bool check_signals) {
  std::vector<P> points(static_cast<std::size_t>(std::max(checked(s).npart, 0)));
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

py::tuple build(aggregate::Workspace& ws, std::int32_t npart, std::int32_t nsamp, float kf,
                float df, std::int32_t iccmod, std::int32_t seed, bool check_signals,
                std::int32_t precision, std::int32_t threads) {
  aggregate::Settings s = settings_of(npart, nsamp, kf, df, iccmod, seed, precision);
  s.threads = threads;
  return s.precision == aggregate::Precision::refined
             ? build_into<aggregate::PointD>(ws, s, check_signals)
             : build_into<aggregate::Point>(ws, s, check_signals);
}

// A build or workspace that failed in a worker, raised on the caller's thread.
struct Failed {
  aggregate::Error error;
};

// One aggregate per seed on `workers` threads of its own, each with a
// workspace, taking the next seed when done; each result goes to its
// seed's place, so the results do not depend on the number of workers.
// Nothing here needs the interpreter: the calling thread waits without
// the lock, and takes it every 100 ms to report progress (done(count),
// when the count has changed, and once at the end) and, on the main
// thread, to let Ctrl-C stop the builds. An exception (a signal, a failing
// workspace, done() raising) stops every worker within one merge and is
// raised once they have all ended.
template <class P>
py::list batch_into(const std::vector<std::int32_t>& seeds, const aggregate::Settings& base,
                    int workers, py::object done, bool check_signals) {
  const std::size_t n = static_cast<std::size_t>(std::max(checked(base).npart, 0));
  const std::size_t count = seeds.size();
  std::vector<std::vector<P>> points(count, std::vector<P>(n));
  std::vector<aggregate::Outcome> outcomes(count);

  std::atomic<std::size_t> next{0}, finished{0};
  std::atomic<bool> stop{false};
  std::mutex m;  // guards failure and running
  std::condition_variable changed;
  std::exception_ptr failure;
  std::size_t running = 0;
  auto fail = [&](std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(m);
    if (!failure) failure = std::move(e);
    stop.store(true);
  };
  auto work = [&] {
    try {
      aggregate::Error e;
      const auto ws = aggregate::Workspace::create(&e);
      if (!ws) throw Failed{e};
      Watch watch(&stop, false);
      while (!stop.load()) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) break;
        aggregate::Settings s = base;
        s.seed = seeds[i];
        e = aggregate::build(*ws, s, points[i], &outcomes[i], &watch);
        if (e) throw Failed{e};
        finished.fetch_add(1);
      }
    } catch (const Cancelled&) {
    } catch (...) {
      fail(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(m);
    --running;
    changed.notify_all();
  };

  std::size_t reported = 0;
  auto report = [&] {  // with the interpreter lock
    const std::size_t f = finished.load();
    if (f != reported && !done.is_none()) done(f);
    reported = f;
    if (check_signals && PyErr_CheckSignals() != 0) throw py::error_already_set();
  };
  {
    py::gil_scoped_release unlocked;
    std::vector<std::thread> pool;
    const std::size_t threads =
        std::min(static_cast<std::size_t>(std::max(workers, 1)), count);
    try {
      for (std::size_t t = 0; t < threads; ++t) {
        {
          std::lock_guard<std::mutex> lock(m);
          ++running;
        }
        try {
          pool.emplace_back(work);
        } catch (...) {
          std::lock_guard<std::mutex> lock(m);
          --running;
          throw;
        }
      }
    } catch (...) {
      fail(std::current_exception());
    }
    std::unique_lock<std::mutex> lock(m);
    while (running > 0) {
      if (changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; }))
        break;
      lock.unlock();
      try {
        py::gil_scoped_acquire gil;
        report();
      } catch (...) {
        fail(std::current_exception());
      }
      lock.lock();
    }
    lock.unlock();
    for (auto& t : pool) t.join();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const Failed& f) {
      raise_error(f.error);
    }
  }
  report();
  py::list results;
  for (std::size_t i = 0; i < count; ++i) results.append(result_of(points[i], outcomes[i]));
  return results;
}

py::list batch(const std::vector<std::int32_t>& seeds, std::int32_t npart, std::int32_t nsamp,
               float kf, float df, std::int32_t iccmod, int workers, py::object done,
               bool check_signals, std::int32_t precision, std::int32_t threads) {
  aggregate::Settings base = settings_of(npart, nsamp, kf, df, iccmod, 0, precision);
  base.threads = threads;
  return base.precision == aggregate::Precision::refined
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

// The centres of a coordinate file, or where and why it cannot be read.
py::object read_file(const std::string& path) {
  std::vector<analysis::Vec3> centres;
  ensemble::FileError err;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    ok = ensemble::read_coordinates(path, centres, err);
  }
  if (!ok) {
    return py::make_tuple(py::none(), py::make_tuple(py::bytes(err.file), err.line,
                                                     err.message, ensemble::describe(err)));
  }
  return py::make_tuple(array_of(centres), py::none());
}

// Why aggtool report would refuse this law ("--kf -1: ..."), or None.
std::optional<std::string> law_refusal(double kf, double df) {
  ensemble::BuildSettings s;
  s.npart = s.nsamp = 1;
  s.kf = static_cast<float>(kf);
  s.df = static_cast<float>(df);
  return ensemble::refusal(s);
}

// The quality record of float64 (N, 3) centres as `aggtool report --json`
// writes it for a file, less the file's name and the law's source: the
// law ({"kf", "df"} or null), then every field of the record.
std::string report_json(const py::array_t<double, py::array::c_style>& xyz,
                        std::optional<double> kf, std::optional<double> df, double tol,
                        std::optional<std::string> precision) {
  if (xyz.ndim() != 2 || xyz.shape(1) != 3)
    throw py::value_error("xyz must have the shape (N, 3)");
  std::vector<analysis::Vec3> centres(static_cast<std::size_t>(xyz.shape(0)));
  const double* v = xyz.data();
  for (auto& c : centres) {
    c = analysis::Vec3{v[0], v[1], v[2]};
    v += 3;
  }
  std::optional<analysis::Law> law;
  if (kf && df) law = analysis::Law{*kf, *df};
  py::gil_scoped_release unlocked;
  const analysis::QualityRecord q = analysis::quality(centres, law, tol);
  ensemble::Json j;
  if (law)
    j["law"] = {{"kf", law->kf}, {"df", law->df}};
  else
    j["law"] = nullptr;
  if (precision)
    j["precision"] = *precision;
  else
    j["precision"] = nullptr;
  const ensemble::Json record = ensemble::record_json(q);
  for (const auto& [k, value] : record.items()) j[k] = value;
  return j.dump();
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of the package aggregate (use the package's functions).";
  m.attr("capacity") = aggregate::capacity;

  py::class_<aggregate::Workspace>(m, "Workspace",
                                   "Storage of one build; one per thread, reusable.")
      .def(py::init(&new_workspace));

  m.def("check", [](std::int32_t npart, std::int32_t nsamp, float kf, float df,
                    std::int32_t iccmod, std::int32_t precision) {
          const aggregate::Settings s =
              checked(settings_of(npart, nsamp, kf, df, iccmod, 0, precision));
          return py::make_tuple(s.npart, s.nsamp);
        }, py::arg("npart"), py::arg("nsamp"), py::arg("kf"), py::arg("df"), py::arg("iccmod"),
        py::arg("precision") = 0,
        "(npart, nsamp) as a build uses them; ValueError naming a refused setting.");
  m.def("build", &build, py::arg("workspace"), py::arg("npart"), py::arg("nsamp"), py::arg("kf"),
        py::arg("df"), py::arg("iccmod"), py::arg("seed"), py::arg("check_signals"),
        py::arg("precision") = 0, py::arg("threads") = 1,
        "Builds one aggregate: (xyz (N, 3), float32 for the reference precision (0) and "
        "float64 for the refined one (1), merges not combined, monomers that did not fit, "
        "passes).");
  m.def("batch", &batch, py::arg("seeds"), py::arg("npart"), py::arg("nsamp"), py::arg("kf"),
        py::arg("df"), py::arg("iccmod"), py::arg("workers"), py::arg("done").none(true),
        py::arg("check_signals"), py::arg("precision") = 0, py::arg("threads") = 1,
        "Builds one aggregate per seed on threads of its own: a list of what build() "
        "returns, in the order of the seeds; done(count) reports progress.");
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
  m.def("law_refusal", &law_refusal, py::arg("kf"), py::arg("df"),
        "Why aggtool report refuses this law, or None.");
  m.def("report_json", &report_json, py::arg("xyz"), py::arg("kf").none(true),
        py::arg("df").none(true), py::arg("tol"), py::arg("precision").none(true) = py::none(),
        "The quality record of float64 (N, 3) centres as JSON text (aggtool report --json).");
  m.def("version", [] { return std::string(aggregate::version()); });
  aggregate::detail::python::add_analysis_functions(m);
}
