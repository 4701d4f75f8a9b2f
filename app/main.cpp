/*
 * Sets up locale, resources and logging before the application object exists, and shuts the logger
 * down after the inner block has destroyed that object.
 */
#include "app/OskAppResources.h"
#include "app/OskAppStartup.h"

#include "VelmoraCore/app/OskApplication.h"
#include "VelmoraCore/app/OskStartSequence.h"

#include <spdlog/spdlog.h>

int main(int argc, char *argv[])
{
    useStationLocale();
    oskInitAppResources();
    initAppEnvAndLogger();
    int result = 0;
    {
        OskApplication app(argc, argv);
        spdlog::info("<main> run mode: GUI");
        result = runGuiApplication(&app);
    }
    OskStartSequence::shutdownLogger();
    return result;
}
