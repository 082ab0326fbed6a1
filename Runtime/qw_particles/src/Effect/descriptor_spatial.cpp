/*
 * Keeps one declared spatial layer as a shared object that can outlive a rebuild of the layer
 * descriptor. Create copies the record, and MatchesDeclaration later compares that copy with a new
 * record to tell whether the object can be kept. SetupIFN is the way into _Rebuild, which runs the
 * first time and again whenever a rebuild is flagged. Changes and destruction are announced
 * through callback lists that pass the object.
 */
#include "ps_descriptor_spatial.h"
#include "ps_effect_context.h"

#include "kr_mem.h"

namespace Flarewisp
{
	CParticleSpatialDescriptor::CParticleSpatialDescriptor() = default;

	CParticleSpatialDescriptor::~CParticleSpatialDescriptor()
	{
		// Bound mediums unbind themselves before anything goes away.
		if (!m_OnDestroyed.Empty())
			m_OnDestroyed.Broadcast(this);
	}

	TRefPtr<CParticleSpatialDescriptor>	CParticleSpatialDescriptor::Create(const CParticleEffect *effect, const SParticleDeclaration::SSpatialLayer &record)
	{
		if (effect == nullptr)
			return nullptr;
		CScopedEffectAssetContext	context(effect);
		TRefPtr<CParticleSpatialDescriptor>	descriptor = Mem::New<CParticleSpatialDescriptor>();
		if (descriptor == nullptr)
			return nullptr;
		SParticleDeclaration::SSpatialLayer	&decl = descriptor->m_Declaration;
		decl.m_LocalNameId = record.m_LocalNameId;
		decl.m_Name = record.m_Name;
		decl.m_CellSize = record.m_CellSize;
		// If the copy fails the descriptor is still returned, without payloads; it then fails to
		// match a record that has some.
		if (!decl.m_Payloads.Copy(record.m_Payloads.View()))
			decl.m_Payloads.Clear();
		return descriptor;
	}

	bool	CParticleSpatialDescriptor::MatchesDeclaration(const SParticleDeclaration::SSpatialLayer &record) const
	{
		if (m_Declaration.m_LocalNameId != record.m_LocalNameId ||
			!(m_Declaration.m_Name == record.m_Name) ||
			!(m_Declaration.m_CellSize == record.m_CellSize) ||
			m_Declaration.m_Payloads.Count() != record.m_Payloads.Count())
			return false;
		// Payloads are compared by position, so a mere reordering counts as a change.
		for (u32 i = 0; i < record.m_Payloads.Count(); ++i)
		{
			if (m_Declaration.m_Payloads[i].m_NameId != record.m_Payloads[i].m_NameId ||
				m_Declaration.m_Payloads[i].m_Type != record.m_Payloads[i].m_Type)
				return false;
		}
		return true;
	}

	// Looser than MatchesDeclaration: payloads and the local name are ignored, but both sides must
	// agree on m_IsGPU.
	bool	CParticleSpatialDescriptor::IsCompatible(const CParticleSpatialDescriptor *other) const
	{
		if (other == this)
			return true;
		if (other == nullptr)
			return false;
		return m_Declaration.m_Name == other->m_Declaration.m_Name &&
			   m_Declaration.m_CellSize == other->m_Declaration.m_CellSize &&
			   m_IsGPU == other->m_IsGPU;
	}

	void	CParticleSpatialDescriptor::SetGPU(bool isGPU)
	{
		m_IsGPU = isGPU;
		if (!m_OnChanged.Empty())
			m_OnChanged.Broadcast(this);
	}

	bool	CParticleSpatialDescriptor::SetupIFN()
	{
		if (m_IsSetup && !m_NeedsRebuild)
			return true;
		// Set before the call, because _Rebuild refuses to run while neither flag is set.
		m_IsSetup = true;
		return _Rebuild();
	}

	bool	CParticleSpatialDescriptor::_Rebuild()
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Pending.Clear();
		if (!m_IsSetup && !m_NeedsRebuild)
			return false;
		m_NeedsRebuild = false;
		return true;
	}

	u64		CParticleSpatialDescriptor::MemoryFootprint() const
	{
		return sizeof(*this) + u64(m_Pending.Capacity()) * sizeof(SPendingEntry);
	}
}
