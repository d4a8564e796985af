# A machine with the compiler, CMake and Ninja alone: the main job's preset
# (nandprog) configures with GoogleTest, Google Benchmark and nlohmann_json
# out of reach and builds nandprog, which then runs.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P fresh_machine.cmake
#
# WORK_DIR is removed before and after. It sits beside the usual build folder,
# so that a compiler cache (ccache's base_dir) finds the same relative paths.
foreach(var SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")

# Every way CMake could still find the libraries the tests and benchmarks use:
# their package files and headers hidden, and any find of them refused.
set(hidden "")
foreach(dir
    /usr/lib/x86_64-linux-gnu/cmake/GTest /usr/lib/cmake/GTest /usr/include/gtest /usr/include/gmock
    /usr/lib/x86_64-linux-gnu/cmake/benchmark /usr/lib/cmake/benchmark /usr/include/benchmark
    /usr/share/cmake/nlohmann_json /usr/lib/x86_64-linux-gnu/cmake/nlohmann_json /usr/include/nlohmann)
  list(APPEND hidden "${dir}")
endforeach()
string(REPLACE ";" "\\;" hidden "${hidden}")

execute_process(
  COMMAND ${CMAKE_COMMAND} --preset nandprog -B "${WORK_DIR}"
          "-DCMAKE_IGNORE_PATH=${hidden}"
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON
  WORKING_DIRECTORY "${SOURCE_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure preset nandprog without the test libraries failed (${rc})")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}" --target nandprog -j 4 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building nandprog without the test libraries failed (${rc})")
endif()

execute_process(COMMAND "${WORK_DIR}/nandprog" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^nandprog ")
  message(FATAL_ERROR "the nandprog built without the test libraries does not run: ${rc} ${out}")
endif()
message(STATUS "nandprog built and ran: ${out}")
file(REMOVE_RECURSE "${WORK_DIR}")
