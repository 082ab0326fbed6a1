/* Our ABI declarations are C: this unit only has to compile as C. */
#include "godot/gdextension_abi.h"

GDExtensionInitializationFunction	qw_godot_abi_c_check;
