# The diagnostics files read at every start: queue, uncaught record, marker.
voxbee_add_fuzz(diagnostics_queue
  TARGET ${VOXBEE_ROOT}/tests/fuzz/DiagnosticsQueueFuzz.cpp
  SOURCES
    ${VOXBEE_ROOT}/src/diagnostics/ClientDiagnostics.cpp
    ${VOXBEE_ROOT}/src/diagnostics/ClientDiagnosticEvent.cpp
    ${VOXBEE_ROOT}/src/diagnostics/ClientDiagnosticsUploadResponse.cpp
    ${VOXBEE_ROOT}/src/backend/BackendConfig.cpp
    ${VOXBEE_ROOT}/src/platform/BundleInfo.cpp
    ${VOXBEE_ROOT}/src/platform/Settings.cpp
    ${VOXBEE_ROOT}/src/platform/HttpTransport.cpp)
