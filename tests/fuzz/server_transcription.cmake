# Recognition connections answered by a transcription service: the client's
# messages and the service's reply.
voxbee_add_fuzz(server_transcription
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerTranscriptionFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/server/src/voice/TranscriptionSession.cpp
    ${VOXBEE_ROOT}/server/src/voice/TranscriptionUpload.cpp
    ${VOXBEE_ROOT}/server/src/voice/TranscriptionError.cpp
    ${VOXBEE_ROOT}/server/src/voice/UnavailableRecognitionEndpoint.cpp
    ${VOXBEE_ROOT}/server/src/voice/VoiceSocket.cpp
    ${VOXBEE_ROOT}/server/src/synthesis/WavFile.cpp
    ${VOXBEE_ROOT}/server/src/service/ServerLog.cpp
    ${VOXBEE_FUZZ_RECOGNITION_PROTOCOL_SOURCES})
