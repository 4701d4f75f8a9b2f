# The CLI server's framing, request parsing, envelope and field checks and reply writing.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(nlohmann_json REQUIRED)
velmora_add_fuzz_target(fuzz_cli_ipc
    SOURCES ${ROOT}/VelmoraCore/cli/VelmoraCliProtocol.cpp ${ROOT}/VelmoraCore/cli/VelmoraCliFieldReaders.cpp
            ${ROOT}/KovCore/util/KovInputLimits.cpp
    DEFINES VELMORACORE_LIBRARY KOVCORE_LIBRARY
    LIBS Qt6::Core nlohmann_json::nlohmann_json)
