#pragma once

#include "VelmoraAccount/VelmoraAccountEnums.h"
#include "VelmoraAccount/VelmoraAccountGlobal.h"

#include <QString>

// The logged-in user's identity and profile. Only uid, token and teamCode outlive the program
// (in the account archive).
struct VELMORAACCOUNT_EXPORT VelmoraAccountData
{
    QString uid;
    QString userName;
    QString telephone;
    QString email;
    QString token; // sent as "X-Token"
    QString mqttClientId;
    QString teamCode; // sent as "Team-Code"; null until a login or the archive sets it
    QString signature;
    QString avatar;
    VelmoraAccountEnums::TeamType teamType = VelmoraAccountEnums::Personal;
    VelmoraAccountEnums::TeamMemberRole teamMemberRole = VelmoraAccountEnums::Member;
    QString teamName;

    // Every string empty (not null), the team type and role back to their defaults.
    void reset();
};
