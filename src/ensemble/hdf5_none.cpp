// Built when HDF5 is not found: --hdf5 says it is not available.
#include "ensemble/hdf5_output.h"

namespace aggregate::detail::ensemble {

std::string hdf5_unavailable() {
  return "this aggtool was built without HDF5 (install libhdf5-dev and build again)";
}

bool write_hdf5(const std::string& path, const std::string&, const std::string&, FileError& err) {
  err = {path, 0, hdf5_unavailable()};
  return false;
}

}  // namespace aggregate::detail::ensemble
