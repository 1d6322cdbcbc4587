# The streamed-answer decoder: bytes cut into lines, lines into events, and
# error bodies into envelopes.
voxbee_add_fuzz(chat_stream_event
  TARGET ${CMAKE_SOURCE_DIR}/tests/fuzz/ChatStreamEventFuzz.cpp
  SOURCES
    ${CMAKE_SOURCE_DIR}/src/backend/ChatStreamEvent.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/BackendJson.cpp
    ${CMAKE_SOURCE_DIR}/src/backend/BackendErrorEnvelope.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/HttpLineSplitter.cpp
  RUNS 30000)
