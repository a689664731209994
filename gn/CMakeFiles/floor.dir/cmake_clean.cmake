file(REMOVE_RECURSE
  "CMakeFiles/floor.dir/bench/floor.cpp.o"
  "CMakeFiles/floor.dir/bench/floor.cpp.o.d"
  "bench/floor"
  "bench/floor.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/floor.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
