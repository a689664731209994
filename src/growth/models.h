#pragma once

// The growth models behind grow(), each filling `centres` with the npart
// centres of its aggregate (in its own frame; grow() centres them) from
// settings that check() accepted.

#include <cstdint>
#include <vector>

#include "aggregate/aggregate.h"
#include "geometry/point3.h"
#include "growth/growth.h"

namespace aggregate::detail::growth {

// Progress of a build, told to the caller's events after every merge, and
// its counts.
class Reporter {
 public:
  Reporter(aggregate::Events* events, std::int32_t npart) : events_(events), npart_(npart) {}
  // A merge has made a cluster of `size` monomers.
  void merged(std::int32_t size) {
    ++counts.merges;
    if (size > largest_) largest_ = size;
    if (events_ != nullptr) events_->progress({largest_, npart_, 1, counts.merges});
  }
  GrowthOutcome counts;

 private:
  aggregate::Events* events_;
  std::int32_t npart_;
  std::int32_t largest_ = 1;
};

void grow_bpca(const GrowthSettings& s, std::vector<Point3D>& centres, Reporter& report);
void grow_bcca(const GrowthSettings& s, std::vector<Point3D>& centres, Reporter& report);
void grow_dla(const GrowthSettings& s, std::vector<Point3D>& centres, Reporter& report);
// dlca and rlca; an error when the run does not finish within its bound.
aggregate::Error grow_dlca(const GrowthSettings& s, std::vector<Point3D>& centres,
                           Reporter& report);

}  // namespace aggregate::detail::growth
