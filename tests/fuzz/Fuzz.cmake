# Fuzz targets: a file defining LLVMFuzzerTestOneInput plus the sources it
# exercises, declared by a file tests/fuzz/<name>.cmake calling
#   voxbee_add_fuzz(<name> TARGET <file.cpp> SOURCES <src files...> [LIBS ...])
# Paths are given from ${VOXBEE_ROOT}. Seeds are in corpus/<name>/, keywords
# of the format in dict/<name>.dict, inputs that once failed in crashes/<name>/.
#
# Two builds use the same declarations:
#  - the normal build (g++) links each target with tests/support/FuzzDriver.cpp,
#    which replays every seed and every saved crash under ASan and UBSan
#    (CTest "fuzz.replay.<name>");
#  - the fuzz build (tests/fuzz/CMakeLists.txt, clang, VOXBEE_FUZZ=ON) links
#    libFuzzer and runs a short coverage-guided campaign per target (CTest
#    "fuzz.<name>"); `make fuzz` runs long ones.
# The sources of all targets go into one library, so each is compiled once.
get_filename_component(VOXBEE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(VOXBEE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
option(VOXBEE_FUZZ "Build the fuzz targets with libFuzzer (clang only)" OFF)
set(VOXBEE_FUZZ_SECONDS 4 CACHE STRING "Seconds each campaign runs in the tests")

if(VOXBEE_FUZZ)
  set(voxbee_fuzz_code_flags -fsanitize=fuzzer-no-link,address,undefined)
  set(voxbee_fuzz_link_flags -fsanitize=fuzzer,address,undefined)
else()
  set(voxbee_fuzz_code_flags -fsanitize=address,undefined)
  set(voxbee_fuzz_link_flags -fsanitize=address,undefined)
endif()

function(voxbee_add_fuzz name)
  cmake_parse_arguments(ARG "" "TARGET" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  set_property(GLOBAL APPEND PROPERTY VOXBEE_FUZZ_SOURCES ${ARG_SOURCES})
  if(VOXBEE_FUZZ)
    add_executable(${target} ${ARG_TARGET})
  else()
    add_executable(${target} ${VOXBEE_ROOT}/tests/support/FuzzDriver.cpp ${ARG_TARGET})
  endif()
  target_compile_options(${target} PRIVATE ${voxbee_fuzz_code_flags} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE ${voxbee_fuzz_link_flags})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target} PRIVATE voxbee_fuzz_code ${ARG_LIBS})

  set(corpus ${VOXBEE_FUZZ_DIR}/corpus/${name})
  set(crashes ${VOXBEE_FUZZ_DIR}/crashes/${name})
  set(env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(VOXBEE_FUZZ)
    set(dict ${VOXBEE_FUZZ_DIR}/dict/${name}.dict)
    if(EXISTS ${dict})
      set(dict_arg -dict=${dict})
    else()
      set(dict_arg)
    endif()
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/artifacts/${name})
    add_test(NAME fuzz.${name}
      COMMAND ${VOXBEE_ROOT}/tests/support/with-temp-home ${VOXBEE_FUZZ_DIR}/run-campaign
              $<TARGET_FILE:${target}> ${corpus} ${crashes}
              -max_total_time=${VOXBEE_FUZZ_SECONDS} -artifact_prefix=${CMAKE_BINARY_DIR}/artifacts/${name}/ ${dict_arg})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120 ENVIRONMENT "${env}")
  else()
    add_test(NAME fuzz.replay.${name}
      COMMAND ${VOXBEE_ROOT}/tests/support/with-temp-home $<TARGET_FILE:${target}> ${corpus} ${crashes})
    set_tests_properties(fuzz.replay.${name} PROPERTIES LABELS fuzz TIMEOUT 120 ENVIRONMENT "${env}")
  endif()
endfunction()

# Source sets several targets share.
set(VOXBEE_FUZZ_HTTP_SERVER_SOURCES
  ${VOXBEE_ROOT}/server/src/http/HttpServer.cpp
  ${VOXBEE_ROOT}/server/src/http/HttpConnection.cpp
  ${VOXBEE_ROOT}/server/src/http/HttpResponder.cpp
  ${VOXBEE_ROOT}/server/src/http/HttpResponse.cpp
  ${VOXBEE_ROOT}/server/src/http/HttpParser.cpp
  ${VOXBEE_ROOT}/server/src/http/ChunkedDecoder.cpp
  ${VOXBEE_ROOT}/server/src/service/ServerLog.cpp)
set(VOXBEE_FUZZ_RECOGNITION_PROTOCOL_SOURCES
  ${VOXBEE_ROOT}/src/speech/recognition/ASRProtocol.cpp
  ${VOXBEE_ROOT}/src/speech/recognition/ASRResponse.cpp
  ${VOXBEE_ROOT}/src/speech/recognition/ASRError.cpp
  ${VOXBEE_ROOT}/src/speech/recognition/RecognitionFailure.cpp
  ${VOXBEE_ROOT}/src/speech/recognition/VolcengineRecognizerError.cpp
  ${VOXBEE_ROOT}/src/speech/recognition/Gzip.cpp)

file(GLOB fuzz_defs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cmake)
foreach(def IN LISTS fuzz_defs)
  if(NOT def STREQUAL CMAKE_CURRENT_LIST_FILE)
    include(${def})
  endif()
endforeach()

get_property(voxbee_fuzz_sources GLOBAL PROPERTY VOXBEE_FUZZ_SOURCES)
list(REMOVE_DUPLICATES voxbee_fuzz_sources)
add_library(voxbee_fuzz_code STATIC ${voxbee_fuzz_sources})
target_include_directories(voxbee_fuzz_code PUBLIC ${VOXBEE_ROOT}/src ${VOXBEE_ROOT}/server/src ${VOXBEE_ROOT}/tests)
target_compile_definitions(voxbee_fuzz_code PUBLIC VOXBEE_VERSION="fuzz" VOXBEE_SOURCE_DIR="${VOXBEE_ROOT}")
target_compile_options(voxbee_fuzz_code PRIVATE ${voxbee_fuzz_code_flags} -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_link_libraries(voxbee_fuzz_code PUBLIC Qt6::Core Qt6::Network Qt6::WebSockets Qt6::Sql ZLIB::ZLIB
  PkgConfig::LIBARCHIVE)
