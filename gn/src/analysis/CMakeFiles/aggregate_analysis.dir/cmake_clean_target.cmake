file(REMOVE_RECURSE
  "libaggregate_analysis.a"
)
