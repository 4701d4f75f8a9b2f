# Names of the fuzz targets; fuzz/CMakeLists.txt builds them, tests/CMakeLists.txt runs them.
set(VELMORA_FUZZ_TARGETS fuzz_protocol fuzz_cli_ipc fuzz_http_redact fuzz_backend_reply fuzz_frame_cutter
    fuzz_state_files fuzz_mqtt_payload)
