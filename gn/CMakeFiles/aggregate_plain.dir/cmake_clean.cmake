file(REMOVE_RECURSE
  "CMakeFiles/aggregate_plain.dir/src/driver/main_plain.cpp.o"
  "CMakeFiles/aggregate_plain.dir/src/driver/main_plain.cpp.o.d"
  "aggregate_plain"
  "aggregate_plain.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_plain.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
