file(REMOVE_RECURSE
  "libaggregate.a"
)
