// The global-frame listeners and the coordinate-frame module.
#include "coordinate_frame_internal.h"
#include "coordinate_frame_module.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		CCoordinateFrame::CListenerChain	g_Listeners;

		CCoordinateFrameInternals	g_CoordinateFrameInternals;
	}

	namespace CoordinateFrameInternal
	{
		void	NotifyGlobalFrameListeners()
		{
			g_Listeners.Broadcast(CCoordinateFrame::GlobalFrame());
		}
	}

	bool	CCoordinateFrame::AddGlobalFrameListener(const SListener &listener)
	{
		return g_Listeners.Add(listener);
	}

	void	CCoordinateFrame::RemoveGlobalFrameListener(const SListener &listener)
	{
		g_Listeners.RemoveKeepOrder(listener);
	}

	u32		CCoordinateFrame::GlobalFrameListenerCount()
	{
		return g_Listeners.Count();
	}

	//----------------------------------------------------------------------------

	CCoordinateFrameInternals::CCoordinateFrameInternals()
	:	TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|CoordinateFrame")
	{
	}

	bool	CCoordinateFrameInternals::_Startup(const Config &config)
	{
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		return true;
	}

	void	CCoordinateFrameInternals::_Shutdown()
	{
		// The list is rebuilt empty, which gives its storage back while the
		// allocator is still up; listeners still registered are dropped.
		g_Listeners.~TCallbackChain();
		new (&g_Listeners) CCoordinateFrame::CListenerChain();
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&CoordinateFrameModule() { return g_CoordinateFrameInternals; }
	}
}
