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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "analysis/vec3.h"
#include "text/decimal_to_float.h"
#include "tool/coordinate_file.h"

namespace py = pybind11;

namespace {

// A request to stop builds, set from any thread.
class Cancel {
 public:
  void set() { flag_.store(true, std::memory_order_relaxed); }
  bool is_set() const { return flag_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

// Thrown out of a build that was asked to stop.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "the build was cancelled"; }
};

// Watches a build from inside: stops it when its Cancel is set and, on the
// interpreter's main thread, lets a pending signal (Ctrl-C) stop it too.
// The signal check needs the interpreter lock, which a busy Python thread
// hands over only after its switch interval (5 ms by default): checking
// every 200 ms costs the build at most about 2.5 % then, and nothing when
// no other thread runs Python.
class Watch final : public aggregate::Events {
 public:
  Watch(const Cancel* cancel, bool check_signals)
      : cancel_(cancel), check_signals_(check_signals) {}

  void merge_not_combined(std::int32_t, std::int32_t) override { look(); }
  void monomer_not_fit(std::int32_t, float, float) override { look(); }
  void progress(const aggregate::Progress&) override { look(); }

 private:
  void look() {
    if (cancel_ != nullptr && cancel_->is_set()) throw Cancelled{};
    if (!check_signals_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

  const Cancel* cancel_;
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

// Points of an (N, 3) float32 C-ordered array.
std::vector<aggregate::Point> points_of(const py::array_t<float, py::array::c_style>& xyz) {
  if (xyz.ndim() != 2 || xyz.shape(1) != 3)
    throw py::value_error("xyz must have the shape (N, 3)");
  std::vector<aggregate::Point> points(static_cast<std::size_t>(xyz.shape(0)));
  const float* v = xyz.data();
  for (auto& p : points) {
    p = aggregate::Point{v[0], v[1], v[2]};
    v += 3;
  }
  return points;
}

py::tuple build(aggregate::Workspace& ws, std::int32_t npart, std::int32_t nsamp, float kf,
                float df, std::int32_t iccmod, std::int32_t seed, const Cancel* cancel,
                bool check_signals) {
  aggregate::Settings s;
  s.npart = npart;
  s.nsamp = nsamp;
  s.kf = kf;
  s.df = df;
  s.mode = mode_of_number(iccmod);
  s.seed = seed;
  const aggregate::Checked c = aggregate::check(s);
  if (c.error) raise_error(c.error);
  std::vector<aggregate::Point> points(static_cast<std::size_t>(std::max(c.settings.npart, 0)));
  aggregate::Outcome outcome;
  aggregate::Error e;
  {
    Watch watch(cancel, check_signals);
    py::gil_scoped_release unlocked;
    e = aggregate::build(ws, s, points, &outcome, &watch);
  }
  if (e) raise_error(e);
  py::array_t<float> xyz({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
  float* v = xyz.mutable_data();
  for (const auto& p : points) {
    v[0] = p.x;
    v[1] = p.y;
    v[2] = p.z;
    v += 3;
  }
  return py::make_tuple(xyz, outcome.merges_not_combined, outcome.misfits, outcome.passes,
                        c.settings.npart, c.settings.nsamp);
}

std::optional<float> real32(const std::string& text) { return decimal_to_float(text); }

py::bytes coordinate_text(const py::array_t<float, py::array::c_style>& xyz) {
  const std::vector<aggregate::Point> points = points_of(xyz);
  std::string text;
  {
    py::gil_scoped_release unlocked;
    text = aggregate::coordinate_text(points);
  }
  return py::bytes(text);
}

void write_file(const std::string& path, const py::array_t<float, py::array::c_style>& xyz) {
  const std::vector<aggregate::Point> points = points_of(xyz);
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
  tool::FileError err;
  bool ok = false;
  {
    py::gil_scoped_release unlocked;
    ok = tool::read_coordinates(path, centres, err);
  }
  if (!ok) {
    return py::make_tuple(py::none(), py::make_tuple(py::bytes(err.file), err.line,
                                                     err.message, tool::describe(err)));
  }
  py::array_t<double> xyz({static_cast<py::ssize_t>(centres.size()), py::ssize_t{3}});
  double* v = xyz.mutable_data();
  for (const auto& c : centres) {
    v[0] = c.x;
    v[1] = c.y;
    v[2] = c.z;
    v += 3;
  }
  return py::make_tuple(xyz, py::none());
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of the package aggregate (use the package's functions).";
  m.attr("capacity") = aggregate::capacity;

  py::class_<aggregate::Workspace>(m, "Workspace",
                                   "Storage of one build; one per thread, reusable.")
      .def(py::init(&new_workspace));

  py::class_<Cancel>(m, "Cancel", "A request to stop builds, set from any thread.")
      .def(py::init<>())
      .def("set", &Cancel::set)
      .def("is_set", &Cancel::is_set);

  py::register_exception<Cancelled>(m, "Cancelled");

  m.def("build", &build, py::arg("workspace"), py::arg("npart"), py::arg("nsamp"), py::arg("kf"),
        py::arg("df"), py::arg("iccmod"), py::arg("seed"), py::arg("cancel").none(true),
        py::arg("check_signals"),
        "Builds one aggregate: (xyz float32 (N, 3), merges not combined, monomers that did "
        "not fit, passes, npart, nsamp as used).");
  m.def("real32", &real32, py::arg("text"),
        "The 32-bit float nearest to a decimal text, as the console program reads it, or "
        "None when the text is not a real number.");
  m.def("coordinate_text", &coordinate_text, py::arg("xyz"),
        "The coordinate file of float32 (N, 3) centres, as bytes.");
  m.def("write", &write_file, py::arg("path"), py::arg("xyz"),
        "Writes the coordinate file of float32 (N, 3) centres, replacing path whole.");
  m.def("read", &read_file, py::arg("path"),
        "(float64 (N, 3) centres, None), or (None, (file, line, message, description)).");
  m.def("version", [] { return std::string(aggregate::version()); });
}
