/*
 * Keeps one process-wide callback that fills a frame record on request; without a callback,
 * CurrentGlobalFrame returns a default-constructed frame.
 */
#include "cp_global_frame.h"

namespace Flarewisp
{
	namespace
	{
		Compiler::FGlobalFrameSource	g_FrameSource = nullptr;
	}

	void	Compiler::SetGlobalFrameSource(FGlobalFrameSource source) { g_FrameSource = source; }
	Compiler::FGlobalFrameSource	Compiler::GlobalFrameSource() { return g_FrameSource; }

	Compiler::SGlobalFrame	Compiler::CurrentGlobalFrame()
	{
		SGlobalFrame	frame;
		if (g_FrameSource != nullptr)
			g_FrameSource(frame);
		return frame;
	}
}
