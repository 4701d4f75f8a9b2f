# What the HTTP client writes to the log of a request or reply body, URL and header.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(nlohmann_json REQUIRED)
velmora_add_fuzz_target(fuzz_http_redact
    SOURCES ${ROOT}/KovCore/http/KovHttpLogRedact.cpp ${ROOT}/KovCore/util/KovInputLimits.cpp
    DEFINES KOVCORE_LIBRARY
    LIBS Qt6::Core nlohmann_json::nlohmann_json)
