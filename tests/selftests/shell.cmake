voxbee_add_self_test(editing-command --editing-command-self-test)
