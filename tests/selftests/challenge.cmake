voxbee_add_self_test(challenge --challenge-self-test)
