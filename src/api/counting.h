#pragma once

// The counts of a build's reports, passed on to the caller's events: what
// an Outcome holds besides the monomers written.

#include "aggregate/aggregate.h"

namespace aggregate::detail {

class Counting final : public aggregate::Events {
 public:
  explicit Counting(aggregate::Events& to) : to_(to) {}
  void merge_not_combined(std::int32_t np1, std::int32_t npc) override {
    ++outcome.merges_not_combined;
    to_.merge_not_combined(np1, npc);
  }
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override {
    ++outcome.misfits;
    to_.monomer_not_fit(np3, rn, rgn);
  }
  void monomer_beyond_farthest(std::int32_t np3) override {
    ++outcome.beyond_farthest;
    to_.monomer_beyond_farthest(np3);
  }
  void progress(const aggregate::Progress& p) override {
    outcome.passes = p.pass;
    to_.progress(p);
  }
  aggregate::Outcome outcome;

 private:
  aggregate::Events& to_;
};

}  // namespace aggregate::detail
