// The plug-in library: the Godot integration's entry point lands here.
#include "kr_static_config.h"

namespace Flarewisp
{
	// Keeps the kernel's static configuration in the library image.
	const SKernelConfigFlags	*PluginStaticConfig() { return &Kernel::g_BaseStaticConfig; }
}
