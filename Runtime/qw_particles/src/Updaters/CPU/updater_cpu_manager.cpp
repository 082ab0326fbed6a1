// The CPU update manager: updaters, storages and the sampler remapper table.
#include "ps_updater_cpu.h"
#include "ps_particles.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		// The adapter behind each built-in table entry. A resource that is not a _Desc fails the
		// cast and yields a null sampler, which the updater reports as a failed creation.
		template<typename _Sampler, typename _Desc>
		PParticleSamplerCPU	RemapTo(void *, CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags)
		{
			_Desc	*desc = HBO::Cast<_Desc>(resource);
			return desc != nullptr ? PParticleSamplerCPU(_Sampler::CreateFromResource(updater, desc, samplerIndex, usageFlags).Get()) : PParticleSamplerCPU();
		}

		// Stands in every table slot that nothing else fills, so an unhandled resource type is
		// logged before the null result goes back to the updater.
		PParticleSamplerCPU	RemapUnsupported(void *, CParticleUpdater_CPU *, CResourceDescriptor *resource, u32, u32)
		{
			const CString	name = resource != nullptr ? resource->GetPathName() : CString();
			CLog::Log(LogLevel_Error, Particles::LogClass(), "SamplerRemapper CPU : Unsupported sampler found : \"%s\" ! INCOMPLETE STATE",
					  name.Data() != nullptr ? name.Data() : "");
			return nullptr;
		}

		// Holds the function that gives the class index, not the index itself, so the index is
		// asked for when a manager builds its table and not when this constant is initialised.
		struct SRemapperEntry
		{
			u32									(*m_ClassId)();
			CParticleUpdateManager_CPU::FRemap	m_Function;
		};

		template<typename _Sampler, typename _Desc>
		constexpr SRemapperEntry	Entry() { return SRemapperEntry{ &_Desc::ClassRemapTypeIndex, &RemapTo<_Sampler, _Desc> }; }

		const SRemapperEntry	kRemappers[] =
		{
			Entry<CParticleSamplerCPU_AnimTrack, CResourceDescriptor_AnimTrack>(),
			Entry<CParticleSamplerCPU_Curve, CResourceDescriptor_Curve>(),
			Entry<CParticleSamplerCPU_DoubleCurve, CResourceDescriptor_DoubleCurve>(),
			Entry<CParticleSamplerCPU_Shape, CResourceDescriptor_Shape>(),
			Entry<CParticleSamplerCPU_Texture, CResourceDescriptor_Image>(),
			Entry<CParticleSamplerCPU_TextureAtlas, CResourceDescriptor_ImageAtlas>(),
			Entry<CParticleSamplerCPU_Turbulence, CResourceDescriptor_VectorField>(),
			Entry<CParticleSamplerCPU_Spectrum, CResourceDescriptor_Audio>(),
			Entry<CParticleSamplerCPU_Text, CResourceDescriptor_Text>(),
			Entry<CParticleSamplerCPU_EventStream, CResourceDescriptor_EventStream>(),
			Entry<CParticleSamplerCPU_Grid, CResourceDescriptor_Grid>(),
		};

		// One list for the whole process, shared by all managers and guarded by its own lock.
		struct SRegistrations
		{
			CCriticalSection	m_Lock;
			TArray<CParticleUpdateManager_CPU::FRemapperRegistration>	m_List;
		};

		// A function-local static is constructed on first use, so a callback registered from
		// another file's static initialiser still finds the list ready.
		SRegistrations	&Registrations()
		{
			static SRegistrations	s_Registrations;
			return s_Registrations;
		}
	}

	// A remapper without a function gives a null sampler instead of a call through null.
	PParticleSamplerCPU	CParticleUpdateManager_CPU::SRemapper::Call(CParticleUpdater_CPU *updater, CResourceDescriptor *resource, u32 samplerIndex, u32 usageFlags) const
	{
		return m_Function != nullptr ? m_Function(m_Context, updater, resource, samplerIndex, usageFlags) : PParticleSamplerCPU();
	}

	// Affects only managers whose table is built afterwards. Duplicates are not filtered: a
	// callback added twice runs twice per manager.
	bool	CParticleUpdateManager_CPU::AddRemapperRegistration(FRemapperRegistration callback)
	{
		SRegistrations	&r = Registrations();
		CCriticalSectionScope	lock(r.m_Lock);
		return callback != nullptr && r.m_List.PushBack(callback) != kInvalidIndex;
	}

	// Takes out one entry per call, and leaves alone the remappers the callback has already set in
	// existing managers.
	bool	CParticleUpdateManager_CPU::RemoveRemapperRegistration(FRemapperRegistration callback)
	{
		SRegistrations	&r = Registrations();
		CCriticalSectionScope	lock(r.m_Lock);
		const u32	i = r.m_List.IndexOf(callback);
		if (i == kInvalidIndex)
			return false;
		r.m_List.Remove(i);
		return true;
	}

	CParticleUpdateManager_CPU::CParticleUpdateManager_CPU()
	:	CParticleUpdateManager(CParticleUpdater_CPU::StaticUpdaterClass())
	{
		// Set before any table exists, so Remapper has a working fallback even while the table is
		// empty.
		m_DefaultRemapper.m_Function = &RemapUnsupported;
	}

	CParticleUpdateManager_CPU::~CParticleUpdateManager_CPU() = default;

	// The way to get a usable manager: the constructor alone leaves the table empty, and updaters
	// refuse to create samplers without one. The creation notice goes out last, when the table is
	// complete.
	TRefPtr<CParticleUpdateManager_CPU>	CParticleUpdateManager_CPU::Create()
	{
		TRefPtr<CParticleUpdateManager_CPU>	manager = Mem::New<CParticleUpdateManager_CPU>();
		if (manager == nullptr || !manager->_BuildRemapperTable())
			return nullptr;
		UpdateManagers::NotifyCPUManagerCreated(manager.Get());
		return manager;
	}

	// Fills the table in three layers, each able to replace the one before: the default in every
	// slot, then the built-in samplers, then whatever the registered callbacks set.
	bool	CParticleUpdateManager_CPU::_BuildRemapperTable()
	{
		const u32	count = Particles::ResourceDescriptorTypeCount();
		if (!m_SamplerRemapper.Resize(count))
			return false;
		for (SRemapper &entry : m_SamplerRemapper)
			entry = m_DefaultRemapper;
		for (const SRemapperEntry &e : kRemappers)
		{
			SRemapper	remapper;
			remapper.m_Function = e.m_Function;
			SetRemapper(e.m_ClassId(), remapper);
		}
		// Set ahead of the callbacks, which therefore see a manager that already reports its
		// table.
		m_HasTable = true;
		SRegistrations	&r = Registrations();
		// Held until the last callback returns, so another thread that adds or removes a
		// registration waits for the whole walk.
		CCriticalSectionScope	lock(r.m_Lock);
		for (FRemapperRegistration callback : r.m_List)
			callback(this);
		return true;
	}

	// An index past the table gets the default remapper: with 20 slots, index 25 ends in the
	// "unsupported" error and not in a read out of bounds.
	const CParticleUpdateManager_CPU::SRemapper	&CParticleUpdateManager_CPU::Remapper(u32 classId) const
	{
		return classId < m_SamplerRemapper.Count() ? m_SamplerRemapper[classId] : m_DefaultRemapper;
	}

	bool	CParticleUpdateManager_CPU::SetRemapper(u32 classId, const SRemapper &remapper)
	{
		// A class without an id, or past the table, is skipped.
		if (classId >= m_SamplerRemapper.Count())
			return false;
		m_SamplerRemapper[classId] = remapper;
		return true;
	}

	PParticleUpdater_CPU	CParticleUpdateManager_CPU::_NewUpdater(CParticleMedium *medium)
	{
		return Mem::New<CParticleUpdater_CPU>(this, medium);
	}

	PParticleUpdater	CParticleUpdateManager_CPU::CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer,
																  CMessageStream &messages)
	{
		PParticleUpdater_CPU	updater = _NewUpdater(medium);
		// An updater whose Setup fails is released here, and its destructor takes off the
		// listeners Setup may already have added.
		if (updater == nullptr || !updater->Setup(medium, declaration, layer, messages))
			return nullptr;
		return updater;
	}

	TRefPtr<CParticleStorage>	CParticleUpdateManager_CPU::CreateStorage()
	{
		return Mem::New<CParticleStorage_MainMemory>();
	}
}
