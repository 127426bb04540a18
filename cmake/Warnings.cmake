# Warnings are set per target, never globally.
function(kavelo_warnings target)
  target_compile_options(${target} PRIVATE ${ORVANE_WARNINGS})
endfunction()
