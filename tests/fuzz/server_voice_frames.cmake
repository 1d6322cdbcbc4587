# Conversations of arbitrary frames with voxbee-server's voice sessions (speech and the test recogniser).
voxbee_add_fuzz(server_voice_frames
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerVoiceFramesFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/server/src/voice/SynthesisSession.cpp
    ${VOXBEE_ROOT}/server/src/voice/TestTranscriptSession.cpp
    ${VOXBEE_ROOT}/src/speech/output/VolcengineBidirectionalTTSProtocol.cpp
    ${VOXBEE_FUZZ_RECOGNITION_PROTOCOL_SOURCES})
