# The CLI server's framing, request parsing, envelope and field checks and reply writing.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(nlohmann_json REQUIRED)
add_executable(fuzz_cli_ipc fuzz_cli_ipc.cpp
    ${ROOT}/VelmoraCore/cli/VelmoraCliProtocol.cpp
    ${ROOT}/VelmoraCore/cli/VelmoraCliFieldReaders.cpp)
target_include_directories(fuzz_cli_ipc PRIVATE ${ROOT})
target_compile_definitions(fuzz_cli_ipc PRIVATE VELMORACORE_LIBRARY)
target_link_libraries(fuzz_cli_ipc PRIVATE Qt6::Core nlohmann_json::nlohmann_json)
