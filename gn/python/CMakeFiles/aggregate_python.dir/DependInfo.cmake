
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/python/src/module.cpp" "python/CMakeFiles/aggregate_python.dir/src/module.cpp.o" "gcc" "python/CMakeFiles/aggregate_python.dir/src/module.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/gn/CMakeFiles/aggregate_library.dir/DependInfo.cmake"
  "/work/main/gn/src/analysis/CMakeFiles/aggregate_analysis.dir/DependInfo.cmake"
  "/work/main/gn/src/ensemble/CMakeFiles/aggregate_ensemble_files.dir/DependInfo.cmake"
  "/work/main/gn/src/ensemble/CMakeFiles/aggregate_ensemble_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
