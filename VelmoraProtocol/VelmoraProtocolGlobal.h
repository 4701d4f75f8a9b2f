/*
 * Gives marked classes default visibility so a shared library exports them.
 */
#pragma once

#define VELMORAPROTOCOL_EXPORT __attribute__((visibility("default")))
