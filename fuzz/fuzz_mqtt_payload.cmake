# The parser of what the broker delivers on the remote vehicles' topics: size cap, nesting check,
# strict JSON and the range checks.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(nlohmann_json REQUIRED)
add_executable(fuzz_mqtt_payload fuzz_mqtt_payload.cpp
    ${ROOT}/VelmoraCore/cloud/RemoteVehicleMessage.cpp
    ${ROOT}/KovCore/util/KovInputLimits.cpp)
target_include_directories(fuzz_mqtt_payload PRIVATE ${ROOT})
target_compile_definitions(fuzz_mqtt_payload PRIVATE VELMORACORE_LIBRARY KOVCORE_LIBRARY)
target_link_libraries(fuzz_mqtt_payload PRIVATE Qt6::Core nlohmann_json::nlohmann_json)
