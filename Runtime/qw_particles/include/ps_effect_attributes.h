// The effect's exported attributes: the declarations (ps_attributes.h) and
// the attribute list with its default values block (ps_attribute_list.h).
#pragma once

#include "ps_attributes.h"
#include "ps_attribute_list.h"
