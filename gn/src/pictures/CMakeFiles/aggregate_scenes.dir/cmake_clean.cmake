file(REMOVE_RECURSE
  "CMakeFiles/aggregate_scenes.dir/colours.cpp.o"
  "CMakeFiles/aggregate_scenes.dir/colours.cpp.o.d"
  "CMakeFiles/aggregate_scenes.dir/embedded_files.cpp.o"
  "CMakeFiles/aggregate_scenes.dir/embedded_files.cpp.o.d"
  "CMakeFiles/aggregate_scenes.dir/export_formats.cpp.o"
  "CMakeFiles/aggregate_scenes.dir/export_formats.cpp.o.d"
  "CMakeFiles/aggregate_scenes.dir/occlusion.cpp.o"
  "CMakeFiles/aggregate_scenes.dir/occlusion.cpp.o.d"
  "CMakeFiles/aggregate_scenes.dir/viewer.cpp.o"
  "CMakeFiles/aggregate_scenes.dir/viewer.cpp.o.d"
  "CMakeFiles/aggregate_scenes.dir/views.cpp.o"
  "CMakeFiles/aggregate_scenes.dir/views.cpp.o.d"
  "embedded_files.cpp"
  "libaggregate_scenes.a"
  "libaggregate_scenes.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_scenes.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
