// The AnimTrack CPU sampler: its two factories, the inline sampler's clip
// and its reloads, and the track-information operations of the default
// descriptor.
#include "ps_samplers_animtrack.h"
#include "ps_particles.h"

#include "hbo_file.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		// Supplies CPU samplers with the tracks of an animation clip and answers queries on track
		// count, duration and length. Create either hands a declared resource to
		// CreateFromResource or builds an inline sampler that loads its own clip. For the inline
		// one, _LoadAnimation fetches the clip and _RebuildDescriptor passes it to the default
		// descriptor; a reload of the file runs the same two steps again. The queries at the end
		// read only the descriptor's tracks, so they depend on that rebuild having run.
		typedef CResourceMesh::CListenerChain	CMeshListeners;

		// Add and Remove both build their callback here, from the same method and sampler, so that
		// the destructor names exactly the entry that Create registered.
		CMeshListeners::SCallback	ReloadListener(CParticleSamplerCPU_AnimTrack *sampler)
		{
			return CMeshListeners::Make<CParticleSamplerCPU_AnimTrack, &CParticleSamplerCPU_AnimTrack::OnAnimResourceReloaded>(sampler);
		}
	}

	CParticleSamplerCPU_AnimTrack::CParticleSamplerCPU_AnimTrack(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	// The listener goes first: an entry left in the mesh resource would call into a destroyed
	// sampler at the next reload.
	CParticleSamplerCPU_AnimTrack::~CParticleSamplerCPU_AnimTrack()
	{
		// Only this sampler's entry: other samplers of the same file keep theirs.
		if (m_AnimResource.Get() != nullptr)
			m_AnimResource->m_OnReloaded.Remove(ReloadListener(this));
		// The descriptor holds the clip and its curves on its own, so the
		// context may unload the file first.
		m_Animation = nullptr;
		// The context is a plain pointer owned by this sampler, so it has to be deleted by hand.
		if (m_Context != nullptr)
			Mem::Delete(m_Context);
		m_Context = nullptr;
		m_AnimPath = CString();
		m_AnimResource.Clear();
		m_SamplerDescriptor = nullptr;
	}

	SMemoryFootprint	CParticleSamplerCPU_AnimTrack::MemoryFootprint() const
	{
		SMemoryFootprint	fp;
		fp.m_Counters[0] += sizeof(*this);
		return fp;
	}

	// The result stays null until the sampler is complete, so a failed allocation returns null. A
	// clip that cannot be loaded is only logged, and the caller still gets a sampler. The untyped
	// argument must be a CResourceManager or null.
	void	CParticleSamplerCPU_AnimTrack::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument)
	{
		result = nullptr;
		// An anim-track resource in the declaration makes a resource sampler
		// (the front end's path samplers); anything else is inline.
		CResourceDescriptor_AnimTrack	*resource = HBO::Cast<CResourceDescriptor_AnimTrack>(const_cast<CBaseObject*>(entry.m_Definition));
		if (resource != nullptr)
		{
			result = CreateFromResource(updater, resource, samplerIndex, entry.m_UsageFlags);
			return;
		}
		TRefPtr<CParticleSamplerCPU_AnimTrack>	sampler = Mem::New<CParticleSamplerCPU_AnimTrack>(updater, nullptr, samplerIndex, entry.m_UsageFlags);
		if (sampler == nullptr)
			return;
		const PParticleSamplerDescriptor_AnimTrack_Default	desc = Mem::New<CParticleSamplerDescriptor_AnimTrack_Default>();
		if (desc == nullptr)
			return;
		sampler->m_SamplerDescriptor = desc;
		sampler->m_TransformTranslate = true;
		sampler->m_TransformRotate = true;
		sampler->m_TransformScale = true;
		sampler->m_AnimPath = CString();

		CResourceManager	*manager = static_cast<CResourceManager*>(const_cast<void*>(argument));
		if (!entry.m_Data.Empty() && updater != nullptr && manager != nullptr)
		{
			// Remapping changes this copy, so the error message below can still show the path as
			// it was declared.
			CString	path = entry.m_Data;
			bool	physical = false;
			manager->RemapPathLogged(path, physical);
			sampler->m_AnimPath = CResourceDescriptor_AnimTrack::BakedClipPath(path.View());

			sampler->m_Context = Mem::New<HBO::CContext>(manager);
			if (sampler->m_Context != nullptr)
				sampler->_LoadAnimation(false);

			// The mesh handler serves the same path only so that the sampler
			// hears of the file's reloads.
			TResourcePtr<CResourceMesh>	loaded = [&]()
			{
				// The stream lives only inside the lambda, so it is destroyed, and its messages
				// are logged, as soon as the load returns.
				CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
				return manager->Load<CResourceMesh>(sampler->m_AnimPath, false, SResourceLoadControl(false, true), messages);
			}();
			sampler->m_AnimResource = static_cast<TResourcePtr<CResourceMesh>&&>(loaded);

			// The clip decides whether loading failed, not the mesh resource. Without the latter
			// the sampler still has its animation but hears of no reloads.
			if (sampler->m_Animation == nullptr)
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Animtrack sampler: failed loading animtrack resource \"%s\"", entry.m_Data.Data());
			if (sampler->m_AnimResource.Get() != nullptr)
				sampler->m_AnimResource->m_OnReloaded.Add(ReloadListener(sampler.Get()));
		}
		else
			sampler->m_Animation = nullptr;
		// Runs without a clip too, handing SetupFromAnimation a null pointer.
		sampler->_RebuildDescriptor();
		result = sampler;
	}

	TRefPtr<CParticleSamplerCPU_AnimTrack>	CParticleSamplerCPU_AnimTrack::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags)
	{
		TRefPtr<CParticleSamplerCPU_AnimTrack>	sampler = _CreateFromResource<CParticleSamplerCPU_AnimTrack>(updater, resource, samplerIndex, usageFlags);
		if (sampler != nullptr)
			sampler->_CopyResourceSettings();
		return sampler;
	}

	// Copies the three switches, so a later change to the resource reaches the sampler only when
	// this runs again. A sampler without a resource keeps its own values, and the result is true
	// either way.
	bool	CParticleSamplerCPU_AnimTrack::_CopyResourceSettings()
	{
		const CResourceDescriptor_AnimTrack	*resource = HBO::Cast<CResourceDescriptor_AnimTrack>(ResourceDescriptor());
		if (resource != nullptr)
		{
			m_TransformTranslate = resource->m_TransformTranslate;
			m_TransformRotate = resource->m_TransformRotate;
			m_TransformScale = resource->m_TransformScale;
		}
		return true;
	}

	// Needs a context, which both callers check. The old clip is dropped first, so a failed load
	// leaves no clip rather than an outdated one.
	void	CParticleSamplerCPU_AnimTrack::_LoadAnimation(bool reload)
	{
		m_Animation = nullptr;
		const PBaseObjectFile	file = m_Context->LoadFileFromPath(m_AnimPath, reload);
		if (file == nullptr)
			return;
		// Only the first clip in the file is used; further ones are ignored.
		const PBaseObject	first = file->FindFirstObjectOfClass(CAnimationClip::m_Handler);
		m_Animation = HBO::Cast<CAnimationClip>(first.Get());
	}

	bool	CParticleSamplerCPU_AnimTrack::_RebuildDescriptor()
	{
		CParticleSamplerDescriptor	*own = m_SamplerDescriptor.Get();
		// The kind test is what makes the static cast below valid. A sampler with no descriptor of
		// its own, or one of another kind, is left untouched.
		if (own == nullptr || own->SamplerKindID() != CParticleSamplerDescriptor_AnimTrack_Default::ClassSamplerKindID())
			return false;
		return static_cast<CParticleSamplerDescriptor_AnimTrack_Default*>(own)->SetupFromAnimation(m_Animation.Get());
	}

	// The mesh only serves as a signal and is not read. The clip is loaded again through the
	// sampler's own context, with the reload flag set so that the file is asked for anew.
	void	CParticleSamplerCPU_AnimTrack::OnAnimResourceReloaded(CResourceMesh *)
	{
		if (m_AnimPath.Empty() || m_Context == nullptr)
			return;
		_LoadAnimation(true);
		_RebuildDescriptor();
	}

	//----------------------------------------------------------------------------
	// Track information

	namespace
	{
		typedef CParticleSamplerDescriptor_AnimTrack_Default	CDefault;

		// Index i of a per-element view clamped into [0, count - 1].
		inline u32	ClampedTrack(s32 index, u32 count)
		{
			// Negatives are handled before the unsigned comparison, where they would look huge.
			// The count must be at least 1, or count - 1 would wrap. With 3 tracks, -2 gives 0, 1
			// stays 1 and 7 gives 2.
			if (index < 0)
				return 0;
			return u32(index) < count ? u32(index) : count - 1;
		}

		// Shared by the per-track queries, which differ only in the value they take from a track.
		// One index for all, or at most one track, needs a single evaluation; otherwise each
		// output follows its own index.
		template<typename _Value>
		void	WriteTrackValues(const CDefault &desc, const TStridedMemoryView<float> &dst, const CDefault::CTrackIndices &indices, _Value value)
		{
			const u32	tracks = desc.m_Tracks.Count();
			// With a stride of 0 every output is the same element, so a view of 10 is written
			// once.
			const u32	n = dst.Stride() == 0 ? (dst.Count() != 0 ? 1u : 0u) : dst.Count();
			if (tracks <= 1 || indices.Stride() == 0 || indices.Data() == nullptr)
			{
				// Without indices the first track answers.
				const u32	track = tracks <= 1 || indices.Data() == nullptr ? 0u : ClampedTrack(indices[0], tracks);
				// Without tracks the answer is 0 and the value function is not called, as there is
				// no track to give it.
				const float	v = tracks == 0 ? 0.0f : value(desc.m_Tracks[track]);
				for (u32 i = 0; i < n; ++i)
					dst[i] = v;
				return;
			}
			// Outputs beyond the indices are zeroed instead of left unset: 5 outputs with 3
			// indices get three values and two zeros.
			const u32	m = indices.Count() < n ? indices.Count() : n;
			for (u32 i = 0; i < m; ++i)
				dst[i] = value(desc.m_Tracks[ClampedTrack(indices[i], tracks)]);
			for (u32 i = m; i < n; ++i)
				dst[i] = 0.0f;
		}
	}

	void	CDefault::GetTrackCount(const TStridedMemoryView<s32> &dst) const
	{
		const s32	count = s32(m_Tracks.Count());
		// A stride of 0 means one shared element, written once if the view is not empty.
		if (dst.Stride() == 0)
		{
			if (dst.Count() != 0)
				dst[0] = count;
			return;
		}
		QW_ASSERT_MESSAGE(dst.Contiguous(), "dstValues.Contiguous()");
		for (u32 i = 0; i < dst.Count(); ++i)
			dst[i] = count;
	}

	void	CDefault::GetTrackDuration(const TStridedMemoryView<float> &dst, const CTrackIndices &trackIndices) const
	{
		// Duration is the end of the time range minus its start: a track from 0.5 to 2.0 gives
		// 1.5.
		WriteTrackValues(*this, dst, trackIndices, [](const STrack &t) { return t.m_TimeRange.y() - t.m_TimeRange.x(); });
	}

	void	CDefault::GetTrackLength(const TStridedMemoryView<float> &dst, const CTrackIndices &trackIndices) const
	{
		WriteTrackValues(*this, dst, trackIndices, [](const STrack &t) { return t.m_Length; });
	}
}
