// The per-layer front-end output: its payload lists, its creation, clearing
// and look-ups.
#include "ps_nodegraph_frontend_output.h"

#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Plain scan from the front, so when two entries share a name the earlier one is
			// found. A missing name gives kInvalidIndex, which callers have to test before using
			// the result as a position.
			template<typename T>
			u32	FindByName(const TArray<T> &list, CStringId nameId)
			{
				for (u32 i = 0; i < list.Count(); ++i)
				{
					if (list[i].m_NameId == nameId)
						return i;
				}
				return kInvalidIndex;
			}

			// The self name is interned once; every output names its received
			// payload with it.
			CStringId	SelfNameId()
			{
				// Constructed on the first call rather than at program start, so interning does
				// not depend on the order in which static objects are set up.
				static const CStringId	id("self");
				return id;
			}
		}

		u32	SPayloadElementList::Find(CStringId nameId) const { return FindByName(m_Elements, nameId); }

		// Adds without looking for the name first. A caller that wants names to stay unique has to
		// call Find beforehand, because Find would keep returning the older entry of a duplicate.
		u32	SPayloadElementList::Append(CStringId nameId, EDataType type, u32 builtin)
		{
			SPayloadElement	e;
			e.m_NameId = nameId;
			e.m_Type = type;
			e.m_Builtin = builtin;
			return m_Elements.PushBack(e);
		}

		u32	SSpatialPayloadList::Find(CStringId nameId) const { return FindByName(m_Elements, nameId); }

		u32	SSpatialPayloadList::Append(CStringId nameId, EDataType type)
		{
			SSpatialPayloadElement	e;
			e.m_NameId = nameId;
			e.m_Type = type;
			return m_Elements.PushBack(e);
		}

		namespace
		{
			// The owners keep a pointer to the first text and cast it back to this struct to free
			// or reuse it. That works because the array is the first member, so nothing may be
			// placed before it.
			struct STextPair
			{
				CStringLocalized	m_Texts[2];
			};
		}

		SFrontendSampler::~SFrontendSampler()
		{
			if (m_Texts != nullptr)
				Mem::Delete(reinterpret_cast<STextPair*>(m_Texts));
		}

		// Takes over the text pair instead of copying the strings, so a move needs no allocation
		// for them.
		SFrontendSampler::SFrontendSampler(SFrontendSampler &&o)
		:	m_Name(o.m_Name)
		,	m_Kind(o.m_Kind)
		,	m_Key(o.m_Key)
		,	m_Path(o.m_Path)
		,	m_Location(static_cast<SCompilerLocation&&>(o.m_Location))
		,	m_Texts(o.m_Texts)
		{
			// Both objects would otherwise free the same pair in their destructors.
			o.m_Texts = nullptr;
		}

		SFrontendSampler	&SFrontendSampler::operator=(SFrontendSampler &&o)
		{
			// Without this test a self-move would destroy the texts before reading them.
			if (this != &o)
			{
				// Assignment is the destructor followed by the move constructor, so the list of
				// fields lives in one place. A new field has to be added to the move constructor
				// or it is lost here too.
				this->~SFrontendSampler();
				new (this) SFrontendSampler(static_cast<SFrontendSampler&&>(o));
			}
			return *this;
		}

		// The pair is allocated on the first call and reused by later ones. The sampler ends up
		// with both texts or with two cleared ones, so a false return leaves no half-set state.
		bool	SFrontendSampler::SetTexts(const CStringLocalized &first, const CStringLocalized &second)
		{
			STextPair	*pair = m_Texts != nullptr ? reinterpret_cast<STextPair*>(m_Texts) : Mem::New<STextPair>();
			m_Texts = pair != nullptr ? pair->m_Texts : nullptr;
			if (pair == nullptr)
				return false;
			// The second text is not tried when the first fails; the clearing below covers either
			// case.
			if (pair->m_Texts[0].Assign(first) && pair->m_Texts[1].Assign(second))
				return true;
			pair->m_Texts[0].Clear();
			pair->m_Texts[1].Clear();
			return false;
		}

		// Missing texts and an index above 1 both give the shared empty string, so callers need no
		// null test. The reference points into the owned pair and ends with it.
		const CStringLocalized	&SFrontendSampler::Text(u32 index) const
		{
			return m_Texts != nullptr && index < 2 ? m_Texts[index] : CStringLocalized::s_Empty;
		}

		SFrontendAttribute::~SFrontendAttribute()
		{
			if (m_Texts != nullptr)
				Mem::Delete(reinterpret_cast<STextPair*>(m_Texts));
		}

		// Plain fields move in the initialiser list and the four value arrays are copied as raw
		// bytes. The text pair changes owner, as it does for a sampler.
		SFrontendAttribute::SFrontendAttribute(SFrontendAttribute &&o)
		:	m_NameId(o.m_NameId)
		,	m_Type(o.m_Type)
		,	m_Export(o.m_Export)
		,	m_HasMin(o.m_HasMin)
		,	m_HasMax(o.m_HasMax)
		,	m_MetaWord(o.m_MetaWord)
		,	m_Texts(o.m_Texts)
		{
			__builtin_memcpy(m_Default, o.m_Default, sizeof(m_Default));
			__builtin_memcpy(m_Min, o.m_Min, sizeof(m_Min));
			__builtin_memcpy(m_Max, o.m_Max, sizeof(m_Max));
			__builtin_memcpy(m_StoredDefault, o.m_StoredDefault, sizeof(m_StoredDefault));
			o.m_Texts = nullptr;
		}

		SFrontendAttribute	&SFrontendAttribute::operator=(SFrontendAttribute &&o)
		{
			if (this != &o)
			{
				this->~SFrontendAttribute();
				new (this) SFrontendAttribute(static_cast<SFrontendAttribute&&>(o));
			}
			return *this;
		}

		// Slot 0 is the category and slot 1 the description, the order that Category and
		// Description read. On failure both are cleared together.
		bool	SFrontendAttribute::SetTexts(const CStringLocalized &category, const CStringLocalized &description)
		{
			STextPair	*pair = m_Texts != nullptr ? reinterpret_cast<STextPair*>(m_Texts) : Mem::New<STextPair>();
			m_Texts = pair != nullptr ? pair->m_Texts : nullptr;
			if (pair == nullptr)
				return false;
			if (pair->m_Texts[0].Assign(category) && pair->m_Texts[1].Assign(description))
				return true;
			pair->m_Texts[0].Clear();
			pair->m_Texts[1].Clear();
			return false;
		}

		const CStringLocalized	&SFrontendAttribute::Category() const { return m_Texts != nullptr ? m_Texts[0] : CStringLocalized::s_Empty; }
		const CStringLocalized	&SFrontendAttribute::Description() const { return m_Texts != nullptr ? m_Texts[1] : CStringLocalized::s_Empty; }

		CFrontendOutput::CFrontendOutput(const CParticleEffect *effect)
		:	m_Effect(effect)
		{
			m_ReceivedPayload.m_NameId = SelfNameId();
		}

		CFrontendOutput::~CFrontendOutput()
		{
		}

		CFrontendOutput	*CFrontendOutput::Create(const CParticleEffect *effect)
		{
			return Mem::New<CFrontendOutput>(effect);
		}

		// The counterpart of Create: the object comes from Mem::New and has to go back through
		// Mem::Delete. Null is accepted.
		void	CFrontendOutput::Destroy(CFrontendOutput *output)
		{
			if (output != nullptr)
				Mem::Delete(output);
		}

		// m_Effect is left alone, so the output stays tied to the effect it was created for and
		// can be filled again.
		void	CFrontendOutput::Clear()
		{
			m_Samplers.Clean();
			m_SpatialLayers.Clean();
			m_Events.Clean();
			m_Attributes.Clean();
			m_ReceivedPayload.m_Payload.m_Elements.Clean();
			// Set again here as in the constructor, so the received payload has its name after a
			// clear as well.
			m_ReceivedPayload.m_NameId = SelfNameId();
			m_Value0 = 0;
			// Zero would be a valid position, so "none" has to be kInvalidIndex.
			m_Index0 = kInvalidIndex;
			m_Value1 = 0;
			m_Ranges.Clean();
			m_Renderers.Clear();
			m_RendererLocations.Clean();
			m_RemovedSamplers.Clean();
			m_RepeatedAttributes.Clean();
			// The two build pointers are dropped, not freed.
			m_BuildOptions = nullptr;
			m_BuildArgs = nullptr;
			m_StageCount = 0;
		}

		// Equal ranges share one slot. Starting from an empty list, interning A, B and A again
		// gives 0, 1 and 0, with two entries stored.
		u32	CFrontendOutput::InternRange(const SValueRange &range)
		{
			const u32	found = m_Ranges.IndexOf(range);
			return found != kInvalidIndex ? found : m_Ranges.PushBack(range);
		}

		u32	CFrontendOutput::FindEvent(CStringId nameId) const { return FindByName(m_Events, nameId); }
		u32	CFrontendOutput::FindAttribute(CStringId nameId) const { return FindByName(m_Attributes, nameId); }

		// Spatial layers are matched by their numeric m_Id, so the name look-up cannot serve here.
		u32	CFrontendOutput::FindSpatialLayer(u32 id) const
		{
			for (u32 i = 0; i < m_SpatialLayers.Count(); ++i)
			{
				if (m_SpatialLayers[i].m_Id == id)
					return i;
			}
			return kInvalidIndex;
		}
	}
}
