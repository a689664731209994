file(REMOVE_RECURSE
  "libaggregate_console.a"
)
