# What the HTTP client writes to the log of a request or reply body, URL and header.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(nlohmann_json REQUIRED)
add_executable(fuzz_http_redact fuzz_http_redact.cpp
    ${ROOT}/KovCore/http/KovHttpLogRedact.cpp
    ${ROOT}/KovCore/util/KovInputLimits.cpp)
target_include_directories(fuzz_http_redact PRIVATE ${ROOT})
target_compile_definitions(fuzz_http_redact PRIVATE KOVCORE_LIBRARY)
target_link_libraries(fuzz_http_redact PRIVATE Qt6::Core nlohmann_json::nlohmann_json)
