# Builds layer_denied_<N> and layer_granted_<N> for N in 1..COUNT: the same source built
# with the links of a subsystem, and with those plus the target that owns the header.
# The first must fail because the header is not found, the second must compile.
foreach(n RANGE 1 ${COUNT})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_denied_${n}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "layer_denied_${n} built: a header was reachable without its link")
  endif()
  if(NOT out MATCHES "No such file or directory|file not found")  # GCC's words, clang's
    message(FATAL_ERROR "layer_denied_${n} failed for another reason:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layer_granted_${n}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "layer_granted_${n} did not build:\n${out}")
  endif()
endforeach()
