// The process's coordinate frame as the compiler sees it.
//
// The frames live in the geometry library, above the compiler; its boot
// installs a source that describes the global frame, and the compiler asks
// it whenever a script depends on the frame: the swizzle letters "s", "u"
// and "f" (side, up and forward axes) and the handedness of "cross". Without
// a source the frame has no named axes (the three letters are no swizzle
// characters) and is right-handed.
//
// The source is set at start-up and shutdown, outside compiles; compiles ask
// it on their own threads, so it must only read.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Compiler
	{
		struct SGlobalFrame
		{
			// Side, up, forward: |entry| the component 1 to 3, the sign its
			// direction, 0 none.
			s32		m_Axes[3] = {};
			u8		m_RightHanded = 1;
		};

		typedef void	(*FGlobalFrameSource)(SGlobalFrame &outFrame);
		void				SetGlobalFrameSource(FGlobalFrameSource source);
		FGlobalFrameSource	GlobalFrameSource();
		// The frame in force now.
		SGlobalFrame		CurrentGlobalFrame();
	}
}
