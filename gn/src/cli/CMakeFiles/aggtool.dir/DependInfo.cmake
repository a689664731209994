
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/src/cli/aggtool.cpp" "src/cli/CMakeFiles/aggtool.dir/aggtool.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/aggtool.cpp.o.d"
  "/work/wt/poly/src/cli/cmd_batch.cpp" "src/cli/CMakeFiles/aggtool.dir/cmd_batch.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/cmd_batch.cpp.o.d"
  "/work/wt/poly/src/cli/cmd_export.cpp" "src/cli/CMakeFiles/aggtool.dir/cmd_export.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/cmd_export.cpp.o.d"
  "/work/wt/poly/src/cli/cmd_join.cpp" "src/cli/CMakeFiles/aggtool.dir/cmd_join.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/cmd_join.cpp.o.d"
  "/work/wt/poly/src/cli/cmd_plot.cpp" "src/cli/CMakeFiles/aggtool.dir/cmd_plot.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/cmd_plot.cpp.o.d"
  "/work/wt/poly/src/cli/cmd_render.cpp" "src/cli/CMakeFiles/aggtool.dir/cmd_render.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/cmd_render.cpp.o.d"
  "/work/wt/poly/src/cli/cmd_report.cpp" "src/cli/CMakeFiles/aggtool.dir/cmd_report.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/cmd_report.cpp.o.d"
  "/work/wt/poly/src/cli/cmd_view.cpp" "src/cli/CMakeFiles/aggtool.dir/cmd_view.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/cmd_view.cpp.o.d"
  "/work/wt/poly/src/cli/report_text.cpp" "src/cli/CMakeFiles/aggtool.dir/report_text.cpp.o" "gcc" "src/cli/CMakeFiles/aggtool.dir/report_text.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/gn/src/ensemble/CMakeFiles/aggregate_ensemble.dir/DependInfo.cmake"
  "/work/main/gn/src/pictures/CMakeFiles/aggregate_scenes.dir/DependInfo.cmake"
  "/work/main/gn/src/pictures/CMakeFiles/aggregate_pictures.dir/DependInfo.cmake"
  "/work/main/gn/src/ensemble/CMakeFiles/aggregate_ensemble_core.dir/DependInfo.cmake"
  "/work/main/gn/src/ensemble/CMakeFiles/aggregate_ensemble_files.dir/DependInfo.cmake"
  "/work/main/gn/CMakeFiles/aggregate_library.dir/DependInfo.cmake"
  "/work/main/gn/src/analysis/CMakeFiles/aggregate_analysis.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
