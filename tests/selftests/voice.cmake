voxbee_add_self_test(voice --voice-self-test)
