/*
 * Defines the constructor and destructor of the QObject that scopes the account enums.
 */
#include "VelmoraAccount/VelmoraAccountEnums.h"

VelmoraAccountEnums::VelmoraAccountEnums(QObject *parent) : QObject(parent) {}

VelmoraAccountEnums::~VelmoraAccountEnums() = default;
