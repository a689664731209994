file(REMOVE_RECURSE
  "CMakeFiles/aggregate_ensemble.dir/batch.cpp.o"
  "CMakeFiles/aggregate_ensemble.dir/batch.cpp.o.d"
  "CMakeFiles/aggregate_ensemble.dir/folder.cpp.o"
  "CMakeFiles/aggregate_ensemble.dir/folder.cpp.o.d"
  "CMakeFiles/aggregate_ensemble.dir/hdf5_output.cpp.o"
  "CMakeFiles/aggregate_ensemble.dir/hdf5_output.cpp.o.d"
  "CMakeFiles/aggregate_ensemble.dir/join.cpp.o"
  "CMakeFiles/aggregate_ensemble.dir/join.cpp.o.d"
  "CMakeFiles/aggregate_ensemble.dir/manifest.cpp.o"
  "CMakeFiles/aggregate_ensemble.dir/manifest.cpp.o.d"
  "CMakeFiles/aggregate_ensemble.dir/shard.cpp.o"
  "CMakeFiles/aggregate_ensemble.dir/shard.cpp.o.d"
  "CMakeFiles/aggregate_ensemble.dir/sweep.cpp.o"
  "CMakeFiles/aggregate_ensemble.dir/sweep.cpp.o.d"
  "libaggregate_ensemble.a"
  "libaggregate_ensemble.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_ensemble.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
