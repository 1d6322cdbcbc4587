voxbee_add_self_test(challenge --challenge-self-test)
# The self-test opens no window: it must pass without any display.
set_tests_properties(selftest.challenge PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
