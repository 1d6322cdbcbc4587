# Request heads, chunked bodies and JSON bodies of voxbee-server, as any client could send them.
voxbee_add_fuzz(server_request
  TARGET ${CMAKE_SOURCE_DIR}/tests/fuzz/ServerRequestFuzz.cpp
  SOURCES
    ${CMAKE_SOURCE_DIR}/server/src/http/HttpParser.cpp
    ${CMAKE_SOURCE_DIR}/server/src/http/ChunkedDecoder.cpp
    ${CMAKE_SOURCE_DIR}/server/src/service/RequestDecoding.cpp
  LIBS Qt6::Network
  RUNS 200000)
target_include_directories(fuzz_server_request PRIVATE ${CMAKE_SOURCE_DIR}/server/src)
