file(REMOVE_RECURSE
  "CMakeFiles/aggregate_pictures.dir/canvas.cpp.o"
  "CMakeFiles/aggregate_pictures.dir/canvas.cpp.o.d"
  "CMakeFiles/aggregate_pictures.dir/drawing.cpp.o"
  "CMakeFiles/aggregate_pictures.dir/drawing.cpp.o.d"
  "CMakeFiles/aggregate_pictures.dir/plot.cpp.o"
  "CMakeFiles/aggregate_pictures.dir/plot.cpp.o.d"
  "CMakeFiles/aggregate_pictures.dir/render.cpp.o"
  "CMakeFiles/aggregate_pictures.dir/render.cpp.o.d"
  "libaggregate_pictures.a"
  "libaggregate_pictures.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/aggregate_pictures.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
