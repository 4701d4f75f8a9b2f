/*
 * Picks the provider object for a map type and logs the choice. A type without a class of its own
 * gets a Baidu provider, so the result is not null, but its providerType() can differ from the
 * type asked for.
 */
#include "VelmoraMaps/provider/IMapProvider.h"

#include "VelmoraMaps/provider/AmapMapProvider.h"
#include "VelmoraMaps/provider/BaiduMapProvider.h"

#include <spdlog/spdlog.h>

IMapProvider::~IMapProvider() = default;

std::shared_ptr<IMapProvider> createMapProvider(MapProviderType type)
{
    switch (type) {
    case MapProviderType::Baidu:
        spdlog::info("Creating Baidu map provider");
        return std::make_shared<BaiduMapProvider>();
    case MapProviderType::Amap: spdlog::info("Creating Amap map provider"); return std::make_shared<AmapMapProvider>();
    case MapProviderType::OpenStreetMap:
        spdlog::warn("OpenStreetMap provider not implemented yet, using Baidu as fallback");
        return std::make_shared<BaiduMapProvider>();
    }
    // Reached only by a value that matches no case, such as an integer cast to the enum.
    spdlog::error("Unknown map provider type: {}, using Baidu as fallback", static_cast<int>(type));
    return std::make_shared<BaiduMapProvider>();
}
