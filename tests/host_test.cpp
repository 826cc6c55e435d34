// host tests
