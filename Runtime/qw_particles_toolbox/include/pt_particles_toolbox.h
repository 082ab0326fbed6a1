// QW-ParticlesToolbox: the particles toolbox library, booted after the
// particles library and before the render helpers.
//
// Startup registers the log class "ParticlesToolbox" (which also carries the
// skeletal animation messages and the bytecode cache's), registers the skeletal animation classes
// (CSkeletonAnimationBone, then CSkeletonAnimation) and starts the skinning
// (CSkinningHelper) and finds the private bytecode cache folder (warning
// "Could not get valid temporary bytecode cache directory, ..." without one),
// reporting its start-up phases; it does not fail on their results. Shutdown stops the skinning (waiting for every pooled skinning
// job to come back), unregisters the two classes and the log class.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace ParticlesToolbox
	{
		bool	Startup();		// true at once when already started
		bool	Shutdown();		// always true
		bool	IsStarted();
		// "ParticlesToolbox" while started; the unknown class otherwise.
		u32		LogClass();
		// The bytecode cache folder found at start-up; empty without one.
		const CString	&BytecodeCacheDirectory();
	}
}
