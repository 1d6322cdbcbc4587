# The reply reader of the transcription endpoint (and the request it answers).
voxbee_add_fuzz(transcription_reply
  TARGET ${VOXBEE_ROOT}/tests/fuzz/TranscriptionReplyFuzz.cpp
  SOURCES ${VOXBEE_ROOT}/server/src/voice/TranscriptionUpload.cpp)
