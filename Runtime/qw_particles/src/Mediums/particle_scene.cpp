// The base implementations of the host scene's operations.
#include "ps_particle_scene.h"

namespace Flarewisp
{
	// Gives the host scene's operations a neutral default. Ray traces and debug output do nothing
	// and leave the results untouched, audio queries return an empty view with a base count of 0,
	// and contact materials are reset to default values. Only the filter test does real work,
	// looking for a non-zero entry.
	void	IParticleScene::RayTracePacket(const u32 *collisionFilter, const SSweptPointsBounds &packet, SRayTraceResults &results)
	{
		(void)collisionFilter;
		(void)packet;
		(void)results;
	}

	void	IParticleScene::RayTracePacketEx(const u32 *collisionFilter, const SSweptPointsBounds &packet, SRayTraceResults &results)
	{
		// Passes the same arguments on, so the results hold whatever RayTracePacket writes.
		RayTracePacket(collisionFilter, packet, results);
	}

	bool	IParticleScene::IsNullFilter(const TStridedMemoryView<const s32> &filters)
	{
		// No data at all counts as no filter, whatever the count says.
		if (filters.Data() == nullptr)
			return true;
		// With stride 0 all elements share one value, so testing the first is enough; the count is
		// checked first so that an empty view is not read.
		if (filters.Stride() == 0)
			return filters.Count() == 0 || filters[0] == 0;
		for (u32 i = 0; i < filters.Count(); ++i)
		{
			if (filters[i] != 0)
				return false;
		}
		return true;
	}

	void	IParticleScene::ResolveContactMaterials(const TStridedMemoryView<const u64> &hitDataA, const TStridedMemoryView<const u64> &hitDataB,
												   const TStridedMemoryView<SContactMaterial> &contacts)
	{
		(void)hitDataA;
		(void)hitDataB;
		// With stride 0 all contacts are the same object in memory, so one write covers them and
		// the loop is not needed.
		if (contacts.Stride() == 0)
		{
			if (contacts.Count() != 0)
				contacts[0] = SContactMaterial();
			return;
		}
		for (u32 i = 0; i < contacts.Count(); ++i)
			contacts[i] = SContactMaterial();
	}

	void	IParticleScene::OnDebugMessage(u32 level, s32 messageID, const CParticleEvaluationContext *context, const TStridedMemoryView<const s32> &condition)
	{
		(void)level;
		(void)messageID;
		(void)context;
		(void)condition;
	}

	void	IParticleScene::DebugDrawValue(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const u8> &value,
										   const TStridedMemoryView<const CFloat3> &position, const TStridedMemoryView<const float> &size,
										   const TStridedMemoryView<const CFloat4> &color, const TStridedMemoryView<const CFloat2> &offset,
										   s32 flags, u32 typeID)
	{
		(void)condition;
		(void)value;
		(void)position;
		(void)size;
		(void)color;
		(void)offset;
		(void)flags;
		(void)typeID;
	}

	void	IParticleScene::DebugDrawLine(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const CFloat3> &start,
										  const TStridedMemoryView<const CFloat3> &end, const TStridedMemoryView<const CFloat4> &startColor,
										  const TStridedMemoryView<const CFloat4> &endColor)
	{
		(void)condition;
		(void)start;
		(void)end;
		(void)startColor;
		(void)endColor;
	}

	TMemoryView<const float * const>	IParticleScene::GetAudioSpectrum(CStringId channelGroup, u32 &outBaseCount)
	{
		(void)channelGroup;
		// Set explicitly so that the caller does not read a stale count next to the empty view.
		outBaseCount = 0;
		return TMemoryView<const float * const>();
	}

	TMemoryView<const float * const>	IParticleScene::GetAudioWaveform(CStringId channelGroup, u32 &outBaseCount)
	{
		(void)channelGroup;
		outBaseCount = 0;
		return TMemoryView<const float * const>();
	}
}
