/*
 * Base of the link settings; its copyFrom ignores the argument and copies nothing.
 */
#include "KovCore/link/KovLinkAbstractConfig.h"

KovLinkAbstractConfig::KovLinkAbstractConfig(QObject *parent) : QObject(parent) {}

KovLinkAbstractConfig::~KovLinkAbstractConfig() = default;

void KovLinkAbstractConfig::copyFrom(const KovLinkAbstractConfig *other)
{
    Q_UNUSED(other)
}
