file(REMOVE_RECURSE
  "libaggregate_units.a"
)
