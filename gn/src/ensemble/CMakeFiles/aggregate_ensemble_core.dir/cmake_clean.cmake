file(REMOVE_RECURSE
  "CMakeFiles/aggregate_ensemble_core.dir/record_json.cpp.o"
  "CMakeFiles/aggregate_ensemble_core.dir/record_json.cpp.o.d"
  "CMakeFiles/aggregate_ensemble_core.dir/settings.cpp.o"
  "CMakeFiles/aggregate_ensemble_core.dir/settings.cpp.o.d"
  "libaggregate_ensemble_core.a"
  "libaggregate_ensemble_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_ensemble_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
