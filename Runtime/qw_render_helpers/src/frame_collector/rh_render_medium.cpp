// Render mediums: (medium, renderer) pairs under one batch drawer, their
// notifications, and the walk that turns them into a frame's draw requests.
#include "rh_render_medium.h"
#include "rh_frame_collector.h"

#include "ps_mediums.h"
#include "ps_descriptor.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Second references

	namespace
	{
		// The base's spare word, reached through a member pointer of a derived
		// class (the word is protected).
		struct SSecondWord : CRefCountedObjectBase
		{
			static u32	*Of(const CRefCountedObjectBase *object)
			{
				// Although named through the derived class, the member pointer has the base's
				// type, so it applies to any counted object without casting it to SSecondWord.
				return &(const_cast<CRefCountedObjectBase*>(object)->*(&SSecondWord::m_BaseWord));
			}
		};
	}

	// Relaxed atomics keep the number exact across threads but order no other memory, so the count
	// cannot be used to hand data from one thread to another. Null objects are ignored.
	void	SecondRefs::Add(const CRefCountedObjectBase *object) { if (object != nullptr) __atomic_add_fetch(SSecondWord::Of(object), 1u, __ATOMIC_RELAXED); }
	void	SecondRefs::Remove(const CRefCountedObjectBase *object) { if (object != nullptr) __atomic_sub_fetch(SSecondWord::Of(object), 1u, __ATOMIC_RELAXED); }
	u32		SecondRefs::Count(const CRefCountedObjectBase *object) { return object != nullptr ? __atomic_load_n(SSecondWord::Of(object), __ATOMIC_RELAXED) : 0; }

	//----------------------------------------------------------------------------

	namespace
	{
		// Indexed by renderer kind, so the names must follow the order of the enum. Walk rejects
		// kinds past the end before it reads this table.
		const char	*const kWalkScopes[RendererKind__Count] =
		{
			"CParticleRenderMedium::Walk Billboard renderer", "CParticleRenderMedium::Walk Ribbon renderer",
			"CParticleRenderMedium::Walk Mesh renderer", "CParticleRenderMedium::Walk Triangle renderer",
			"CParticleRenderMedium::Walk Decal renderer", "CParticleRenderMedium::Walk Light renderer",
			"CParticleRenderMedium::Walk Sound renderer",
		};

		// Adapts the collector's member test to the plain function pointer that the page cull
		// callback carries; owner is the render medium's m_Owner.
		bool	OwnerCullTest(void *owner, const CAABB &box) { return static_cast<CFrameCollector*>(owner)->CullTest(box); }
	}

	CParticleRenderMedium::CParticleRenderMedium(CFrameCollector *owner, u32 rendererKind)
	:	m_Owner(owner), m_RendererKind(rendererKind)
	{
		SecondRefs::Add(m_Owner);
	}

	// Clear comes first so that no medium or descriptor is left with a callback into a dead
	// object. It sends no empty notice, which would try to take a new reference to this object
	// during its destruction.
	CParticleRenderMedium::~CParticleRenderMedium()
	{
		Clear();
		// The drawer gives up its render resources explicitly, while it still exists, before its
		// reference is dropped.
		if (m_BatchDrawer != nullptr)
			m_BatchDrawer->ReleaseRenderResources();
		m_BatchDrawer = nullptr;
		m_Pairs.Clean();
		m_ActivePairs.Clean();
		SecondRefs::Remove(m_Owner);
	}

	// The second references are added after the push has succeeded, so a failed growth leaves no
	// counts to undo.
	bool	CParticleRenderMedium::_Append(TArray<SMediumRendererPair> &list, const SMediumRendererPair &pair)
	{
		if (list.PushBack(pair) == kInvalidIndex)
			return false;
		SecondRefs::Add(pair.m_Medium);
		SecondRefs::Add(pair.m_Renderer);
		return true;
	}

	void	CParticleRenderMedium::_RemoveAt(TArray<SMediumRendererPair> &list, u32 index)
	{
		// Copied out first, because the removal invalidates the slot and both pointers are still
		// needed to drop their counts.
		const SMediumRendererPair	pair = list[index];
		list.RemoveUnordered(index);
		SecondRefs::Remove(pair.m_Medium);
		SecondRefs::Remove(pair.m_Renderer);
	}

	// Tells whether any pair still names the medium, which is what decides when to subscribe to it
	// and when to unsubscribe.
	bool	CParticleRenderMedium::_HasMedium(const CParticleMedium *medium) const
	{
		for (const SMediumRendererPair &pair : m_Pairs)
		{
			if (pair.m_Medium == medium)
				return true;
		}
		return false;
	}

	// Called once per medium however many of its renderers are filed here, so a single notice does
	// not arrive several times.
	void	CParticleRenderMedium::_Subscribe(CParticleMedium *medium)
	{
		// A chain that cannot grow leaves that one subscription out.
		if (medium->Descriptor() != nullptr)
			medium->Descriptor()->m_OnRendererDataReleased.Add(TCallbackChain<CRendererDataBase*>::Make<CParticleRenderMedium, &CParticleRenderMedium::RemoveRenderer>(this));
		medium->m_OnDestroyed.Add(TCallbackChain<CParticleMedium*>::Make<CParticleRenderMedium, &CParticleRenderMedium::_OnMediumRemoved>(this));
		medium->m_OnActivityChanged.Add(TCallbackChain<SMediumActivity>::Make<CParticleRenderMedium, &CParticleRenderMedium::_OnMediumActiveChanged>(this));
	}

	void	CParticleRenderMedium::_Unsubscribe(CParticleMedium *medium)
	{
		if (medium->Descriptor() != nullptr)
			medium->Descriptor()->m_OnRendererDataReleased.Remove(TCallbackChain<CRendererDataBase*>::Make<CParticleRenderMedium, &CParticleRenderMedium::RemoveRenderer>(this));
		medium->m_OnDestroyed.Remove(TCallbackChain<CParticleMedium*>::Make<CParticleRenderMedium, &CParticleRenderMedium::_OnMediumRemoved>(this));
		medium->m_OnActivityChanged.Remove(TCallbackChain<SMediumActivity>::Make<CParticleRenderMedium, &CParticleRenderMedium::_OnMediumActiveChanged>(this));
	}

	void	CParticleRenderMedium::_FireEmpty()
	{
		// The listeners may drop the last other reference.
		const PParticleRenderMedium	self(this);
		m_OnEmpty.Broadcast(this);
	}

	//----------------------------------------------------------------------------

	bool	CParticleRenderMedium::IsCompatible(const CRendererDataBase *renderer, CStringId storageClass) const
	{
		// Without a drawer there is nothing to compare with, so any renderer fits; the collector
		// has checked the kind beforehand.
		if (m_BatchDrawer == nullptr)
			return true;
		if (!m_BatchDrawer->HasStorageClass(storageClass))
			return false;
		// A render medium can lose its pairs but keep its drawer. The kind is then the one thing
		// left to compare besides the storage class.
		if (m_Pairs.Empty())
			return renderer != nullptr && renderer->RendererClass() == m_RendererKind;
		// The first pair stands for the whole group. The same renderer arriving with another
		// medium matches at once, without asking the drawer.
		const CRendererDataBase	*first = m_Pairs[0].m_Renderer;
		if (renderer == first)
			return true;
		if (renderer == nullptr || renderer->RendererClass() != first->RendererClass())
			return false;
		return m_BatchDrawer->AreRenderersCompatible(first, renderer);
	}

	bool	CParticleRenderMedium::AddRenderer(CRendererDataBase *renderer, CParticleMedium *medium)
	{
		if (renderer == nullptr || medium == nullptr)
			return false;
		const SMediumRendererPair	pair = { medium, renderer };
		// A pair that is already filed counts as success, with no new subscription and no notice
		// to the drawer.
		if (m_Pairs.Contains(pair))
			return true;
		if (m_BatchDrawer == nullptr)
		{
			if (m_Owner != nullptr)
				m_BatchDrawer = m_Owner->_CreateBatchDrawer(this, renderer, medium);
			if (m_BatchDrawer == nullptr)
				return false;
		}
		// These states are read before the lists change. After the append, _HasMedium would be
		// true for any medium and the test for a first active pair would fail.
		const bool	subscribed = _HasMedium(medium);
		const bool	noneActive = m_ActivePairs.Empty();
		const bool	active = !medium->IsInactive();
		if (!_Append(m_Pairs, pair))
			return false;
		if (active && !_Append(m_ActivePairs, pair))
		{
			// The pair just added is the last one, so this takes back exactly that append and
			// leaves both lists as they were.
			_RemoveAt(m_Pairs, m_Pairs.Count() - 1);
			return false;
		}
		if (!subscribed)
			_Subscribe(medium);
		m_BatchDrawer->OnRendererAdded(renderer);
		// Listeners hear of the step from no active pair to one; a second or third active pair is
		// not announced.
		if (active && noneActive)
			m_OnActiveChanged.Broadcast(SRenderMediumActivity{ this, true });
		return true;
	}

	void	CParticleRenderMedium::RemoveMedium(CParticleMedium *medium)
	{
		bool	removed = false;
		// The index stays put after a removal, because an unordered removal puts another pair into
		// that slot and it must be tested too.
		for (u32 i = 0; i < m_Pairs.Count(); )
		{
			if (m_Pairs[i].m_Medium == medium)
			{
				_RemoveAt(m_Pairs, i);
				removed = true;
			}
			else
				++i;
		}
		for (u32 i = 0; i < m_ActivePairs.Count(); )
		{
			if (m_ActivePairs[i].m_Medium == medium)
				_RemoveAt(m_ActivePairs, i);
			else
				++i;
		}
		// A medium with no pair here was not subscribed either, so the collector can call this on
		// its whole list and the others stay silent.
		if (!removed)
			return;
		_Unsubscribe(medium);
		if (m_Pairs.Empty())
			_FireEmpty();
	}

	// Also the callback for a descriptor releasing renderer data. One renderer may be paired with
	// several mediums, so each removal has to decide separately whether its medium is still
	// needed.
	void	CParticleRenderMedium::RemoveRenderer(CRendererDataBase *renderer)
	{
		bool	removed = false;
		for (u32 i = 0; i < m_Pairs.Count(); )
		{
			if (m_Pairs[i].m_Renderer != renderer)
			{
				++i;
				continue;
			}
			CParticleMedium	*medium = m_Pairs[i].m_Medium;
			// Keeps the medium's second count from reaching zero between the removal of its pair
			// and the end of _Unsubscribe.
			SecondRefs::Add(medium);
			_RemoveAt(m_Pairs, i);
			removed = true;
			if (!_HasMedium(medium))
				_Unsubscribe(medium);
			SecondRefs::Remove(medium);
		}
		for (u32 i = 0; i < m_ActivePairs.Count(); )
		{
			if (m_ActivePairs[i].m_Renderer == renderer)
				_RemoveAt(m_ActivePairs, i);
			else
				++i;
		}
		// Announced once, after both lists are up to date, and not when this call found nothing to
		// remove.
		if (removed && m_Pairs.Empty())
			_FireEmpty();
	}

	void	CParticleRenderMedium::_OnMediumActiveChanged(SMediumActivity activity)
	{
		const bool	wasEmpty = m_ActivePairs.Empty();
		if (activity.m_Active)
		{
			for (u32 i = 0; i < m_Pairs.Count(); ++i)
			{
				// The Contains test keeps a repeated activation from listing a pair twice, which
				// would draw it twice in Walk.
				if (m_Pairs[i].m_Medium == activity.m_Medium && !m_ActivePairs.Contains(m_Pairs[i]))
					_Append(m_ActivePairs, m_Pairs[i]);		// a failed growth skips the pair
			}
		}
		else
		{
			for (u32 i = 0; i < m_ActivePairs.Count(); )
			{
				if (m_ActivePairs[i].m_Medium == activity.m_Medium)
					_RemoveAt(m_ActivePairs, i);
				else
					++i;
			}
		}
		// Broadcasts just when the list changes between empty and not empty. Going from 0 to 2
		// active pairs sends one activation, 3 to 2 sends nothing, and 1 to 0 sends a
		// deactivation.
		if (wasEmpty != m_ActivePairs.Empty() && !m_OnActiveChanged.Empty())
			m_OnActiveChanged.Broadcast(SRenderMediumActivity{ this, !m_ActivePairs.Empty() });
	}

	// Removes the pairs and subscriptions without telling the listeners. A caller that needs the
	// collector to forget this render medium has to tell it, as RebuildRenderMediums does.
	void	CParticleRenderMedium::Clear()
	{
		while (!m_Pairs.Empty())
		{
			CParticleMedium	*medium = m_Pairs.Last().m_Medium;
			SecondRefs::Add(medium);
			_RemoveAt(m_Pairs, m_Pairs.Count() - 1);
			if (!_HasMedium(medium))
				_Unsubscribe(medium);
			SecondRefs::Remove(medium);
		}
		while (!m_ActivePairs.Empty())
			_RemoveAt(m_ActivePairs, m_ActivePairs.Count() - 1);
	}

	// Fills the record with one draw request for each active pair that passes the cull test and is
	// accepted by its list. The record should have been cleared, since this adds to what it holds.
	void	CParticleRenderMedium::Walk(SMediumFrameData &record)
	{
		if (record.m_RenderMedium.Get() != this)
			record.m_RenderMedium = this;
		// Past this point the kind is a valid index into kWalkScopes, and StreamContainer finds a
		// list for it.
		if (m_RendererKind >= RendererKind__Count)
			return;
		if (!m_ActivePairs.Empty())
		{
			// The first active pair's cache answers for the whole group. One marked as not
			// renderable ends the walk with no requests, while a missing cache does not.
			const IRendererCacheBase	*cache = m_ActivePairs[0].m_Renderer->m_RendererCache.Get();
			if (cache != nullptr && cache->m_Renderable == 0)
				return;
		}
		CParticleStreamToRenderContainer	*container = record.StreamContainer(m_RendererKind);
		// Set before the first request is created, and also when there are no active pairs.
		// Without an owner the function is null and no page test is supplied.
		container->m_PageCullCallback = SPageCullCallback{ m_Owner, m_Owner != nullptr ? &OwnerCullTest : nullptr };
		if (m_ActivePairs.Empty())
			return;
		for (const SMediumRendererPair &pair : m_ActivePairs)
		{
			QW_PROFILE_SCOPE(kWalkScopes[m_RendererKind]);
			{
				QW_PROFILE_SCOPE("CParticleRenderMedium::Walk - cull test");
				const CParticleStorage	*storage = pair.m_Medium->Storage();
				// A medium without storage is not asked for its bounds; the degenerate box takes
				// their place and still goes through the cull test.
				const CAABB	bounds = storage != nullptr ? pair.m_Medium->Bounds() : CParticleStorageBounds::Degenerate();
				if (m_Owner != nullptr && m_Owner->CullTest(bounds))
					continue;
			}
			bool	added = false;
			switch (m_RendererKind)
			{
			case RendererKind_Billboard:	added = record.m_Billboards.NewDrawRequest(pair.m_Medium, pair.m_Renderer); break;
			case RendererKind_Ribbon:		added = record.m_Ribbons.NewDrawRequest(pair.m_Medium, pair.m_Renderer); break;
			case RendererKind_Mesh:			added = record.m_Meshes.NewDrawRequest(pair.m_Medium, pair.m_Renderer); break;
			case RendererKind_Triangle:		added = record.m_Triangles.NewDrawRequest(pair.m_Medium, pair.m_Renderer); break;
			case RendererKind_Decal:		added = record.m_Decals.NewDrawRequest(pair.m_Medium, pair.m_Renderer); break;
			case RendererKind_Light:		added = record.m_Lights.NewDrawRequest(pair.m_Medium, pair.m_Renderer); break;
			// Sound is the one kind left, as values outside the enum have already returned.
			default:						added = record.m_Sounds.NewDrawRequest(pair.m_Medium, pair.m_Renderer); break;
			}
			if (!added)
				continue;
			// Only the collector publishes renderer caches, and only its own kind.
			const TRefPtr<CRendererCacheBase>	cache(static_cast<CRendererCacheBase*>(pair.m_Renderer->m_RendererCache.Get()));
			// The record's counted reference keeps this cache alive for the frame even if
			// PublishCache replaces it meanwhile. The collector is told about the pair after its
			// cache has been stored, so a failed push skips that notice.
			if (record.m_RendererCaches.PushBack(cache) != kInvalidIndex && m_Owner != nullptr)
				m_Owner->OnRendererCollected(pair.m_Medium, pair.m_Renderer);
		}
	}
}
