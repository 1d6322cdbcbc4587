// The backend tests' loopback HTTP server, built into this test program too.
#include "integration/backend/LoopbackHttpServer.cpp"
