// The solvers' inputs from Python: the same export as `aggtool export
// --to FORMAT`, from centres given as an array (src/solvers).

#include "solvers_bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "solvers/solver_export.h"
#include "units/lengths.h"

namespace py = pybind11;

namespace {

namespace solvers = aggregate::detail::solvers;
namespace units = aggregate::detail::units;
namespace analysis = aggregate::detail::analysis;

// None comes back as nullopt, so an argument that was not given stays distinct from one that
// cannot be parsed. Text that fails raises ValueError led by the argument's name, as in
// "wavelength = abc: " and then the parser's problem.
std::optional<units::Length> length_of(const std::string& name, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string problem;
  auto length = units::parse_length(*text, problem);
  if (!length) throw py::value_error(name + " = " + *text + ": " + problem);
  return length;
}

// Copies the rows out, so the result no longer depends on the Python array. The c_style flag makes
// the data contiguous row by row, which the pointer walk needs: row 2 starts at v + 6. An array of
// shape (0, 3) gives an empty vector.
std::vector<analysis::Vec3> centres_of(const py::array_t<double, py::array::c_style>& xyz) {
  // ndim goes first: shape(1) of a one-dimensional array would raise an index error instead of
  // this message.
  if (xyz.ndim() != 2 || xyz.shape(1) != 3) throw py::value_error("xyz must have the shape (N, 3)");
  std::vector<analysis::Vec3> centres(static_cast<std::size_t>(xyz.shape(0)));
  const double* v = xyz.data();
  for (auto& c : centres) {
    c = analysis::Vec3{v[0], v[1], v[2]};
    v += 3;
  }
  return centres;
}

// Filled by position in add_solver_bindings, so the order of the members matters: swapping two of
// the same type, such as wavelength and coat, would still compile and mix up their values.
struct Arguments {
  std::string format;
  std::optional<std::string> monomer_radius, wavelength, coat;
  std::vector<std::string> index;
  double overlap = 0;
  bool neck_material = false;
  int dipoles_per_diameter = 0;
  std::int64_t max_dipoles = 0;
  double tol = 1e-3;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string source;
};

// Leaves r.centres for the caller to fill. The first argument refused ends the work with a
// ValueError.
solvers::Request request_of(const Arguments& a) {
  solvers::Request r;
  const auto format = solvers::format_from_name(a.format);
  if (!format) throw py::value_error("to = " + a.format + ": not a solver format");
  r.format = *format;
  r.optics.monomer_radius = length_of("monomer_radius", a.monomer_radius);
  r.optics.wavelength = length_of("wavelength", a.wavelength);
  for (const std::string& text : a.index) {
    std::string problem;
    const auto m = units::parse_index(text, problem);
    if (!m) throw py::value_error("index = " + text + ": " + problem);
    r.optics.indices.push_back(*m);
  }
  r.overlap = a.overlap;
  // Comes after the monomer radius is parsed, because parse_coat is handed that radius, or nullopt
  // when none was given.
  if (a.coat) {
    std::string problem;
    const auto coat = solvers::parse_coat(*a.coat, r.optics.monomer_radius, problem);
    if (!coat) throw py::value_error("coat = " + *a.coat + ": " + problem);
    r.coat = *coat;
  }
  r.neck_material = a.neck_material;
  r.dipoles_per_diameter = a.dipoles_per_diameter;
  r.max_dipoles = a.max_dipoles;
  r.tol = a.tol;
  r.provenance.settings = a.settings;
  r.provenance.source = a.source;
  return r;
}

// (files, lines to run the solver, warnings); ValueError for a refused
// argument, OSError for a file that cannot be written.
py::tuple export_for_solver(const py::array_t<double, py::array::c_style>& xyz, const std::string& path,
                            const Arguments& a) {
  // The arguments are parsed before the array is looked at, so a bad argument is reported ahead of
  // a bad shape.
  solvers::Request r = request_of(a);
  r.centres = centres_of(xyz);
  solvers::Written w;
  try {
    // The export works on r and path, which hold no Python objects, so other Python threads may
    // run meanwhile. Unwinding destroys this guard before a handler starts, so the handlers hold
    // the lock again when they raise.
    py::gil_scoped_release unlocked;
    w = solvers::export_for_solver(r, path);
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  } catch (const std::runtime_error& e) {
    // The error must be set first, since error_already_set takes over the pending Python error.
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
  return py::make_tuple(w.files, w.lines, w.warnings);
}

}  // namespace

void add_solver_bindings(py::module_& m) {
  // No argument has a default here, so Python must pass all of them, with None allowed for the
  // three optional texts.
  m.def(
      "export_for_solver",
      [](const py::array_t<double, py::array::c_style>& xyz, const std::string& path, const std::string& to,
         std::optional<std::string> monomer_radius, std::optional<std::string> wavelength,
         std::vector<std::string> index, double overlap, std::optional<std::string> coat, bool neck_material,
         int dipoles_per_diameter, std::int64_t max_dipoles, double tol,
         std::vector<std::pair<std::string, std::string>> settings, std::string source) {
        Arguments a{to, monomer_radius, wavelength, coat, index, overlap, neck_material,
                    dipoles_per_diameter, max_dipoles, tol, settings, source};
        return export_for_solver(xyz, path, a);
      },
      py::arg("xyz"), py::arg("path"), py::arg("to"), py::arg("monomer_radius").none(true),
      py::arg("wavelength").none(true), py::arg("index"), py::arg("overlap"), py::arg("coat").none(true),
      py::arg("neck_material"), py::arg("dipoles_per_diameter"), py::arg("max_dipoles"), py::arg("tol"),
      py::arg("settings"), py::arg("source"),
      "Writes the input of a solver as aggtool export --to FORMAT does: (files, lines, warnings).");
}
