# Empty compiler generated dependencies file for aggregate_console.
# This may be replaced when dependencies are built.
