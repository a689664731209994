# Empty dependencies file for aggregate_analysis.
# This may be replaced when dependencies are built.
