
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/src/aggregation/addone.cpp" "CMakeFiles/aggregate_library.dir/src/aggregation/addone.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/aggregation/addone.cpp.o.d"
  "/work/wt/poly/src/aggregation/candidate_band.cpp" "CMakeFiles/aggregate_library.dir/src/aggregation/candidate_band.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/aggregation/candidate_band.cpp.o.d"
  "/work/wt/poly/src/aggregation/combine.cpp" "CMakeFiles/aggregate_library.dir/src/aggregation/combine.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/aggregation/combine.cpp.o.d"
  "/work/wt/poly/src/aggregation/contact_circle.cpp" "CMakeFiles/aggregate_library.dir/src/aggregation/contact_circle.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/aggregation/contact_circle.cpp.o.d"
  "/work/wt/poly/src/aggregation/law_limits.cpp" "CMakeFiles/aggregate_library.dir/src/aggregation/law_limits.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/aggregation/law_limits.cpp.o.d"
  "/work/wt/poly/src/aggregation/ppclus.cpp" "CMakeFiles/aggregate_library.dir/src/aggregation/ppclus.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/aggregation/ppclus.cpp.o.d"
  "/work/wt/poly/src/aggregation/trial_team.cpp" "CMakeFiles/aggregate_library.dir/src/aggregation/trial_team.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/aggregation/trial_team.cpp.o.d"
  "/work/wt/poly/src/api/aggregate.cpp" "CMakeFiles/aggregate_library.dir/src/api/aggregate.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/api/aggregate.cpp.o.d"
  "/work/wt/poly/src/api/coordinate_file.cpp" "CMakeFiles/aggregate_library.dir/src/api/coordinate_file.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/api/coordinate_file.cpp.o.d"
  "/work/wt/poly/src/api/polydisperse_build.cpp" "CMakeFiles/aggregate_library.dir/src/api/polydisperse_build.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/api/polydisperse_build.cpp.o.d"
  "/work/wt/poly/src/files/descriptors.cpp" "CMakeFiles/aggregate_library.dir/src/files/descriptors.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/files/descriptors.cpp.o.d"
  "/work/wt/poly/src/files/file_replacement.cpp" "CMakeFiles/aggregate_library.dir/src/files/file_replacement.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/files/file_replacement.cpp.o.d"
  "/work/wt/poly/src/geometry/angles.cpp" "CMakeFiles/aggregate_library.dir/src/geometry/angles.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/geometry/angles.cpp.o.d"
  "/work/wt/poly/src/geometry/cell_grid.cpp" "CMakeFiles/aggregate_library.dir/src/geometry/cell_grid.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/geometry/cell_grid.cpp.o.d"
  "/work/wt/poly/src/geometry/finmin.cpp" "CMakeFiles/aggregate_library.dir/src/geometry/finmin.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/geometry/finmin.cpp.o.d"
  "/work/wt/poly/src/geometry/near_pairs.cpp" "CMakeFiles/aggregate_library.dir/src/geometry/near_pairs.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/geometry/near_pairs.cpp.o.d"
  "/work/wt/poly/src/geometry/shift_pass.cpp" "CMakeFiles/aggregate_library.dir/src/geometry/shift_pass.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/geometry/shift_pass.cpp.o.d"
  "/work/wt/poly/src/radii/distribution.cpp" "CMakeFiles/aggregate_library.dir/src/radii/distribution.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/radii/distribution.cpp.o.d"
  "/work/wt/poly/src/radii/radii_text.cpp" "CMakeFiles/aggregate_library.dir/src/radii/radii_text.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/radii/radii_text.cpp.o.d"
  "/work/wt/poly/src/random/ran3.cpp" "CMakeFiles/aggregate_library.dir/src/random/ran3.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/random/ran3.cpp.o.d"
  "/work/wt/poly/src/text/decimal_to_float.cpp" "CMakeFiles/aggregate_library.dir/src/text/decimal_to_float.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/text/decimal_to_float.cpp.o.d"
  "/work/wt/poly/src/text/float_decimal.cpp" "CMakeFiles/aggregate_library.dir/src/text/float_decimal.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/text/float_decimal.cpp.o.d"
  "/work/wt/poly/src/text/text_formats.cpp" "CMakeFiles/aggregate_library.dir/src/text/text_formats.cpp.o" "gcc" "CMakeFiles/aggregate_library.dir/src/text/text_formats.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
