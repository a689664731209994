file(REMOVE_RECURSE
  "CMakeFiles/aggregate_python.dir/src/module.cpp.o"
  "CMakeFiles/aggregate_python.dir/src/module.cpp.o.d"
  "aggregate/_core.cpython-311-x86_64-linux-gnu.so"
  "aggregate/_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_python.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
