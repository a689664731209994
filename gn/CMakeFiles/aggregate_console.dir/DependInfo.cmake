
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/poly/src/driver/input_reader.cpp" "CMakeFiles/aggregate_console.dir/src/driver/input_reader.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/driver/input_reader.cpp.o.d"
  "/work/wt/poly/src/driver/run_checks.cpp" "CMakeFiles/aggregate_console.dir/src/driver/run_checks.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/driver/run_checks.cpp.o.d"
  "/work/wt/poly/src/driver/run_driver.cpp" "CMakeFiles/aggregate_console.dir/src/driver/run_driver.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/driver/run_driver.cpp.o.d"
  "/work/wt/poly/src/driver/thread_setting.cpp" "CMakeFiles/aggregate_console.dir/src/driver/thread_setting.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/driver/thread_setting.cpp.o.d"
  "/work/wt/poly/src/io/console.cpp" "CMakeFiles/aggregate_console.dir/src/io/console.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/io/console.cpp.o.d"
  "/work/wt/poly/src/io/console_events.cpp" "CMakeFiles/aggregate_console.dir/src/io/console_events.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/io/console_events.cpp.o.d"
  "/work/wt/poly/src/io/run_errors.cpp" "CMakeFiles/aggregate_console.dir/src/io/run_errors.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/io/run_errors.cpp.o.d"
  "/work/wt/poly/src/io/text_files.cpp" "CMakeFiles/aggregate_console.dir/src/io/text_files.cpp.o" "gcc" "CMakeFiles/aggregate_console.dir/src/io/text_files.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/gn/CMakeFiles/aggregate_library.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
