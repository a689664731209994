# Empty compiler generated dependencies file for aggregate_ensemble_core.
# This may be replaced when dependencies are built.
