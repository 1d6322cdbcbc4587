# The streamed-answer decoder: bytes cut into lines, lines into events, and
# error bodies into envelopes.
voxbee_add_fuzz(chat_stream_event
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ChatStreamEventFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/src/backend/ChatStreamEvent.cpp
    ${VOXBEE_ROOT}/src/backend/BackendJson.cpp
    ${VOXBEE_ROOT}/src/backend/BackendErrorEnvelope.cpp
    ${VOXBEE_ROOT}/src/platform/HttpLineSplitter.cpp)
