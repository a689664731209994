file(REMOVE_RECURSE
  "CMakeFiles/aggregate_console.dir/src/driver/input_reader.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/driver/input_reader.cpp.o.d"
  "CMakeFiles/aggregate_console.dir/src/driver/run_checks.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/driver/run_checks.cpp.o.d"
  "CMakeFiles/aggregate_console.dir/src/driver/run_driver.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/driver/run_driver.cpp.o.d"
  "CMakeFiles/aggregate_console.dir/src/driver/thread_setting.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/driver/thread_setting.cpp.o.d"
  "CMakeFiles/aggregate_console.dir/src/io/console.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/io/console.cpp.o.d"
  "CMakeFiles/aggregate_console.dir/src/io/console_events.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/io/console_events.cpp.o.d"
  "CMakeFiles/aggregate_console.dir/src/io/run_errors.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/io/run_errors.cpp.o.d"
  "CMakeFiles/aggregate_console.dir/src/io/text_files.cpp.o"
  "CMakeFiles/aggregate_console.dir/src/io/text_files.cpp.o.d"
  "libaggregate_console.a"
  "libaggregate_console.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_console.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
