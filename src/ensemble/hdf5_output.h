#pragma once

// A batch as one HDF5 file, for programs that read HDF5 (h5py, MATLAB,
// HDF5's own tools):
//   /aggregates/<seed>   float32 dataset of shape (N, 3): the centres of the
//                        coordinate file DIR/<name>_<seed>.dat, in monomer
//                        radii, as float32 nearest to its six-decimal values;
//                        its attributes are the cells of the manifest row
//                        (settings, counts, quality record)
//   /manifest            the manifest as a table (one compound record per
//                        row, fields named as the CSV columns without
//                        units); attribute "units" lists the units
//   attributes of /      "format" and "options" (the manifest's options)
// A batch of polydisperse monomers (its options' radii=...) holds float64
// centres in units of a_g, and also
//   /radii/<seed>        float64 dataset of shape (N,): the radius of each
//                        monomer, in the order of its centres, in units of a_g
//   attributes of /      "radii" (the distribution, "lognormal:1.3") and
//                        "radius_unit" (a_g in the unit of its parameters)
// The file is written to a temporary name beside it and renamed when
// complete.

#include <string>

#include "ensemble/coordinate_file.h"

namespace aggregate::detail::ensemble {

// Why --hdf5 cannot be used ("" when it can): an aggtool built without
// HDF5, or the HDF5 module (hdf5_module.h) not found or not loadable.
std::string hdf5_unavailable();

// Writes the batch in folder `dir` (its manifest.csv and coordinate files).
bool write_hdf5(const std::string& path, const std::string& dir, const std::string& options,
                FileError& err);

}  // namespace aggregate::detail::ensemble
