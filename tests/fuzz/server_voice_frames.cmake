# Conversations of arbitrary frames with voxbee-server's voice sessions (speech and the test recogniser).
voxbee_add_fuzz(server_voice_frames
  TARGET ${CMAKE_SOURCE_DIR}/tests/fuzz/ServerVoiceFramesFuzz.cpp
  SOURCES
    ${CMAKE_SOURCE_DIR}/server/src/voice/SynthesisSession.cpp
    ${CMAKE_SOURCE_DIR}/server/src/voice/TestTranscriptSession.cpp
    ${CMAKE_SOURCE_DIR}/src/speech/output/VolcengineBidirectionalTTSProtocol.cpp
    ${CMAKE_SOURCE_DIR}/src/speech/recognition/ASRProtocol.cpp
    ${CMAKE_SOURCE_DIR}/src/speech/recognition/ASRResponse.cpp
    ${CMAKE_SOURCE_DIR}/src/speech/recognition/ASRError.cpp
    ${CMAKE_SOURCE_DIR}/src/speech/recognition/RecognitionFailure.cpp
    ${CMAKE_SOURCE_DIR}/src/speech/recognition/VolcengineRecognizerError.cpp
    ${CMAKE_SOURCE_DIR}/src/speech/recognition/Gzip.cpp
  RUNS 100000)
target_include_directories(fuzz_server_voice_frames PRIVATE ${CMAKE_SOURCE_DIR}/server/src)
