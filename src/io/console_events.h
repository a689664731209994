#pragma once

// The console program's listener of a build: writes the messages of the
// sticking procedures to standard output as they happen.

#include "aggregate/aggregate.h"

class ConsoleEvents final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t np1, std::int32_t npc) override;
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override;
};
