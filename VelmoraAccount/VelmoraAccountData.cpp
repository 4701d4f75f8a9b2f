/*
 * Puts an account record back to its empty state.
 */
#include "VelmoraAccount/VelmoraAccountData.h"

void VelmoraAccountData::reset()
{
    // Every string member is listed by hand, so a new one must be added here to be cleared on
    // logout.
    for (QString *field :
         {&uid, &userName, &telephone, &email, &token, &mqttClientId, &teamCode, &signature, &avatar, &teamName})
        *field = QLatin1String("");
    teamType = VelmoraAccountEnums::Personal;
    teamMemberRole = VelmoraAccountEnums::Member;
}
