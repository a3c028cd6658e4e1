# Writes a forest of the benchmark's oak on a small synthetic landscape and measures it with
# --project-plants: the plants drawn and their triangles are counted, and the last two lines are
# the plants over their one-context floor and the forest's first render over its later ones.
# Called by CTest with RENDER (the program) and DIR (a folder to write the forest into).
file(REMOVE_RECURSE "${DIR}")
execute_process(COMMAND "${RENDER}" --synthetic 20 --depth 2 --oak-forest "${DIR}" --save "${DIR}/forest.qx2"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${DIR}/forest.qx2" OR NOT EXISTS "${DIR}/oak_near.ls")
  message(FATAL_ERROR "render --oak-forest --save failed (${result}):\n${output}\n${errors}")
endif()
execute_process(COMMAND "${RENDER}" "${DIR}/forest.qx2" --size 160x120 --project-plants --repeat 1
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "render --project-plants failed (${result}):\n${output}\n${errors}")
endif()
if(NOT output MATCHES "plants drawn: ([0-9]+), ([0-9]+) triangles")
  message(FATAL_ERROR "no plant count:\n${output}")
endif()
if(CMAKE_MATCH_1 LESS 10 OR CMAKE_MATCH_2 LESS 1000)
  message(FATAL_ERROR "too few plants or triangles:\n${output}")
endif()
if(NOT output MATCHES "first render with plants: [0-9.]+ s, [0-9.]+ cores busy")
  message(FATAL_ERROR "no first render:\n${output}")
endif()
string(STRIP "${output}" output)
if(NOT output MATCHES "\nplants over their one-context floor = [0-9]+\\.[0-9][0-9]\nforest first / later = [0-9]+\\.[0-9][0-9]$")
  message(FATAL_ERROR "the last lines are not the two ratios:\n${output}")
endif()
