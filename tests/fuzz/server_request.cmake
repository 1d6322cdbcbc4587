# Request heads, chunked bodies and JSON bodies of voxbee-server, as any client could send them.
voxbee_add_fuzz(server_request
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerRequestFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/server/src/http/HttpParser.cpp
    ${VOXBEE_ROOT}/server/src/http/ChunkedDecoder.cpp
    ${VOXBEE_ROOT}/server/src/service/RequestDecoding.cpp)
