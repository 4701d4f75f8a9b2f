# The frame parser and every message reader on arbitrary bytes.
file(GLOB_RECURSE velmora_protocol_sources CONFIGURE_DEPENDS ${ROOT}/VelmoraProtocol/*.cpp)
add_executable(fuzz_protocol fuzz_protocol.cpp ${velmora_protocol_sources})
target_include_directories(fuzz_protocol PRIVATE ${ROOT})
