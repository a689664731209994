#pragma once

// What two runs of one batch agree on in its manifest: every byte but the
// build times, for manifests of format 2 (plain column names, the time
// in the column "time").

#include <string>
#include <vector>

#include "tool_support.h"

namespace aggregate::detail::tool_test {

// The CSV rows with their time cell blanked.
std::vector<std::string> rows_without_time(const Manifest& m);
// The whole of both files of DIR (or of a part, base "manifest.part-K"),
// the time of every row blanked.
std::string whole_manifest_without_time(const std::string& dir,
                                        const std::string& base = "manifest");

}  // namespace aggregate::detail::tool_test
