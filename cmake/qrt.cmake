# Adds every immediate subfolder of the current folder that has a CMakeLists.txt.
function(qrt_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qrt_add_gtest(NAME SOURCES a.cpp ... LIBS x y [LABELS l1 l2] [TIMEOUT s] [ENVIRONMENT K=V ...])
# One GoogleTest binary registered as one CTest test; every test has a time-out.
function(qrt_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# Makes the backends `target` installs (its simulated machine) the ones that
# libraries loaded into it use too (see platform/backend_slot.h).
function(qrt_publish_backends target)
  target_link_options(${target} PRIVATE
    -Wl,--export-dynamic-symbol=qrt_clock_installed
    -Wl,--export-dynamic-symbol=qrt_clock_thread_exchange
    -Wl,--export-dynamic-symbol=qrt_scsi_installed_backend
    -Wl,--export-dynamic-symbol=qrt_devices_installed_backend
    -Wl,--export-dynamic-symbol=qrt_progress_installed_backend)
endfunction()
