
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/src/ensemble/batch.cpp" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/batch.cpp.o" "gcc" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/batch.cpp.o.d"
  "/work/wt/poly/src/ensemble/folder.cpp" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/folder.cpp.o" "gcc" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/folder.cpp.o.d"
  "/work/wt/poly/src/ensemble/hdf5_output.cpp" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/hdf5_output.cpp.o" "gcc" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/hdf5_output.cpp.o.d"
  "/work/wt/poly/src/ensemble/join.cpp" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/join.cpp.o" "gcc" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/join.cpp.o.d"
  "/work/wt/poly/src/ensemble/manifest.cpp" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/manifest.cpp.o" "gcc" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/manifest.cpp.o.d"
  "/work/wt/poly/src/ensemble/shard.cpp" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/shard.cpp.o" "gcc" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/shard.cpp.o.d"
  "/work/wt/poly/src/ensemble/sweep.cpp" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/sweep.cpp.o" "gcc" "src/ensemble/CMakeFiles/aggregate_ensemble.dir/sweep.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/gn/src/ensemble/CMakeFiles/aggregate_ensemble_core.dir/DependInfo.cmake"
  "/work/main/gn/src/ensemble/CMakeFiles/aggregate_ensemble_files.dir/DependInfo.cmake"
  "/work/main/gn/src/analysis/CMakeFiles/aggregate_analysis.dir/DependInfo.cmake"
  "/work/main/gn/CMakeFiles/aggregate_library.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
