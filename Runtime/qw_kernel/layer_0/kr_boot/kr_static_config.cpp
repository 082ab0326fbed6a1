/*
 * Captures the build's static configuration flags in one kernel-wide constant.
 */
#include "kr_static_config.h"

namespace Flarewisp::Kernel
{
	const SKernelConfigFlags	g_BaseStaticConfig = BuildStaticConfigFlags();
}
