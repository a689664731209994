# Empty compiler generated dependencies file for aggregate_scenes.
# This may be replaced when dependencies are built.
