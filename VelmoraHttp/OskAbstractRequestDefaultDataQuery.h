#pragma once

#include "VelmoraHttp/VelmoraHttpGlobal.h"

#include <QString>

// Where the backend client reads the identity headers of every request it builds. The application
// supplies it; the client holds it weakly and asks it anew for each request, in the thread that
// builds the request.
class VELMORAHTTP_EXPORT OskAbstractRequestDefaultDataQuery
{
public:
    virtual ~OskAbstractRequestDefaultDataQuery();

    virtual QString uid() = 0;
    virtual QString token() = 0;
    virtual QString deviceId() = 0;
    virtual int systemType() = 0;
    virtual QString teamCode() = 0;
};
