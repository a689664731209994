file(REMOVE_RECURSE
  "CMakeFiles/aggregate_analysis.dir/cell_grid.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/cell_grid.cpp.o.d"
  "CMakeFiles/aggregate_analysis.dir/kd_tree.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/kd_tree.cpp.o.d"
  "CMakeFiles/aggregate_analysis.dir/ks.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/ks.cpp.o.d"
  "CMakeFiles/aggregate_analysis.dir/line_fit.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/line_fit.cpp.o.d"
  "CMakeFiles/aggregate_analysis.dir/pair_count.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/pair_count.cpp.o.d"
  "CMakeFiles/aggregate_analysis.dir/quality.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/quality.cpp.o.d"
  "CMakeFiles/aggregate_analysis.dir/shape.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/shape.cpp.o.d"
  "CMakeFiles/aggregate_analysis.dir/sized_contacts.cpp.o"
  "CMakeFiles/aggregate_analysis.dir/sized_contacts.cpp.o.d"
  "libaggregate_analysis.a"
  "libaggregate_analysis.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_analysis.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
