
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/src/pictures/colours.cpp" "src/pictures/CMakeFiles/aggregate_scenes.dir/colours.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_scenes.dir/colours.cpp.o.d"
  "/work/main/gn/src/pictures/embedded_files.cpp" "src/pictures/CMakeFiles/aggregate_scenes.dir/embedded_files.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_scenes.dir/embedded_files.cpp.o.d"
  "/work/wt/poly/src/pictures/export_formats.cpp" "src/pictures/CMakeFiles/aggregate_scenes.dir/export_formats.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_scenes.dir/export_formats.cpp.o.d"
  "/work/wt/poly/src/pictures/occlusion.cpp" "src/pictures/CMakeFiles/aggregate_scenes.dir/occlusion.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_scenes.dir/occlusion.cpp.o.d"
  "/work/wt/poly/src/pictures/viewer.cpp" "src/pictures/CMakeFiles/aggregate_scenes.dir/viewer.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_scenes.dir/viewer.cpp.o.d"
  "/work/wt/poly/src/pictures/views.cpp" "src/pictures/CMakeFiles/aggregate_scenes.dir/views.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_scenes.dir/views.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/gn/src/analysis/CMakeFiles/aggregate_analysis.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
