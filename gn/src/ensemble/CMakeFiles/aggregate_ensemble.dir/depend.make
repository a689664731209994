# Empty dependencies file for aggregate_ensemble.
# This may be replaced when dependencies are built.
