// The particles library's global distance unit, its default level-of-detail
// distances and its coordinate-frame setter.
//
// Distance unit: the unit in which the host gives and reads distances (a
// kernel distance-unit index, see kr_units.h; 0, the metre, is the base unit
// in which effect data is stored). SetGlobalDistanceUnit changes it and then
// calls the DistanceUnitListeners with the new unit, on the calling thread,
// in subscription order (removals keep the order): each listener present
// during the call runs at most once, one removed before its turn does not
// run, and no lock is held while one runs. The library's own listener
// (subscribed first, at start-up) rebuilds DefaultLODSettings from the metre
// values; layer descriptors rescale what they hold.
//
// Coordinate frame: the library keeps the frame a host chose (4, the first
// user frame, until one does) and makes it the kernel's global frame. The
// library relays global frame changes through CoordinateFrameListeners.
//
// The unit, the LOD record and the library's frame are plain globals, set by
// the thread that loads or closes a project.
#pragma once

#include "kr_types.h"
#include "kr_units.h"
#include "kr_callback_chain.h"
#include "kr_memoryviews.h"
#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	// The level-of-detail settings: the process default (Particles::
	// DefaultLODSettings), a collection's own copy, or a medium's copy whose
	// layer overrides the distances; the same distances as the project's LOD
	// parameters. A level is in [0, 1], 0 the full detail (ps_lod.h).
	struct SLODSettings
	{
		// One entry of the update-rate table: shifts of the frame counter the
		// evolve tasks read.
		struct SLevel
		{
			u32		m_Level;
			u32		m_First;
			u32		m_Last;
		};

		float		m_LevelWithoutView = 0.0f;	// every level when the collection has no view
		float		m_NearDistance = 2.0f;		// at or below it the level is 0
		float		m_MinDistance = 5.0f;		// the distance term is 0 here
		float		m_MaxDistance = 200.0f;		// and 1 here
		float		m_BehindCameraBias = 0.7f;	// added for an element entirely behind the camera
		float		m_OutOfFrustumBias = 0.4f;	// added for one in front but outside the frustum
		const SLevel	*m_UpdateRateLevels = DefaultLevels().Data();
		u32			m_UpdateRateLevelCount = DefaultLevels().Count();

		// The five constant rows (0, 1, 1) to (4, 5, 5).
		static TMemoryView<const SLevel>	DefaultLevels();
		// The record in metres (every member at its initialiser).
		static SLODSettings			Meters() { return SLODSettings(); }
		TMemoryView<const SLevel>	UpdateRateLevels() const { return TMemoryView<const SLevel>(m_UpdateRateLevels, m_UpdateRateLevelCount); }

		// Multiplies the three distances by the ratio from metres to the
		// current global unit.
		void	ConvertFromMeters();
		// No distance negative and the min distance not above the max distance.
		bool	IsValid() const;
	};

	namespace Units
	{
		// The unit currently set; 0 until a host sets one.
		u32		GlobalDistanceUnit();
		// Stores `unit` (ignored past the kernel's distance table) and, when
		// it changed, calls the DistanceUnitListeners when there are any.
		void	SetGlobalDistanceUnit(u32 unit);
		// The shutdown reset: back to the metre, nobody notified.
		void	ResetGlobalDistanceUnit();

		typedef TCallbackChain<u32>	CDistanceUnitListeners;
		CDistanceUnitListeners	&DistanceUnitListeners();
		CDistanceUnitListeners	&s_OnDistanceUnitChanged();		// the same chain

		// False when the chain cannot grow (the listener is not added).
		bool	AddDistanceUnitListener(const CDistanceUnitListeners::SCallback &listener);
		// The last entry equal to it, the later entries moving down; nothing
		// when there is none.
		void	RemoveDistanceUnitListener(const CDistanceUnitListeners::SCallback &listener);
	}

	namespace Particles
	{
		// The process-wide default LOD record (metre values converted to the
		// current unit).
		SLODSettings	&DefaultLODSettings();
		// Rewrites it from the metre values for the current unit: the library's
		// distance-unit listener.
		void	RebuildDefaultLODSettings();

		// The library's frame and the hosts' setters. SetCoordinateFrame
		// stores the frame and makes it the global frame when that differs.
		// SetCustomCoordinateFrame stores 4 and, unless the global frame is 4
		// with exactly these axes already, defines user frame 4 from them and
		// selects it.
		ECoordinateFrame	CoordinateFrame();
		void				SetCoordinateFrame(ECoordinateFrame frame);
		void				SetCustomCoordinateFrame(u32 axisX, u32 axisY, u32 axisZ);
		const EAxis			*CoordinateFrameAxes();

		// Relay of the kernel's global frame changes (no one in the library
		// subscribes; hosts may).
		typedef TCallbackChain<ECoordinateFrame>	CCoordinateFrameListeners;
		CCoordinateFrameListeners	&CoordinateFrameListeners();

		// Start-up: the frame relay on the kernel's chain, then the LOD
		// listener first on the distance-unit chain; false (nothing left
		// subscribed) when the distance-unit chain cannot grow.
		bool	_SubscribeGlobalListeners();
		// Shutdown: both removed.
		void	_UnsubscribeGlobalListeners();
		// Shutdown, last: the three constant lists emptied, the unit back to
		// the metre, every chain of the units and constants emptied, all
		// without notifying.
		void	_ReleaseGlobals();
	}
}
