# The server's HTTP connections end to end: the real HttpServer and
# HttpConnection over a socket pair, fed in random splits.
voxbee_add_fuzz(server_connection
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerConnectionFuzz.cpp
  SOURCES
    ${VOXBEE_FUZZ_HTTP_SERVER_SOURCES})
