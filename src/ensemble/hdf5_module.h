#pragma once

// The HDF5 output as a module of its own, aggtool_hdf5.so: HDF5's library
// and the dozens it loads in turn (curl, TLS, Kerberos, LDAP...) cost a
// process some 4.5 ms to map and link at every start, so aggtool loads them
// only when a batch or a join writes an HDF5 file (hdf5_loader.cpp). The
// module lies beside the aggtool that loads it (the build tree) or, once
// installed, in the folder of modules given relative to aggtool's own
// (AGGREGATE_MODULE_DIR, <libdir>/aggregate).

#include <string>

#include "ensemble/coordinate_file.h"

namespace aggregate::detail::ensemble {

inline constexpr const char* hdf5_module_file = "aggtool_hdf5.so";
inline constexpr const char* hdf5_module_entry = "aggregate_hdf5_write";

// The module's entry: write_hdf5 of hdf5_output.h.
using Hdf5Write = bool (*)(const std::string& path, const std::string& dir,
                           const std::string& options, FileError& err);

}  // namespace aggregate::detail::ensemble
