#pragma once

// What a workspace holds: the fixed-capacity storage of one build.

#include <array>

#include "aggregate/aggregate.h"
#include "geometry/point3.h"

struct aggregate::Workspace::State {
  // The aggregate as the build leaves it, before it is handed out.
  std::array<Point3, npd> xp;
};
