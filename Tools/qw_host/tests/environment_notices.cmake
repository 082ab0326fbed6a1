# The kernel warns when the process may use fewer hardware threads than the
# machine has (taskset, a container's CPU set): a fact of the machine the
# tests run on, not of what they play. Checks for warnings drop that line
# from the output first, as the log writes it and as the host says it on
# its standard error.
function(qw_host_drop_environment_notices var)
  string(REGEX REPLACE "(\\[WARN\\]\\[Kernel\\|CapsCpu\\]> |qw_host: warning: )The process is running with reduced affinity[^\n]*\n?" "" text "${${var}}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
