#pragma once

// What a batch's manifest says of one of its coordinate files: the law it
// was built with, the precision, the mode and seed, how its records were
// judged (one tolerance given, or the tolerances derived from rounding),
// and the distribution of its monomers' radii. report, render, plot and
// view judge and caption a file by it when its folder's manifest lists it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "aggregate/aggregate.h"
#include "analysis/quality.h"
#include "ensemble/manifest.h"
#include "pictures/caption.h"

namespace aggregate::detail::cli {

struct FileContext {
  bool found = false;                    // a row of the manifest names the file
  std::optional<analysis::Law> law;      // none for a chain
  std::optional<double> tol;             // the batch's one tolerance (tol=T); none: derived
  std::string precision;                 // "reference" or "refined"; empty when not listed
  std::string mode;                      // "cca", "pca", "chain"
  std::optional<std::int64_t> seed;
  std::string law_note;                  // kf as given, when of the radius convention
  std::optional<double> kf_given;        // the same, as a number
  std::string radii;                     // the options line's radii= ("lognormal:1.3"); empty: none
  // The precision as the library names it (nothing when not listed: the
  // file is then judged as a reference file).
  std::optional<aggregate::Precision> build_precision() const;
  // The precision whose arithmetic the record's derived tolerances take:
  // build_precision(), and for a file of spheres of their own radii
  // (`sized`) that no manifest lists the refined one, whose doubles every
  // build of polydisperse monomers is made in.
  std::optional<aggregate::Precision> record_precision(bool sized) const;
  // The picture's source: the file, and what the manifest knows of it.
  pictures::PictureSource source(const std::string& file) const;
};

// The manifests read so far, by folder: many files of one batch read it once.
class FileContexts {
 public:
  // The context of `file` from the manifest.csv of its folder; `problem`
  // names a cell of its row that is not a number (the row is then not used).
  FileContext of(const std::string& file, std::string& problem);

 private:
  const std::optional<ensemble::ManifestData>& manifest_of(const std::string& dir);
  std::map<std::string, std::optional<ensemble::ManifestData>> manifests_;
};

// How a record's tolerances were chosen, for a person: "given (--tol)",
// "the batch's (tol= of its manifest)", "derived from the rounding of
// reference (float32) coordinates", ...; `sized` for a file of spheres of
// their own radii (record_precision).
std::string tolerance_source(bool given_here, const FileContext& c, bool sized = false);

}  // namespace aggregate::detail::cli
