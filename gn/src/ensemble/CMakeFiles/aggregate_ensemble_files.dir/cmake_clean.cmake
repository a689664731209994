file(REMOVE_RECURSE
  "CMakeFiles/aggregate_ensemble_files.dir/coordinate_file.cpp.o"
  "CMakeFiles/aggregate_ensemble_files.dir/coordinate_file.cpp.o.d"
  "libaggregate_ensemble_files.a"
  "libaggregate_ensemble_files.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_ensemble_files.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
