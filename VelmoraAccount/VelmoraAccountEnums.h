#pragma once

#include "VelmoraAccount/VelmoraAccountGlobal.h"

#include <QObject>

class VELMORAACCOUNT_EXPORT VelmoraAccountEnums : public QObject
{
    Q_OBJECT
public:
    explicit VelmoraAccountEnums(QObject *parent = nullptr);
    ~VelmoraAccountEnums() override;

    enum TeamType : int {
        Personal = 1,
        Team = 2,
    };

    // The login manager sets only Idle, Logined and Logouted; 1 and 3 are left for other owners.
    enum LoginState : int {
        Idle = 0,
        Logined = 2,
        Logouted = 4,
    };

    enum TeamMemberRole : int {
        Creator = 1,
        Admin = 2,
        Member = 100,
    };
};
