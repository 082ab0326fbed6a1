// Every interface function the stand-in implements, declared from the name
// table itself: each definition must have exactly the ABI's type, or the
// table does not link.
#pragma once

#include <type_traits>

#include "godot/gdextension_abi.h"

namespace standin::iface
{
#define QW_GODOT_INTERFACE(m_name, m_type) std::remove_pointer_t<m_type> m_name;
#include "godot/interface_names.inc"
}
