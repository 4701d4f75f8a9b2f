#pragma once

#include "VelmoraCore/VelmoraCoreGlobal.h"

#include <QString>

#include <optional>

class OskAppController;
class OskApplication;

// The start every station program shares: the GUI program, the headless station and the tests'
// stations run these steps in this order and add only what is their own between them.
//
//   before the application object   the program's logger, then prepareSettings(), then
//                                   storeServerValues() where addresses were given
//   the application object          made on main's stack; it reads the server configuration
//   after it                        OskApplication::quitOnSignals and ::init (the dispatcher),
//                                   then startController()
//   the event loop, and at its end  the application's release sequence, then shutdownLogger()
//
// GUI thread only, before and after the event loop.
namespace OskStartSequence {

// Server addresses and the MQTT account a start was given; an empty address or name leaves the
// stored setting as it is, a password is stored whenever one was given (an empty one too).
struct ServerValues
{
    QString backendUrl;
    QString brokerUri;
    QString mqttUser;
    std::optional<QString> mqttPassword;
};

// Whether and how loud "<main> will create app controller" is said.
enum class Announce { Quiet, AtDebug, AtInfo };
// The GUI program's tests run without the CLI endpoint; the in-process station's tests speak to it.
enum class CliEndpoint { Start, Leave };

// Creates the cache folder with its "log" folder and the user data folder when missing and hands
// both to the settings store, before anything reads a setting. A folder that cannot be made is no
// reason not to start; the settings store then says what it cannot write.
VELMORACORE_EXPORT void prepareSettings(const QString &cachePath, const QString &userDataPath);

// Puts the given values into the settings store, where the server configuration reads them once,
// when the application object is made.
VELMORACORE_EXPORT void storeServerValues(const ServerValues &values);

// The application controller, made with the application as its Qt parent and handed over (which
// makes the service box and initialises the controller), then the CLI endpoint.
VELMORACORE_EXPORT OskAppController *startController(OskApplication *app, Announce announce,
                                                     CliEndpoint cliEndpoint = CliEndpoint::Start);

// Hands Qt's messages back to Qt, drains and releases the logger; the last thing main does.
VELMORACORE_EXPORT void shutdownLogger();

} // namespace OskStartSequence
