# Conversations of arbitrary frames with voxbee-server's voice sessions (speech and the test recogniser).
voxbee_add_fuzz(server_voice_frames
  TARGET ${VOXBEE_ROOT}/tests/fuzz/ServerVoiceFramesFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/server/src/voice/SynthesisSession.cpp
    ${VOXBEE_ROOT}/server/src/voice/TestTranscriptSession.cpp
    ${VOXBEE_ROOT}/src/speech/output/VolcengineBidirectionalTTSProtocol.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/ASRProtocol.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/ASRResponse.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/ASRError.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/RecognitionFailure.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/VolcengineRecognizerError.cpp
    ${VOXBEE_ROOT}/src/speech/recognition/Gzip.cpp)
