# The server's HTTP connections end to end: the real HttpServer and
# HttpConnection over a socket pair, fed in random splits.
voxbee_add_fuzz(server_connection
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerConnectionFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/server/src/http/HttpServer.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpConnection.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpResponder.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpResponse.cpp
    ${VOXBEE_ROOT}/server/src/http/HttpParser.cpp
    ${VOXBEE_ROOT}/server/src/http/ChunkedDecoder.cpp
    ${VOXBEE_ROOT}/server/src/service/ServerLog.cpp)
