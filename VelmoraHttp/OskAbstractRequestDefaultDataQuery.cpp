#include "VelmoraHttp/OskAbstractRequestDefaultDataQuery.h"

// Defined here so the interface has one vtable and type identity across the libraries.
OskAbstractRequestDefaultDataQuery::~OskAbstractRequestDefaultDataQuery() = default;
