# Saves a small synthetic landscape with the render benchmark, then loads and saves it again: the
# file as written goes through, while copies whose first height or camera eye is not a finite
# number are refused (exit status not 0) and nothing is written. Called by CTest with RENDER (the
# program) and DIR (a folder to work in).
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(good "${DIR}/good.qx2")
execute_process(COMMAND "${RENDER}" --synthetic 9 --depth 1 --save "${good}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${good}")
  message(FATAL_ERROR "render --save failed (${result}):\n${output}\n${errors}")
endif()
execute_process(COMMAND "${RENDER}" "${good}" --save "${DIR}/again.qx2"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS "${DIR}/again.qx2")
  message(FATAL_ERROR "loading and saving the saved file failed (${result}):\n${output}\n${errors}")
endif()

# The header is 262 bytes; the grid block's columns and rows follow its 3-byte prefix, its cells
# (10 bytes each, height first) its 99 bytes; the camera block comes next, its eye after the prefix.
# A little-endian i32 of the file as a number.
function(read_i32 file offset out)
  file(READ "${file}" hex OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "0x\\4\\3\\2\\1" value "${hex}")
  math(EXPR value "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
read_i32("${good}" 265 columns)
read_i32("${good}" 269 rows)
math(EXPR cells "${columns} * ${rows}")
math(EXPR height_at "262 + 99")
math(EXPR eye_at "262 + 99 + 10 * ${cells} + 3")
# name, offset, bytes (octal escapes for printf)
set(cases
  "height-nan|${height_at}|\\000\\000\\000\\000\\000\\000\\370\\177"
  "height-infinite|${height_at}|\\000\\000\\000\\000\\000\\000\\360\\377"
  "eye-infinite|${eye_at}|\\000\\000\\200\\177"
  "eye-nan|${eye_at}|\\000\\000\\300\\377")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 offset)
  list(GET parts 2 bytes)
  set(bad "${DIR}/${name}.qx2")
  set(out "${DIR}/${name}-out.qx2")
  file(COPY_FILE "${good}" "${bad}")
  execute_process(COMMAND sh -c "printf '${bytes}' | dd of='${bad}' bs=1 seek=${offset} conv=notrunc status=none"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot damage ${bad}")
  endif()
  execute_process(COMMAND "${RENDER}" "${bad}" --save "${out}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(result EQUAL 0 OR EXISTS "${out}")
    message(FATAL_ERROR "${name}: the file was taken (${result}):\n${output}\n${errors}")
  endif()
  if(NOT errors MATCHES "E0047")
    message(FATAL_ERROR "${name}: not refused as damaged:\n${output}\n${errors}")
  endif()
endforeach()
