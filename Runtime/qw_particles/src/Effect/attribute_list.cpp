// The attribute list: its class definition, its frame listener and the
// rebuilds of what it derives from its declarations.
#include "ps_attribute_list.h"

#include "hbo_class_definition.h"
#include "kr_containers_hash.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	CParticleAttributeList::CParticleAttributeList()
	{
		// Every list, the class prototype included, keeps its defaults in the
		// global frame; a list that cannot register keeps the frame it was built in.
		CCoordinateFrame::AddGlobalFrameListener(_FrameListener());
	}

	CParticleAttributeList::~CParticleAttributeList()
	{
		// Destroy accepts null, so a list that never got a defaults block takes the same path.
		Destroy(m_DefaultAttributes);
		m_DefaultAttributes = nullptr;
		// Lists registered after this one keep their calling order.
		CCoordinateFrame::RemoveGlobalFrameListener(_FrameListener());
	}

	HBO::CClassDefinition	*CParticleAttributeList::BuildClassDefinition(CParticleAttributeList *p)
	{
		typedef CParticleAttributeList	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleAttributeList");
		if (def == nullptr)
			return nullptr;
		// Ties edits of the field to _OnAttributeAndSamplerListChanged, which brings the derived
		// lists and the defaults block back in step with the declarations.
		def->AddField("AttributeAndSamplerList", p->m_AttributeAndSamplerList, HBO::FieldProp_OnModified(&C::_OnAttributeAndSamplerListChanged));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleAttributeList)

	bool	CParticleAttributeList::VirtualLink()
	{
		// The base links first, and a failed base link leaves the derived lists as they were.
		const bool	linked = CBaseObject::VirtualLink();
		if (linked)
			_RebuildAll();
		return linked;
	}

	// Rebuilds before it tells anyone, so the callback and the referencers see lists that already
	// match the edited declarations.
	bool	CParticleAttributeList::_OnAttributeAndSamplerListChanged()
	{
		_RebuildAll();
		if (!m_OnChanged.Empty())
			m_OnChanged(this);
		NotifyReferencers();
		return true;
	}

	// The order matters: the counts size the reservations of both lists, and the defaults block
	// takes its shape and contents from the finished lists.
	void	CParticleAttributeList::_RebuildAll()
	{
		_CountEntries();
		_RebuildAttributeList();
		_RebuildSamplerList();
		_RebuildDefaultAttrs();
	}

	namespace
	{
		// Entries are links to the abstract declaration; a file may hold anything there.
		CParticleAttributeDeclarationAbstract	*EntryAt(const HBO::TClassLink<CParticleAttributeDeclarationAbstract> &link)
		{
			// A null result marks an entry the rebuilds skip, so one unusable link does not stop
			// the others from being gathered.
			return HBO::Cast<CParticleAttributeDeclarationAbstract>(link.TRefPtr<CBaseObject>::Get());
		}
	}

	// Counts by kind without looking at names, so m_AttributeCount is an upper bound for the
	// attribute list. Three attributes of which two share a name count as 3 here, but only 2 are
	// kept later.
	void	CParticleAttributeList::_CountEntries()
	{
		m_AttributeCount = 0;
		m_SamplerCount = 0;
		for (const auto &link : m_AttributeAndSamplerList)
		{
			if (const CParticleAttributeDeclarationAbstract *decl = EntryAt(link))
			{
				if (decl->IsSampler())
					++m_SamplerCount;
				else
					++m_AttributeCount;
			}
		}
	}

	// Fills three parallel arrays: for a kept attribute k they hold its position in the mixed
	// declaration list, its declaration and its slot. Because samplers, duplicates and null
	// entries are left out, k generally differs from the position.
	void	CParticleAttributeList::_RebuildAttributeList()
	{
		m_AttributeIndices.Clear();
		m_AttributeList.Clear();
		m_AttributeSlots.Clear();
		// The names kept so far: the first declaration of a name wins.
		THashMap<CStringView, u32>	names;
		// All the room is taken before anything is added, so a failed reservation leaves the three
		// arrays empty together, not at different lengths.
		if (!m_AttributeIndices.Reserve(m_AttributeCount) || !m_AttributeList.Reserve(m_AttributeCount) ||
			!m_AttributeSlots.Reserve(m_AttributeCount) || !names.Reserve(m_AttributeCount))
			return;
		for (u32 i = 0; i < m_AttributeAndSamplerList.Count(); ++i)
		{
			CParticleAttributeDeclaration	*decl = HBO::Cast<CParticleAttributeDeclaration>(EntryAt(m_AttributeAndSamplerList[i]));
			if (decl == nullptr)
				continue;
			bool	inserted = false;
			// An entry that could not be inserted is dropped like a duplicate; neither reaches the
			// arrays.
			if (names.Insert(decl->m_ExportedName.View(), i, &inserted) == nullptr || !inserted)
				continue;
			m_AttributeIndices.PushBack(i);		// within the reservation
			m_AttributeList.PushBack(decl);
		}

		// Slots count per value size, 1 to 16 bytes.
		u16		counters[16] = {};
		// Attributes of equal size are numbered in list order. Sizes 4, 16, 4, 12 give slots 0, 0,
		// 1, 0. A size outside 1 to 16 gets slot 0 and advances no counter, but is still pushed to
		// keep the arrays parallel.
		for (const CParticleAttributeDeclaration *decl : m_AttributeList)
		{
			const u32	size = Compiler::BaseTypeDesc(decl->m_ExportedType).m_Size;
			u32			slot = 0;
			if (size >= 1 && size <= 16)
				slot = counters[size - 1]++;
			m_AttributeSlots.PushBack(slot);
		}
	}

	// Unlike attributes, samplers are not filtered by name, so the list holds m_SamplerCount
	// entries, or none if the reservation fails.
	void	CParticleAttributeList::_RebuildSamplerList()
	{
		m_SamplerList.Clear();
		if (m_SamplerCount == 0 || !m_SamplerList.Reserve(m_SamplerCount))
			return;
		for (const auto &link : m_AttributeAndSamplerList)
		{
			CParticleAttributeDeclarationAbstract	*decl = EntryAt(link);
			// The static cast relies on IsSampler being true only for sampler declarations.
			if (decl != nullptr && decl->IsSampler())
				m_SamplerList.PushBack(static_cast<CParticleAttributeSamplerDeclaration*>(decl));
		}
	}

	void	CParticleAttributeList::_RebuildDefaultAttrs()
	{
		QW_PROFILE_SCOPE("_RebuildDefaultAttrs");
		const u32	attributeCount = m_AttributeList.Count();
		const u32	samplerCount = m_SamplerList.Count();
		// The shape comes from the built lists, not from m_AttributeCount, because duplicates were
		// dropped and index i must mean the same attribute in both list and block. A block of the
		// right shape is filled again in place; otherwise it is replaced, and a failed allocation
		// leaves the list with no block.
		if (m_DefaultAttributes == nullptr || m_DefaultAttributes->m_AttributeCount != attributeCount || m_DefaultAttributes->m_SamplerCount != samplerCount)
		{
			Destroy(m_DefaultAttributes);
			m_DefaultAttributes = Create(attributeCount, samplerCount);
			if (m_DefaultAttributes == nullptr)
				return;
		}
		TMemoryView<SAttributeValue>	values = SAttributesContainer::AttributeValues(m_DefaultAttributes);
		for (u32 i = 0; i < attributeCount; ++i)
			values[i] = m_AttributeList[i]->GetDefaultValue();
		TMemoryView<PParticleSamplerDescriptor>	samplers = SAttributesContainer::AttributeSamplers(m_DefaultAttributes);
		for (u32 i = 0; i < samplerCount; ++i)
		{
			const CParticleAttributeSamplerDeclaration	*decl = m_SamplerList[i];
			CResourceDescriptor	*desc = decl != nullptr ? HBO::Cast<CResourceDescriptor>(decl->m_AttribSamplerDefaultValue.TRefPtr<CBaseObject>::Get()) : nullptr;
			if (desc == nullptr)
				continue;
			// The flags are added ahead of the build check, so a descriptor built here is built
			// with them.
			desc->AddUsageFlags(decl->m_UsageFlags);
			if (!desc->IsBuilt())
				desc->Build();
			// Comparing the pointers first avoids needless reference changes when the slot already
			// holds this descriptor.
			if (samplers[i].Get() != desc->SamplerDescriptor())
				samplers[i] = desc->m_SamplerDescriptor;
		}
	}

	//----------------------------------------------------------------------------
	// The default values block.

	namespace
	{
		// One allocation holds the header, then the attribute values, then the sampler references.
		// Both counts in the header are needed to walk it.
		constexpr u64	kHeaderSize = sizeof(SAttributesContainer);
		// A reference must be no more than one pointer for the zero fill in Create to stand for
		// null references.
		static_assert(sizeof(PParticleSamplerDescriptor) == sizeof(void*));

		u8	*BlockBytes(const SAttributesContainer *block) { return reinterpret_cast<u8*>(const_cast<SAttributesContainer*>(block)); }
		SAttributeValue				*ValuesOf(const SAttributesContainer *block) { return reinterpret_cast<SAttributeValue*>(BlockBytes(block) + kHeaderSize); }
		// The count is widened to 64 bits before the multiplication, so the offset cannot wrap at
		// 32 bits. With 3 attributes the samplers start 3 * sizeof(SAttributeValue) bytes after
		// the header.
		PParticleSamplerDescriptor	*SamplersOf(const SAttributesContainer *block) { return reinterpret_cast<PParticleSamplerDescriptor*>(BlockBytes(block) + kHeaderSize + u64(block->m_AttributeCount) * sizeof(SAttributeValue)); }

		// Blocks with equal counts have equal offsets, which is what lets CopyInto work element by
		// element.
		bool	SameShape(const SAttributesContainer *a, const SAttributesContainer *b)
		{
			return a->m_AttributeCount == b->m_AttributeCount && a->m_SamplerCount == b->m_SamplerCount;
		}
	}

	// Returns a block with zeroed values and null samplers, or null if the allocation fails. The
	// caller owns it and must release it through Destroy, since a plain free would leave the
	// sampler references held.
	SAttributesContainer	*CParticleAttributeList::Create(u32 attributeCount, u32 samplerCount)
	{
		QW_PROFILE_SCOPE("Create");
		const u64	size = kHeaderSize + u64(attributeCount) * sizeof(SAttributeValue) + u64(samplerCount) * sizeof(PParticleSamplerDescriptor);
		void		*mem = Mem::_RawAlloc(size, 16);
		if (mem == nullptr)
			return nullptr;
		// Zero bytes are null references: the block needs no construction.
		memset(mem, 0, size);
		SAttributesContainer	*block = static_cast<SAttributesContainer*>(mem);
		// The counts must be set before SamplersOf or a view is used, as they give the offset and
		// the lengths.
		block->m_AttributeCount = attributeCount;
		block->m_SamplerCount = samplerCount;
		return block;
	}

	void	CParticleAttributeList::Destroy(SAttributesContainer *block)
	{
		QW_PROFILE_SCOPE("Destroy");
		if (block == nullptr)
			return;
		// No destructor runs on the raw memory, so each reference is dropped by hand before the
		// block is freed.
		PParticleSamplerDescriptor	*samplers = SamplersOf(block);
		for (u32 i = 0; i < block->m_SamplerCount; ++i)
			samplers[i] = nullptr;
		Mem::_RawFree(block);
	}

	SAttributesContainer	*CParticleAttributeList::Copy(const SAttributesContainer *block)
	{
		QW_PROFILE_SCOPE("Copy");
		if (block == nullptr)
			return nullptr;
		SAttributesContainer	*copy = Create(block->m_AttributeCount, block->m_SamplerCount);
		// Create left null references in the copy, so CopyInto can assign over them as live
		// objects.
		if (copy != nullptr)
			CopyInto(block, copy, true, true);
		return copy;
	}

	// Does nothing if a block is null or the shapes differ, so the destination is never partly
	// written for that reason. The two flags let a caller copy values and samplers separately.
	void	CParticleAttributeList::CopyInto(const SAttributesContainer *src, SAttributesContainer *dst, bool copyValues, bool copySamplers)
	{
		if (src == nullptr || dst == nullptr || !SameShape(src, dst))
			return;
		if (copyValues && src->m_AttributeCount != 0)
			memcpy(static_cast<void*>(ValuesOf(dst)), ValuesOf(src), u64(src->m_AttributeCount) * sizeof(SAttributeValue));
		if (!copySamplers)
			return;
		// Samplers are assigned one by one and not copied as bytes, so that the reference counts
		// follow.
		const PParticleSamplerDescriptor	*from = SamplersOf(src);
		PParticleSamplerDescriptor			*to = SamplersOf(dst);
		for (u32 i = 0; i < src->m_SamplerCount; ++i)
		{
			if (to[i].Get() != from[i].Get())
				to[i] = from[i];
		}
	}

	// The views point into the block itself and end with it; a null block gives an empty view.
	TMemoryView<SAttributeValue>	SAttributesContainer::AttributeValues(SAttributesContainer *block)
	{
		return block != nullptr ? TMemoryView<SAttributeValue>(ValuesOf(block), block->m_AttributeCount) : TMemoryView<SAttributeValue>();
	}

	TMemoryView<const SAttributeValue>	SAttributesContainer::AttributeValues(const SAttributesContainer *block)
	{
		return block != nullptr ? TMemoryView<const SAttributeValue>(ValuesOf(block), block->m_AttributeCount) : TMemoryView<const SAttributeValue>();
	}

	TMemoryView<PParticleSamplerDescriptor>	SAttributesContainer::AttributeSamplers(SAttributesContainer *block)
	{
		return block != nullptr ? TMemoryView<PParticleSamplerDescriptor>(SamplersOf(block), block->m_SamplerCount) : TMemoryView<PParticleSamplerDescriptor>();
	}

	TMemoryView<const PParticleSamplerDescriptor>	SAttributesContainer::AttributeSamplers(const SAttributesContainer *block)
	{
		return block != nullptr ? TMemoryView<const PParticleSamplerDescriptor>(SamplersOf(block), block->m_SamplerCount) : TMemoryView<const PParticleSamplerDescriptor>();
	}
}
