// Builds one aggregate with the aggregate library and writes its coordinate
// file, the same bytes as the console program writes for the same settings.
//
//   one_aggregate NPART NSAMP KF DF MODE SEED FILE
//
// MODE is the console program's: negative a straight chain, 0
// cluster-cluster, positive particle-cluster.

#include <aggregate/aggregate.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Counts what the build reports while it runs.
class Tally : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t, std::int32_t) override { ++merges_not_combined; }
  void monomer_not_fit(std::int32_t, float, float) override { ++misfits; }
  long merges_not_combined = 0, misfits = 0;
};

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s NPART NSAMP KF DF MODE SEED FILE\n", argv[0]);
    return 1;
  }
  aggregate::Settings s;
  s.npart = std::atoi(argv[1]);
  s.nsamp = std::atoi(argv[2]);
  s.kf = std::strtof(argv[3], nullptr);
  s.df = std::strtof(argv[4], nullptr);
  s.mode = aggregate::mode_of(std::atoi(argv[5]));
  s.seed = std::atoi(argv[6]);

  // The console program's own rules: sizes above 80000 cut, a smaller
  // sample raised to npart, any positive Df.
  s.rules = aggregate::Rules::console_program;

  Tally tally;
  const aggregate::Built<aggregate::Point> built = aggregate::build(s, &tally);
  aggregate::Error error = built.error;
  if (!error) error = aggregate::write_coordinates(argv[7], built.points);
  if (error) {
    std::fprintf(stderr, "%s\n", error.message.c_str());
    return 1;
  }
  const aggregate::Outcome& outcome = built.outcome;
  std::printf("aggregate %s: %d monomers, %ld merges not combined, %ld misfits, %lld passes\n",
              std::string(aggregate::version()).c_str(), outcome.n, tally.merges_not_combined,
              tally.misfits, static_cast<long long>(outcome.passes));
  return 0;
}
