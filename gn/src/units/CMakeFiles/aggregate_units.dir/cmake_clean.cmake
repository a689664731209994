file(REMOVE_RECURSE
  "CMakeFiles/aggregate_units.dir/__/text/plain_numbers.cpp.o"
  "CMakeFiles/aggregate_units.dir/__/text/plain_numbers.cpp.o.d"
  "CMakeFiles/aggregate_units.dir/lengths.cpp.o"
  "CMakeFiles/aggregate_units.dir/lengths.cpp.o.d"
  "libaggregate_units.a"
  "libaggregate_units.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_units.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
