# Empty compiler generated dependencies file for aggregate.
# This may be replaced when dependencies are built.
