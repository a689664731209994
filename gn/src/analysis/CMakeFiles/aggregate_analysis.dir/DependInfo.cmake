
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/src/analysis/cell_grid.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/cell_grid.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/cell_grid.cpp.o.d"
  "/work/wt/poly/src/analysis/kd_tree.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/kd_tree.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/kd_tree.cpp.o.d"
  "/work/wt/poly/src/analysis/ks.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/ks.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/ks.cpp.o.d"
  "/work/wt/poly/src/analysis/line_fit.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/line_fit.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/line_fit.cpp.o.d"
  "/work/wt/poly/src/analysis/pair_count.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/pair_count.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/pair_count.cpp.o.d"
  "/work/wt/poly/src/analysis/quality.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/quality.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/quality.cpp.o.d"
  "/work/wt/poly/src/analysis/shape.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/shape.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/shape.cpp.o.d"
  "/work/wt/poly/src/analysis/sized_contacts.cpp" "src/analysis/CMakeFiles/aggregate_analysis.dir/sized_contacts.cpp.o" "gcc" "src/analysis/CMakeFiles/aggregate_analysis.dir/sized_contacts.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
