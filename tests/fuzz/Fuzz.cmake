# Bounded fuzzing campaigns that run with the other tests. A target is a file
# defining LLVMFuzzerTestOneInput plus the sources it exercises; both are built
# with AddressSanitizer and UBSan around our own mutation driver, so the
# campaign is reproducible (fixed seed, fixed number of runs). Seeds are the
# files in tests/fuzz/corpus/<name>/ when that folder exists.
#
# Add one with a file tests/fuzz/<name>.cmake calling
#   voxbee_add_fuzz(<name> TARGET <file.cpp> SOURCES <src files...> [RUNS n])
function(voxbee_add_fuzz name)
  cmake_parse_arguments(ARG "" "TARGET;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  set(target fuzz_${name})
  add_executable(${target} ${CMAKE_SOURCE_DIR}/tests/support/FuzzDriver.cpp ${ARG_TARGET} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${target} PRIVATE Qt6::Core ZLIB::ZLIB ${ARG_LIBS})
  add_test(NAME fuzz.${name}
    COMMAND ${target} -runs=${ARG_RUNS} -seed=1 ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

file(GLOB fuzz_defs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cmake)
foreach(def IN LISTS fuzz_defs)
  if(NOT def STREQUAL CMAKE_CURRENT_LIST_FILE)
    include(${def})
  endif()
endforeach()
