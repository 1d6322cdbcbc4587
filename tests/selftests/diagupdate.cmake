voxbee_add_self_test(diagnostics --diagnostics-self-test)
voxbee_add_self_test(software-update --software-update-self-test)
