// The global distance unit, the default LOD record that follows it, and the
// library's coordinate frame.
#include "ps_units.h"
#include "ps_global_constants.h"

namespace Flarewisp
{
	namespace
	{
		// Constant-initialised: correct before any unit's static initialisation.
		constinit u32	g_GlobalDistanceUnit = Units::Distance_Meter;
		constinit u32	g_LibraryFrame = User_Frame_0;

		constexpr SLODSettings::SLevel	kLevels[] = { { 0, 1, 1 }, { 1, 2, 3 }, { 2, 3, 4 }, { 3, 4, 5 }, { 4, 5, 5 } };

		// The chains live in function-local statics for the same reason.
		Units::CDistanceUnitListeners	&DistanceChain()
		{
			static Units::CDistanceUnitListeners	s_Chain;
			return s_Chain;
		}

		SLODSettings	&LODRecord()
		{
			static SLODSettings	s_Record = []
			{
				SLODSettings	r = SLODSettings::Meters();
				r.ConvertFromMeters();
				return r;
			}();
			return s_Record;
		}

		void	OnDistanceUnitChanged(void *, u32) { Particles::RebuildDefaultLODSettings(); }
		void	OnCoordinateFrameChanged(void *, ECoordinateFrame frame)
		{
			const Particles::CCoordinateFrameListeners	&chain = Particles::CoordinateFrameListeners();
			if (!chain.Empty())
				chain.Broadcast(frame);
		}

		const Units::CDistanceUnitListeners::SCallback	kLODListener = Units::CDistanceUnitListeners::Make(nullptr, &OnDistanceUnitChanged);
		const CCoordinateFrame::SListener				kFrameRelay = CCoordinateFrame::CListenerChain::Make(nullptr, &OnCoordinateFrameChanged);
	}

	TMemoryView<const SLODSettings::SLevel>	SLODSettings::DefaultLevels()
	{
		return TMemoryView<const SLevel>(kLevels, sizeof(kLevels) / sizeof(kLevels[0]));
	}

	void	SLODSettings::ConvertFromMeters()
	{
		const float	ratio = Units::DistanceRatio(Units::Distance_Meter, Units::GlobalDistanceUnit());
		m_NearDistance *= ratio;
		m_MinDistance *= ratio;
		m_MaxDistance *= ratio;
	}

	bool	SLODSettings::IsValid() const
	{
		// Written so that a NaN distance is invalid too.
		return m_NearDistance >= 0.0f && m_MinDistance >= 0.0f && m_MaxDistance >= 0.0f && m_MinDistance <= m_MaxDistance;
	}

	namespace Units
	{
		u32		GlobalDistanceUnit()
		{
			return __atomic_load_n(&g_GlobalDistanceUnit, __ATOMIC_ACQUIRE);
		}

		void	SetGlobalDistanceUnit(u32 unit)
		{
			if (unit >= Distance_Count)
				return;
			if (__atomic_exchange_n(&g_GlobalDistanceUnit, unit, __ATOMIC_ACQ_REL) == unit)
				return;
			const CDistanceUnitListeners	&chain = DistanceChain();
			if (!chain.Empty())
				chain.Broadcast(unit);
		}

		void	ResetGlobalDistanceUnit()
		{
			__atomic_store_n(&g_GlobalDistanceUnit, u32(Distance_Meter), __ATOMIC_RELEASE);
		}

		CDistanceUnitListeners	&DistanceUnitListeners() { return DistanceChain(); }
		CDistanceUnitListeners	&s_OnDistanceUnitChanged() { return DistanceChain(); }

		bool	AddDistanceUnitListener(const CDistanceUnitListeners::SCallback &listener) { return DistanceChain().Add(listener); }
		void	RemoveDistanceUnitListener(const CDistanceUnitListeners::SCallback &listener) { DistanceChain().RemoveKeepOrder(listener); }
	}

	namespace Particles
	{
		SLODSettings	&DefaultLODSettings() { return LODRecord(); }

		void	RebuildDefaultLODSettings()
		{
			// From the metre values every time: scaling the previous record
			// would accumulate rounding over unit changes.
			SLODSettings	r = SLODSettings::Meters();
			r.ConvertFromMeters();
			LODRecord() = r;
		}

		ECoordinateFrame	CoordinateFrame() { return ECoordinateFrame(g_LibraryFrame); }

		void	SetCoordinateFrame(ECoordinateFrame frame)
		{
			if (u32(frame) >= __MaxCoordinateFrames)
				return;
			g_LibraryFrame = frame;
			if (CCoordinateFrame::GlobalFrame() != frame)
				CCoordinateFrame::SetGlobalFrame(frame);
		}

		void	SetCustomCoordinateFrame(u32 axisX, u32 axisY, u32 axisZ)
		{
			g_LibraryFrame = User_Frame_0;
			const EAxis	*current = CCoordinateFrame::AxisSystem(User_Frame_0);
			if (CCoordinateFrame::GlobalFrame() == User_Frame_0 && current[0] == axisX && current[1] == axisY && current[2] == axisZ)
				return;
			// An id above 5 is refused by the frame service (the triple is invalid).
			CCoordinateFrame::SetUserFrame(User_Frame_0, EAxis(axisX), EAxis(axisY), EAxis(axisZ));
			CCoordinateFrame::SetGlobalFrame(User_Frame_0);
		}

		const EAxis	*CoordinateFrameAxes() { return CCoordinateFrame::AxisSystem(ECoordinateFrame(g_LibraryFrame)); }

		CCoordinateFrameListeners	&CoordinateFrameListeners()
		{
			static CCoordinateFrameListeners	s_Chain;
			return s_Chain;
		}

		bool	_SubscribeGlobalListeners()
		{
			// A relay that cannot be added only loses the relay (nobody in the
			// library listens to it); the LOD listener is required.
			(void)CCoordinateFrame::AddGlobalFrameListener(kFrameRelay);
			if (Units::AddDistanceUnitListener(kLODListener))
			{
				RebuildDefaultLODSettings();
				return true;
			}
			CCoordinateFrame::RemoveGlobalFrameListener(kFrameRelay);
			return false;
		}

		void	_UnsubscribeGlobalListeners()
		{
			Units::RemoveDistanceUnitListener(kLODListener);
			CCoordinateFrame::RemoveGlobalFrameListener(kFrameRelay);
		}

		void	_ReleaseGlobals()
		{
			GlobalConstants::ReleaseAll();
			Units::ResetGlobalDistanceUnit();
			CoordinateFrameListeners().Clear();
			DistanceChain().Clear();
			RebuildDefaultLODSettings();
		}
	}
}
