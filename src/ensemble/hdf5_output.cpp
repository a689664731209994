// The HDF5 file of a batch (hdf5_output.h), built as the module
// aggtool_hdf5.so (hdf5_module.h).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include <hdf5.h>

#include "ensemble/hdf5_module.h"
#include "ensemble/manifest.h"

namespace aggregate::detail::ensemble {

namespace {

// Closes an HDF5 identifier when it goes out of scope.
class Id {
 public:
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Id() {
    if (id_ >= 0) close_(id_);
  }
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  operator hid_t() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// Text attributes are variable-length UTF-8 strings, which readers such as
// h5py give as text.
bool string_attribute(hid_t on, const char* name, const std::string& value) {
  Id type(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(type, H5T_VARIABLE);
  H5Tset_cset(type, H5T_CSET_UTF8);
  Id space(H5Screate(H5S_SCALAR), H5Sclose);
  Id a(H5Acreate2(on, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  const char* text = value.c_str();
  return a.ok() && H5Awrite(a, type, &text) >= 0;
}

template <class T>
bool number_attribute(hid_t on, const char* name, hid_t type, T value) {
  Id space(H5Screate(H5S_SCALAR), H5Sclose);
  Id a(H5Acreate2(on, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return a.ok() && H5Awrite(a, type, &value) >= 0;
}

// The number of a manifest cell (NaN, or 0 for an integer, when empty);
// false with `problem` set when the cell is not a number.
bool cell_number(const ManifestData& m, const std::string& path, std::size_t r,
                 const ColumnInfo& c, double& v, std::string& problem) {
  const CellValue cell = number_cell(m, path, r, c.name);
  if (!cell.problem.empty()) {
    problem = cell.problem;
    return false;
  }
  v = cell.value.value_or(c.kind == 'i' ? 0.0 : NAN);
  return true;
}

// The manifest row's cells as attributes of a dataset: integers, reals
// (NaN for an empty cell) and texts by the column's kind.
bool row_attributes(hid_t on, const std::vector<ColumnInfo>& cols, const ManifestData& m,
                    const std::string& path, std::size_t r, std::string& problem) {
  for (std::size_t k = 0; k < cols.size(); ++k) {
    double v = 0;
    bool ok = true;
    if (cols[k].kind == 's')
      ok = string_attribute(on, cols[k].name.c_str(), m.rows[r][k]);
    else if (!cell_number(m, path, r, cols[k], v, problem))
      return false;
    else if (cols[k].kind == 'i')
      ok = number_attribute<long long>(on, cols[k].name.c_str(), H5T_NATIVE_LLONG,
                                       static_cast<long long>(v));
    else
      ok = number_attribute<double>(on, cols[k].name.c_str(), H5T_NATIVE_DOUBLE, v);
    if (!ok) return false;
  }
  return true;
}

// The manifest as a compound table. Texts are fixed-length strings as
// wide as the longest cell of their column.
bool manifest_table(hid_t file, const std::vector<ColumnInfo>& cols, const ManifestData& m,
                    const std::string& path, std::string& problem) {
  std::vector<std::size_t> offset(cols.size()), width(cols.size());
  std::size_t size = 0;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    if (cols[k].kind == 's') {
      std::size_t w = 1;
      for (const auto& row : m.rows) w = std::max(w, row[k].size() + 1);
      width[k] = w;
    } else {
      width[k] = 8;
    }
    offset[k] = size;
    size += width[k];
  }
  Id type(H5Tcreate(H5T_COMPOUND, size), H5Tclose);
  std::vector<hid_t> strings;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    hid_t t = cols[k].kind == 'i' ? H5T_NATIVE_LLONG : H5T_NATIVE_DOUBLE;
    if (cols[k].kind == 's') {
      t = H5Tcopy(H5T_C_S1);
      H5Tset_size(t, width[k]);
      H5Tset_strpad(t, H5T_STR_NULLTERM);
      strings.push_back(t);
    }
    H5Tinsert(type, cols[k].name.c_str(), offset[k], t);
  }
  std::vector<unsigned char> data(size * std::max<std::size_t>(m.rows.size(), 1), 0);
  for (std::size_t r = 0; r < m.rows.size(); ++r)
    for (std::size_t k = 0; k < cols.size(); ++k) {
      unsigned char* at = data.data() + r * size + offset[k];
      const std::string& v = m.rows[r][k];
      double x = 0;
      if (cols[k].kind == 's') {
        std::memcpy(at, v.data(), v.size());
      } else if (!cell_number(m, path, r, cols[k], x, problem)) {
        for (const hid_t t : strings) H5Tclose(t);
        return false;
      } else if (cols[k].kind == 'i') {
        const long long i = static_cast<long long>(x);
        std::memcpy(at, &i, 8);
      } else {
        std::memcpy(at, &x, 8);
      }
    }
  const hsize_t dims[1] = {m.rows.size()};
  Id space(H5Screate_simple(1, dims, nullptr), H5Sclose);
  Id set(H5Dcreate2(file, "manifest", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
         H5Dclose);
  bool ok = set.ok() && (m.rows.empty() || H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                                    data.data()) >= 0);
  std::string units;
  for (const ColumnInfo& c : cols) units += (units.empty() ? "" : ",") + c.name + " [" + c.unit + "]";
  ok = ok && string_attribute(set, "units", units);
  for (const hid_t t : strings) H5Tclose(t);
  return ok;
}

// The radii of a polydisperse aggregate as /radii/<seed>: doubles, in
// units of a_g, in the order of its centres.
bool radii_dataset(hid_t group, const std::string& name, const std::vector<double>& radii) {
  const hsize_t dims[1] = {radii.size()};
  Id space(H5Screate_simple(1, dims, nullptr), H5Sclose);
  Id set(H5Dcreate2(group, name.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT,
                    H5P_DEFAULT),
         H5Dclose);
  return set.ok() && (radii.empty() || H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL,
                                                H5P_DEFAULT, radii.data()) >= 0);
}

// The centres (and radii) of row r's coordinate file, in monomer radii.
bool read_spheres(const std::string& path, std::vector<analysis::Vec3>& centres,
                  std::vector<double>& radii, FileError& err) {
  CoordinateData data;
  return read_coordinate_data(path, data, err) && sphere_centres(data, path, centres, radii, err);
}

// The centres of row r's coordinate file as /aggregates/<seed>: floats, or
// doubles for the refined precision (its six decimals are more than a float
// keeps); false with err set when the file cannot be read. A file of
// polydisperse monomers gives its radii to radii_group too.
bool aggregate_dataset(hid_t group, hid_t radii_group, const std::vector<ColumnInfo>& cols,
                       const ManifestData& m, std::size_t r, const std::string& dir, bool& ok,
                       FileError& err) {
  const std::string manifest = dir + "/manifest.csv";
  const int sc = m.column("seed"), fc = m.column("file"), pc = m.column("precision");
  std::vector<analysis::Vec3> centres;
  std::vector<double> radii;
  if (!read_spheres(dir + "/" + m.rows[r][fc], centres, radii, err)) return false;
  if (radii_group >= 0 && !radii_dataset(radii_group, m.rows[r][sc], radii)) ok = false;
  const bool refined = pc >= 0 && m.rows[r][pc] == "refined";
  std::vector<float> xyz;
  std::vector<double> xyz_d;
  for (const auto& c : centres) {
    if (refined)
      xyz_d.insert(xyz_d.end(), {c.x, c.y, c.z});
    else
      xyz.insert(xyz.end(), {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)});
  }
  const hsize_t dims[2] = {centres.size(), 3};
  Id space(H5Screate_simple(2, dims, nullptr), H5Sclose);
  Id set(H5Dcreate2(group, m.rows[r][sc].c_str(), refined ? H5T_IEEE_F64LE : H5T_IEEE_F32LE,
                    space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
         H5Dclose);
  const bool written =
      centres.empty() ||
      (refined ? H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, xyz_d.data())
               : H5Dwrite(set, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, xyz.data())) >= 0;
  std::string problem;
  ok = ok && set.ok() && written;
  if (ok && !row_attributes(set, cols, m, manifest, r, problem)) {
    err = {manifest, 0, problem};
    return false;
  }
  return true;
}

// The attribute radius_unit of a batch of polydisperse monomers: a_g in the
// unit of the distribution's parameters, the manifest's (its first row's;
// 1 for a batch without rows).
bool radius_unit(hid_t file, const ManifestData& m, const std::string& dir) {
  double unit = 1;
  if (!m.rows.empty()) {
    const CellValue v = number_cell(m, dir + "/manifest.csv", 0, "radius_unit");
    unit = v.value.value_or(1.0);
  }
  return number_attribute<double>(file, "radius_unit", H5T_NATIVE_DOUBLE, unit);
}

// The whole file, built in memory (HDF5's core driver, no file on disk):
// its bytes in `image`; false with err set when a coordinate file or a
// manifest cell cannot be read, or when HDF5 fails. Every identifier is
// closed on every path, before the bytes are taken.
bool file_image(const std::string& path, const std::string& dir, const std::string& options,
                const ManifestData& m, std::vector<unsigned char>& image, FileError& err) {
  const std::vector<ColumnInfo> cols = manifest_columns();
  Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  if (!access.ok() || H5Pset_fapl_core(access, 1 << 20, 0) < 0) {
    err = {path, 0, "HDF5 cannot make a file in memory"};
    return false;
  }
  Id file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access), H5Fclose);
  bool ok = file.ok() && string_attribute(file, "format", "aggtool batch, format 2") &&
            string_attribute(file, "options", options.substr(std::min<std::size_t>(options.size(), 11)));
  const std::map<std::string, std::string> given = options_of(options);
  const auto radii = given.find("radii");
  const bool sized = radii != given.end();
  if (sized) ok = ok && string_attribute(file, "radii", radii->second) && radius_unit(file, m, dir);
  {
    Id group(H5Gcreate2(file, "aggregates", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    Id radii_group(sized ? H5Gcreate2(file, "radii", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT) : -1,
                   H5Gclose);
    ok = ok && group.ok() && (!sized || radii_group.ok());
    for (std::size_t r = 0; ok && r < m.rows.size(); ++r)
      if (!aggregate_dataset(group, radii_group, cols, m, r, dir, ok, err)) return false;
  }
  std::string problem;
  if (ok && !manifest_table(file, cols, m, dir + "/manifest.csv", problem)) {
    err = {dir + "/manifest.csv", 0, problem.empty() ? "HDF5 cannot write the manifest table" : problem};
    return false;
  }
  ok = ok && H5Fflush(file, H5F_SCOPE_GLOBAL) >= 0;
  const ssize_t size = ok ? H5Fget_file_image(file, nullptr, 0) : -1;
  if (size > 0) {
    image.resize(static_cast<std::size_t>(size));
    ok = H5Fget_file_image(file, image.data(), image.size()) == size;
  }
  if (!ok || size <= 0) err = {path, 0, "HDF5 failed to make the file (out of memory?)"};
  return ok && size > 0;
}

}  // namespace

bool write_batch_hdf5(const std::string& path, const std::string& dir, const std::string& options,
                      FileError& err) {
  ManifestData m;
  if (!read_manifest_csv(dir + "/manifest.csv", m, err)) return false;
  if (m.format != 2 || m.header_line != csv_header()) {
    err = {dir + "/manifest.csv", 0, "the manifest's columns are not this version's"};
    return false;
  }
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported here, not printed
  std::vector<unsigned char> image;
  if (!file_image(path, dir, options, m, image, err)) return false;
  // Written whole by the project's own replacement: a full disk leaves the
  // old file as it was and no temporary behind.
  return write_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), err);
}

}  // namespace aggregate::detail::ensemble

// The module's entry (hdf5_module.h), the one name it shows.
extern "C" [[gnu::visibility("default")]] bool aggregate_hdf5_write(
    const std::string& path, const std::string& dir, const std::string& options,
    aggregate::detail::ensemble::FileError& err) {
  static_assert(std::is_same_v<decltype(&aggregate_hdf5_write), aggregate::detail::ensemble::Hdf5Write>);
  return aggregate::detail::ensemble::write_batch_hdf5(path, dir, options, err);
}
