// CParticleAttributeList: the attributes and attribute samplers an effect
// exports, in the author's order ("AttributeAndSamplerList", links to
// declarations; entries may be null), and what the runtime derives from them:
// - m_AttributeList: the unique value attributes in list order (the first
//   declaration of a name wins), m_AttributeIndices their positions in the
//   list, m_AttributeSlots their slot among the attributes of the same value
//   size (float and int share the 4-byte counter);
// - m_SamplerList: every sampler declaration in list order (duplicate names
//   kept);
// - m_DefaultAttributes: the default values block, one 16-byte default per
//   unique attribute, one counted sampler-descriptor reference per sampler;
//   null when it could not be allocated (users accept a null block).
// m_AttributeCount / m_SamplerCount count the non-null entries, duplicates
// included.
//
// The derived state is rebuilt when the list is linked after loading, when
// the field or a linked declaration changes (then m_OnChanged runs and the
// referencers are told), and its defaults when the global coordinate frame
// changes (every list listens to the frame from construction to destruction).
// The block is rewritten in place when its shape stays, so changing a default
// value keeps the same block.
//
// SAttributesContainer, the block: one 16-byte aligned allocation of
// 16 + 16·A + 8·S bytes: A and S (u32 each), 8 zero bytes, A values, S
// references. Create / Copy / CopyInto / Destroy manage it; the block owns
// one reference to every non-null descriptor it holds.
//
// No lock of its own: rebuilds run on the thread that links or edits the
// effect or changes the global frame.
#pragma once

#include "ps_attributes.h"

#include "kr_callback_chain.h"
#include "kr_containers_array.h"
#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	struct SAttributesContainer
	{
		u32		m_AttributeCount;
		u32		m_SamplerCount;
		u32		m_Reserved[2];

		static TMemoryView<SAttributeValue>			AttributeValues(SAttributesContainer *block);
		static TMemoryView<const SAttributeValue>	AttributeValues(const SAttributesContainer *block);
		static TMemoryView<PParticleSamplerDescriptor>			AttributeSamplers(SAttributesContainer *block);
		static TMemoryView<const PParticleSamplerDescriptor>	AttributeSamplers(const SAttributesContainer *block);
	};
	static_assert(sizeof(SAttributesContainer) == 16);

	class CParticleAttributeList : public HBO::TBaseObjectConstructor<CParticleAttributeList>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleAttributeList);
	public:
		typedef TCallbackChain<CParticleAttributeList*>	CListeners;

		CParticleAttributeList();
		~CParticleAttributeList() override;

		bool	VirtualLink() override;

		// The default values block. Create gives a zero-filled block, null when
		// out of memory; Copy a block holding its own references (null when it
		// cannot be created); CopyInto does nothing when `dst` is null or the
		// shapes differ; Destroy releases the references and frees the block
		// (null is accepted).
		static SAttributesContainer	*Create(u32 attributeCount, u32 samplerCount);
		static SAttributesContainer	*Copy(const SAttributesContainer *block);
		static void					CopyInto(const SAttributesContainer *src, SAttributesContainer *dst, bool copyValues, bool copySamplers);
		static void					Destroy(SAttributesContainer *block);

		// Rebuilds the defaults block from the derived lists (also the list's
		// coordinate-frame listener).
		void	_RebuildDefaultAttrs();

		HBO::TFieldArray<HBO::TClassLink<CParticleAttributeDeclarationAbstract>>	m_AttributeAndSamplerList;
		CListeners								m_OnChanged;
		TArray<u32>								m_AttributeIndices;
		TArray<CParticleAttributeDeclaration*>	m_AttributeList;
		TArray<CParticleAttributeSamplerDeclaration*>	m_SamplerList;
		TArray<u32>								m_AttributeSlots;
		SAttributesContainer					*m_DefaultAttributes = nullptr;
		u32										m_AttributeCount = 0;
		u32										m_SamplerCount = 0;

	private:
		bool	_OnAttributeAndSamplerListChanged();
		void	_OnGlobalFrameChanged(ECoordinateFrame) { _RebuildDefaultAttrs(); }
		void	_CountEntries();
		void	_RebuildAttributeList();
		void	_RebuildSamplerList();
		void	_RebuildAll();
		CCoordinateFrame::SListener	_FrameListener() { return CCoordinateFrame::MakeListener<CParticleAttributeList, &CParticleAttributeList::_OnGlobalFrameChanged>(this); }
	};

	typedef TRefPtr<CParticleAttributeList>	PParticleAttributeList;
}
