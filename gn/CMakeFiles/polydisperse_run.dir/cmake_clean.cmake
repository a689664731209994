file(REMOVE_RECURSE
  "CMakeFiles/polydisperse_run.dir/bench/polydisperse_run.cpp.o"
  "CMakeFiles/polydisperse_run.dir/bench/polydisperse_run.cpp.o.d"
  "bench/polydisperse_run"
  "bench/polydisperse_run.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/polydisperse_run.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
