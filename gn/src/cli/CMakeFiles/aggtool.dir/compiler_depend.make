# Empty compiler generated dependencies file for aggtool.
# This may be replaced when dependencies are built.
