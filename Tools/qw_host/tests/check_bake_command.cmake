# Bakes the grid sample, copied into OUT beside a bake configuration of its
# own whose pre-bake command line the host does not run (it never allows bake
# commands): the bake fails, exit 1, nothing is written, and the command that
# did not run is said once, on the standard error in the host's form, with
# the failed step; nothing of it goes to the standard output.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(COPY "${SAMPLES}/grid16.qwfx" "${SAMPLES}/billboard.qwma" DESTINATION "${OUT}")
file(WRITE "${OUT}/grid16.qwcf"
     "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n\tCommandLine_PreBake_Linux = \"touch $(TargetPath).pre\";\n"
     "\tBuildVersions = {\n\t\t\"Default: editor, desktop, windows, macos, linux\",\n\t};\n}\n")
execute_process(COMMAND ${PROGRAM} --bake ${OUT}/grid16.qwfx --out ${OUT}/grid16.qwb
                RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 60)
if(NOT code EQUAL 1)
  message(FATAL_ERROR "exit code ${code}, expected 1:\n${stderr}")
endif()
set(said "qw_host: error: [^\n]* PreBake commandline failed: bake commands are disabled: not running \"touch [^\"\n]*grid16\\.qwb\\.pre\"\n")
if(NOT stderr MATCHES "${said}")
  message(FATAL_ERROR "the standard error does not say the command that did not run:\n${stderr}")
endif()
string(REGEX MATCHALL "bake commands are disabled" times "${stderr}")
list(LENGTH times count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the standard error says it ${count} times:\n${stderr}")
endif()
if(stdout MATCHES "bake commands are disabled")
  message(FATAL_ERROR "the standard output says it:\n${stdout}")
endif()
file(GLOB written "${OUT}/grid16.qwb*")
if(written)
  message(FATAL_ERROR "written: ${written}")
endif()
