/*
 * Defines the virtual destructor out of line, giving it one home.
 */
#include "core_engine/entity_system/entity_extension.h"

EntityExtension::~EntityExtension() = default;
