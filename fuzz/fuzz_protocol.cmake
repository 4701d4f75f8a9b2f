# The frame parser and every message reader on arbitrary bytes.
file(GLOB_RECURSE velmora_protocol_sources CONFIGURE_DEPENDS ${ROOT}/VelmoraProtocol/*.cpp)
velmora_add_fuzz_target(fuzz_protocol SOURCES ${velmora_protocol_sources})
