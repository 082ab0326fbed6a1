// CParticleRenderMedium: the render side's twin of the particle mediums that
// draw through one batch drawer. It holds (medium, renderer) pairs of one
// renderer kind that its drawer accepts together, follows the mediums
// through their notifications, and turns each active pair into a draw
// request of the collected frame (Walk).
//
// - AddRenderer (renderer, medium): the pair once (a second add is true and
//   changes nothing); the drawer is made through the owner on first use; a
//   pair of an awake medium is active at once; a medium's first pair
//   subscribes to its descriptor's renderer notification, its removal and its
//   activity (once per medium, whatever its pair count). The first active
//   pair fires m_OnActiveChanged with true.
// - RemoveMedium / RemoveRenderer drop every pair of a medium or renderer and
//   unsubscribe from a medium that has no pair left; the last pair gone fires
//   m_OnEmpty (holding a reference for the listeners).
// - the medium's activity adds its pairs to or drops them from the active
//   pairs; a change between none and some fires m_OnActiveChanged.
// - Clear unsubscribes and empties both lists without firing.
// - Walk (record): points the record at this render medium; for a kind 0 to 6
//   whose first active pair's cache is renderable, sets the kind's page-cull
//   callback to the owner's CullTest, then per active pair: the owner's
//   CullTest on the medium's bounds (the empty box without storage), a draw
//   request, its renderer cache appended to the record, OnRendererCollected.
//
// Pairs hold plain pointers, made safe by the removal notifications; each
// counts as a second reference (SecondRefs) on its medium and renderer, as
// the render medium does on its owner. No lock of its own: AddRenderer and
// Walk run under the collector's render-medium lock; notifications arrive
// from the simulation side between collections.
#pragma once

#include "rh_frame_data.h"
#include "rh_batch_drawer.h"

#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CFrameCollector;
	class CParticleMedium;
	struct SMediumActivity;

	// The second count of a reference-counted object: references that neither
	// keep it alive nor destroy it, counted for the lists that hold them.
	namespace SecondRefs
	{
		void	Add(const CRefCountedObjectBase *object);
		void	Remove(const CRefCountedObjectBase *object);
		u32		Count(const CRefCountedObjectBase *object);
	}

	struct SMediumRendererPair
	{
		CParticleMedium		*m_Medium = nullptr;
		CRendererDataBase	*m_Renderer = nullptr;

		bool	operator==(const SMediumRendererPair &o) const { return m_Medium == o.m_Medium && m_Renderer == o.m_Renderer; }
	};

	struct SRenderMediumActivity
	{
		CParticleRenderMedium	*m_RenderMedium = nullptr;
		bool					m_Active = false;
	};

	class CParticleRenderMedium : public CRefCountedObject
	{
	public:
		CParticleRenderMedium(CFrameCollector *owner, u32 rendererKind);
		~CParticleRenderMedium() override;

		bool	IsCompatible(const CRendererDataBase *renderer, CStringId storageClass) const;
		bool	AddRenderer(CRendererDataBase *renderer, CParticleMedium *medium);
		void	RemoveMedium(CParticleMedium *medium);
		void	RemoveRenderer(CRendererDataBase *renderer);
		void	Clear();
		void	Walk(SMediumFrameData &record);

		CFrameCollector			*Owner() const { return m_Owner; }
		CRendererBatchDrawer	*BatchDrawer() const { return m_BatchDrawer.Get(); }
		u32		RendererKind() const { return m_RendererKind; }
		TMemoryView<const SMediumRendererPair>	Pairs() const { return m_Pairs.View(); }
		TMemoryView<const SMediumRendererPair>	ActivePairs() const { return m_ActivePairs.View(); }

		TCallbackChain<CParticleRenderMedium*>	m_OnEmpty;
		TCallbackChain<SRenderMediumActivity>	m_OnActiveChanged;

	private:
		void	_OnMediumActiveChanged(SMediumActivity activity);
		void	_OnMediumRemoved(CParticleMedium *medium) { RemoveMedium(medium); }
		void	_Subscribe(CParticleMedium *medium);
		void	_Unsubscribe(CParticleMedium *medium);
		bool	_HasMedium(const CParticleMedium *medium) const;
		// Removes `pair` from `list` (last into place), dropping its second references.
		static void	_RemoveAt(TArray<SMediumRendererPair> &list, u32 index);
		static bool	_Append(TArray<SMediumRendererPair> &list, const SMediumRendererPair &pair);
		void	_FireEmpty();

		CFrameCollector					*m_Owner;
		PRendererBatchDrawer			m_BatchDrawer;
		TArray<SMediumRendererPair>		m_Pairs;
		TArray<SMediumRendererPair>		m_ActivePairs;
		u32								m_RendererKind;
	};

	typedef TRefPtr<CParticleRenderMedium>	PParticleRenderMedium;
}
