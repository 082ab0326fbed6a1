// IParticleScene: the simulation's window on the host's world: scene geometry
// for ray and sphere traces, contact materials of what a trace hit, the
// analysed sound of its channel groups and the hooks of the script's debug
// messages and draws.
//
// The class is concrete: every operation has a default that reports nothing
// (no hit, default contact records, no audio), so a medium collection without
// a host scene runs unchanged; the collection owns a default instance until
// the host installs its own. Operations are entered from the worker threads
// that evaluate pages, several at once: a host's overrides must be
// thread-safe. Views are the script's argument streams as the CPU VM hands
// them over (stride 0: one value for every lane).
//
// Virtual operations, in table order: the destructor, SceneTag, SceneValue,
// RayTracePacket, RayTracePacketEx, IsNullFilter, ResolveContactMaterials,
// GetAudioSpectrum, GetAudioWaveform, then the three debug notifications.
//
// m_DebugDrawEnabled: non-zero lets the debug draws reach DebugDrawValue and
// DebugDrawLine; the script reads it through "debug.enabled" (the base never
// does).
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_string_id.h"
#include "mt_vector.h"
#include "ge_ray_packet.h"

namespace Flarewisp
{
	class CParticleEvaluationContext;

	// One contact record per traced lane. The base resolver writes
	// (1.0, 0, 0, kInvalidSurfaceType, 1, 0).
	struct SContactMaterial
	{
		static constexpr u32	kInvalidSurfaceType = 0xFFFFFFFFu;

		float	m_Value0 = 1.0f;
		u32		m_Value1 = 0;
		u32		m_Value2 = 0;
		u32		m_SurfaceType = kInvalidSurfaceType;
		u32		m_Value4 = 1;
		u32		m_Value5 = 0;
	};
	static_assert(sizeof(SContactMaterial) == 24, "six 32-bit fields");

	// The results of a packet trace (ge_ray_packet.h): the caller fills the
	// distances with each lane's maximum distance; on a hit the host writes
	// the hit distance there and, where the pointers are set, the hit normal
	// and position (xyz of float4 elements) and its own 8-byte hit data in
	// the two tag arrays.
	using SRayTraceResults = SSweptPointsResults;

	class IParticleScene
	{
	public:
		enum EDebugCheck : u32
		{
			DebugCheck_Info = 0,
			DebugCheck_Warning = 1,
			DebugCheck_Error = 2,
			DebugCheck_Assert = 3,
		};

		// A four-character code stored as its bytes in memory order:
		// MakeSceneTag('B', 'K', 'G', 'O') reads 'B', 'K', 'G', 'O'.
		static constexpr u32	MakeSceneTag(char a, char b, char c, char d)
		{
			return u32(u8(a)) | (u32(u8(b)) << 8) | (u32(u8(c)) << 16) | (u32(u8(d)) << 24);
		}

		virtual ~IParticleScene() = default;

		// The host's kind of scene (the baker's generator scenes tag
		// themselves); nothing in the runtime tests it. Base: 0.
		virtual u32		SceneTag() const { return 0; }
		// Base: 0, as in every scene of this system.
		virtual u32		SceneValue() { return 0; }
		// Traces each lane of `results` from its origin along its direction
		// (unit length, or zero for a lane that traces nothing) up to the
		// maximum distance (the direction's w), as a sphere of the lane's
		// radius when the packet has radii. Base: traces nothing.
		virtual void	RayTracePacket(const u32 *collisionFilter, const SSweptPointsBounds &packet, SRayTraceResults &results);
		// The same arguments: runs RayTracePacket, so a host that replaced it
		// traces once, and a scene that did not traces nothing.
		virtual void	RayTracePacketEx(const u32 *collisionFilter, const SSweptPointsBounds &packet, SRayTraceResults &results);
		// True when the per-ray collision filters select nothing. Base: every
		// filter is 0 (a stride-0 view holds one value, a packed one `count`);
		// an empty view selects nothing.
		virtual bool	IsNullFilter(const TStridedMemoryView<const s32> &filters);
		// Fills one contact record per lane from the two hit-data arrays of a
		// trace, in the caller's order. Base: the default record everywhere.
		virtual void	ResolveContactMaterials(const TStridedMemoryView<const u64> &hitDataA, const TStridedMemoryView<const u64> &hitDataB,
												const TStridedMemoryView<SContactMaterial> &contacts);
		// The analysed sound of a channel group (spectrum: bass to treble;
		// waveform: a time window of the raw signal), as a pyramid of levels,
		// finest first: level k holds outBaseCount >> k floats, with two guard
		// floats before the first and two after the last repeating the end
		// samples; each pointer points at the first guard float. A host keeps
		// every level non-empty (outBaseCount >= 2^(levels - 1)) and the
		// pointers valid until the update that reads them ends. Base: no
		// levels, 0.
		virtual TMemoryView<const float * const>	GetAudioSpectrum(CStringId channelGroup, u32 &outBaseCount);
		virtual TMemoryView<const float * const>	GetAudioWaveform(CStringId channelGroup, u32 &outBaseCount);

		// A debug message of `level` (EDebugCheck) and id for the lanes whose
		// condition is true. Base: nothing.
		virtual void	OnDebugMessage(u32 level, s32 messageID, const CParticleEvaluationContext *context, const TStridedMemoryView<const s32> &condition);
		// A value drawn at a position: the value's lanes are of the script type
		// `typeID` (float 31 to 34, int 25 to 28). Base: nothing.
		virtual void	DebugDrawValue(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const u8> &value,
									   const TStridedMemoryView<const CFloat3> &position, const TStridedMemoryView<const float> &size,
									   const TStridedMemoryView<const CFloat4> &color, const TStridedMemoryView<const CFloat2> &offset,
									   s32 flags, u32 typeID);
		// A line from `start` to `end` with a colour at each end. Base: nothing.
		virtual void	DebugDrawLine(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const CFloat3> &start,
									  const TStridedMemoryView<const CFloat3> &end, const TStridedMemoryView<const CFloat4> &startColor,
									  const TStridedMemoryView<const CFloat4> &endColor);

		bool	DebugDrawEnabled() const { return __atomic_load_n(&m_DebugDrawEnabled, __ATOMIC_RELAXED) != 0; }
		void	SetDebugDrawEnabled(bool enabled) { __atomic_store_n(&m_DebugDrawEnabled, u8(enabled ? 1 : 0), __ATOMIC_RELAXED); }

		u8		m_DebugDrawEnabled = 0;
	};
}
