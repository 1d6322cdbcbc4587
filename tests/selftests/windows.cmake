voxbee_add_self_test(help --help-self-test)
voxbee_add_self_test(window-pin --window-pin-self-test)
