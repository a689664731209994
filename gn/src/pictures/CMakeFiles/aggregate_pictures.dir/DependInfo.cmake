
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/src/pictures/canvas.cpp" "src/pictures/CMakeFiles/aggregate_pictures.dir/canvas.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_pictures.dir/canvas.cpp.o.d"
  "/work/wt/poly/src/pictures/drawing.cpp" "src/pictures/CMakeFiles/aggregate_pictures.dir/drawing.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_pictures.dir/drawing.cpp.o.d"
  "/work/wt/poly/src/pictures/plot.cpp" "src/pictures/CMakeFiles/aggregate_pictures.dir/plot.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_pictures.dir/plot.cpp.o.d"
  "/work/wt/poly/src/pictures/render.cpp" "src/pictures/CMakeFiles/aggregate_pictures.dir/render.cpp.o" "gcc" "src/pictures/CMakeFiles/aggregate_pictures.dir/render.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/gn/src/pictures/CMakeFiles/aggregate_scenes.dir/DependInfo.cmake"
  "/work/main/gn/src/analysis/CMakeFiles/aggregate_analysis.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
