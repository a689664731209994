// hdf5_output.h by the module aggtool_hdf5.so (hdf5_module.h), loaded the
// first time it is asked for.

#include "ensemble/hdf5_output.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "ensemble/hdf5_module.h"

namespace aggregate::detail::ensemble {

namespace {

// The folder of the running program, from /proc/self/exe ("" if unknown).
std::string program_folder() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "";
  const std::string exe(path.data(), static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

struct Module {
  Hdf5Write write = nullptr;
  std::string problem;  // why there is none
};

// The module beside the program, else in the installed folder of modules;
// the first that loads and has the entry.
Module load_module() {
  const std::string folder = program_folder();
  const std::vector<std::string> places = {folder + "/" + hdf5_module_file,
                                           folder + "/" AGGREGATE_MODULE_DIR "/" + hdf5_module_file};
  Module m;
  for (const std::string& place : places) {
    void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      if (m.problem.empty()) m.problem = ::dlerror();
      continue;
    }
    if (void* entry = ::dlsym(handle, hdf5_module_entry)) {
      m.write = reinterpret_cast<Hdf5Write>(entry);
      return m;
    }
    m.problem = place + " has no " + hdf5_module_entry;
  }
  m.problem = "HDF5 output needs " + std::string(hdf5_module_file) + " beside aggtool or in " +
              folder + "/" AGGREGATE_MODULE_DIR + " (" + m.problem + ")";
  return m;
}

const Module& module() {
  static std::once_flag once;
  static Module m;
  std::call_once(once, [] { m = load_module(); });
  return m;
}

}  // namespace

std::string hdf5_unavailable() { return module().write != nullptr ? "" : module().problem; }

bool write_hdf5(const std::string& path, const std::string& dir, const std::string& options,
                FileError& err) {
  const Module& m = module();
  if (m.write == nullptr) {
    err = {path, 0, m.problem};
    return false;
  }
  return m.write(path, dir, options, err);
}

}  // namespace aggregate::detail::ensemble
