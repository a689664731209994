set(CMAKE_C_COMPILER "/usr/bin/cc")

