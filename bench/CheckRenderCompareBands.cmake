# Compares a small wood drawn in one context and in bands with --compare-bands: each way runs in a
# process of its own, and the last line gives the two ratios.
# Called by CTest with RENDER (the program).
execute_process(COMMAND "${RENDER}" --synthetic 20 --depth 2 --size 160x120 --plants --bands 3 --repeat 1
                        --compare-bands 1
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "render --compare-bands failed (${result}):\n${output}\n${errors}")
endif()
foreach(way "one context" "bands")
  if(NOT output MATCHES "${way}, process 1: renders [0-9.]+ s, peak memory [0-9]+ MiB")
    message(FATAL_ERROR "no process of ${way}:\n${output}")
  endif()
endforeach()
string(STRIP "${output}" output)
if(NOT output MATCHES "\nbands / one context: time [0-9]+\\.[0-9][0-9], peak memory [0-9]+\\.[0-9][0-9]$")
  message(FATAL_ERROR "the last line is not the two ratios:\n${output}")
endif()
