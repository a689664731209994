#pragma once

// What a Workspace holds: the reference aggregation's storage, and that of
// the refined one once a refined build has made it. The library's code
// reaches it through WorkspaceAccess; a caller of the library never does.

#include <memory>

#include "aggregate/aggregate.h"
#include "aggregation/workspace.h"
#include "api/polydisperse_build.h"

struct aggregate::Workspace::State : aggregate::detail::BuildSpace<float> {
  std::unique_ptr<aggregate::detail::BuildSpace<double>> refined;  // made by the first refined build
  std::unique_ptr<aggregate::detail::PolydisperseWorkspace> sized;  // by the first polydisperse one
};

namespace aggregate::detail {

struct WorkspaceAccess {
  using State = Workspace::State;
  static State& state(Workspace& ws) { return *ws.state_; }
};

using WorkspaceState = WorkspaceAccess::State;

}  // namespace aggregate::detail
