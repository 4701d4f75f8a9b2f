# Names of the fuzz targets; fuzz/CMakeLists.txt builds them, tests/CMakeLists.txt runs them.
set(VELMORA_FUZZ_TARGETS fuzz_protocol fuzz_cli_ipc fuzz_mqtt_payload)
