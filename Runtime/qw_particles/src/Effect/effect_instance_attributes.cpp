/*
 * Keeps an instance's attribute values in up to two places: an override block the instance owns
 * and, once registered, its row in the medium collection. Without a block, the effect's default
 * block is read but never written; operations that need storage of their own copy it first.
 * SetRawAttribute updates whichever of the two exist, and GetRawAttribute prefers the block, then
 * the row, then the defaults. Samplers are kept in the block only. Indexes are positions in the
 * effect's attribute list, which also supplies each attribute's row column.
 */
#include "effect_instance_internal.h"

#include "kr_mem.h"
#include "cp_value_types.h"

#include <cstring>

namespace Flarewisp
{
	using namespace EffectInternal;

	namespace
	{
		// Two blocks fit each other when both counts agree; a null block fits nothing.
		bool	SameShape(const SAttributesContainer *a, const SAttributesContainer *b)
		{
			return a != nullptr && b != nullptr && a->m_AttributeCount == b->m_AttributeCount && a->m_SamplerCount == b->m_SamplerCount;
		}

		u32	ByteSizeOf(const CParticleAttributeDeclaration *decl)
		{
			return decl != nullptr ? Compiler::BaseTypeDesc(decl->m_ExportedType).m_Size : 0;
		}

		// The (byte size, column) of every attribute of the list, in order; an
		// attribute without a column gets size 0 (skipped by the collection).
		bool	ColumnsOf(const CParticleAttributeList *list, u32 count, TArray<CParticleMediumCollection::SAttributeColumn> &out)
		{
			if (!out.Resize(count))
				return false;
			for (u32 i = 0; i < count; ++i)
			{
				// The count comes from a block and may be larger than the list. Entries past the
				// end get no declaration, and so size 0.
				const CParticleAttributeDeclaration	*decl = i < list->m_AttributeList.Count() ? list->m_AttributeList[i] : nullptr;
				out[i].m_ByteSize = i < list->m_AttributeSlots.Count() ? ByteSizeOf(decl) : 0;
				out[i].m_Column = i < list->m_AttributeSlots.Count() ? list->m_AttributeSlots[i] : 0;
			}
			return true;
		}
	}

	const CParticleAttributeList	*CParticleEffectInstance::_AttributeList() const
	{
		return AttributeList(m_Effect);
	}

	// Sends the block's values to the row in one call. Without a list or a row it does nothing, so
	// it can be called before registration.
	void	CParticleEffectInstance::_WriteAttributesToRow(const SAttributesContainer *block)
	{
		const CParticleAttributeList	*list = _AttributeList();
		if (block == nullptr || list == nullptr || !IsRegistered() || m_MediumCollection == nullptr)
			return;
		TArray<CParticleMediumCollection::SAttributeColumn>	columns;
		if (!ColumnsOf(list, block->m_AttributeCount, columns))
			return;
		m_MediumCollection->WriteEffectAttributes(columns.View(), SAttributesContainer::AttributeValues(block).Data()->m_Bytes, m_ID);
	}

	// The reverse direction: the row's current values replace those in the block. Sampler slots
	// are not involved.
	void	CParticleEffectInstance::_ReadAttributesFromRow(SAttributesContainer *block)
	{
		const CParticleAttributeList	*list = _AttributeList();
		if (block == nullptr || list == nullptr || !IsRegistered() || m_MediumCollection == nullptr || block->m_AttributeCount == 0)
			return;
		TArray<CParticleMediumCollection::SAttributeColumn>	columns;
		if (!ColumnsOf(list, block->m_AttributeCount, columns))
			return;
		m_MediumCollection->ReadEffectAttributes(columns.View(), SAttributesContainer::AttributeValues(block).Data()->m_Bytes, m_ID);
	}

	// The pointer is borrowed and stops being valid when the overrides are replaced or destroyed.
	// A value that SetRawAttribute stored in the row alone does not show up here.
	const SAttributesContainer	*CParticleEffectInstance::EffectiveAttributes() const
	{
		if (m_AttributeOverrides != nullptr)
			return m_AttributeOverrides;
		const CParticleAttributeList	*list = _AttributeList();
		return list != nullptr ? list->m_DefaultAttributes : nullptr;
	}

	// Makes the override block match source, or the effect's defaults when source is null. If
	// neither exists the overrides are dropped, which counts as success. The two copy flags matter
	// only when an existing block is reused; a new block is a full copy.
	bool	CParticleEffectInstance::_SetAttributeList(const CParticleAttributeList *list, const SAttributesContainer *source, bool copyValues, bool copySamplers)
	{
		const bool	callerSource = source != nullptr;
		if (source == nullptr)
			source = list != nullptr ? list->m_DefaultAttributes : nullptr;
		if (source == nullptr)
		{
			CParticleAttributeList::Destroy(m_AttributeOverrides);
			m_AttributeOverrides = nullptr;
			return true;
		}
		// A block of the same shape is updated in place. A source that is the override block
		// itself matches its own shape, so it never reaches the Destroy call below.
		if (SameShape(m_AttributeOverrides, source))
		{
			CParticleAttributeList::CopyInto(source, m_AttributeOverrides, copyValues, copySamplers);
			if (IsRegistered())
				_WriteAttributesToRow(source);
			return true;
		}
		// Has to be noted before Destroy, because it decides below which way the values are
		// copied.
		const bool	hadOverrides = m_AttributeOverrides != nullptr;
		CParticleAttributeList::Destroy(m_AttributeOverrides);
		m_AttributeOverrides = CParticleAttributeList::Copy(source);
		if (IsRegistered() && m_AttributeOverrides != nullptr)
		{
			// Values the caller chose, or defaults that replace earlier overrides, go to the row.
			// A first block made from defaults takes the row's values instead: if SetRawAttribute
			// stored 5 in the row while there was no block, the new block holds 5 and not the
			// default.
			if (callerSource || hadOverrides)
				_WriteAttributesToRow(m_AttributeOverrides);
			else
				_ReadAttributesFromRow(m_AttributeOverrides);	// keeps values written straight into the row
		}
		return m_AttributeOverrides != nullptr;
	}

	// Compares name ids rather than text and returns the first match. An empty name, an unknown
	// name and a missing list all give CGuid::INVALID.
	u32	CParticleEffectInstance::FindAttributeId(const CString &name) const
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		if (list == nullptr || name.Empty())
			return CGuid::INVALID;
		const CStringId	id(name);
		for (u32 i = 0; i < list->m_AttributeList.Count(); ++i)
		{
			if (list->m_AttributeList[i] != nullptr && list->m_AttributeList[i]->ExportedNameId() == id)
				return i;
		}
		return CGuid::INVALID;
	}

	const CParticleAttributeDeclaration	*CParticleEffectInstance::AttributeDeclaration(u32 index) const
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		return list != nullptr && index < list->m_AttributeList.Count() ? list->m_AttributeList[index] : nullptr;
	}

	u32	CParticleEffectInstance::FindAttributeSamplerId(const CString &name) const
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		if (list == nullptr || name.Empty())
			return CGuid::INVALID;
		const CStringId	id(name);
		for (u32 i = 0; i < list->m_SamplerList.Count(); ++i)
		{
			if (list->m_SamplerList[i] != nullptr && list->m_SamplerList[i]->ExportedNameId() == id)
				return i;
		}
		return CGuid::INVALID;
	}

	u32	CParticleEffectInstance::AttributeSamplerCount() const
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		return list != nullptr ? list->m_SamplerList.Count() : 0;
	}

	const CParticleAttributeSamplerDeclaration	*CParticleEffectInstance::AttributeSamplerDeclaration(u32 index) const
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		return list != nullptr && index < list->m_SamplerList.Count() ? list->m_SamplerList[index] : nullptr;
	}

	// Stores one value, read from data16 in the layout baseType describes. With raw set, the type
	// need not match the declaration and the value is not clamped.
	bool	CParticleEffectInstance::SetRawAttribute(u32 index, u32 baseType, const void *data16, bool raw)
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		if (list == nullptr || data16 == nullptr)
			return false;
		if (index >= list->m_AttributeList.Count() || index >= list->m_AttributeSlots.Count() || list->m_AttributeList[index] == nullptr)
			return false;
		const CParticleAttributeDeclaration	*decl = list->m_AttributeList[index];
		if (!raw && s32(baseType) != s32(decl->m_ExportedType))
			return false;
		// An unregistered instance has no row, so it needs a block to hold the value. A registered
		// one without a block is content with the row.
		if (!IsRegistered() && m_AttributeOverrides == nullptr && !_SetAttributeList(list, nullptr, true, true))
			return false;

		// Bools: one byte per component, 0x00 or 0xFF; others one 32-bit word each.
		SAttributeValue	value;
		const u32		dimension = Compiler::DimensionOf(s32(baseType));
		const u8		*in = static_cast<const u8*>(data16);
		if (Compiler::IsBoolType(s32(baseType)))
		{
			// Negating the comparison gives 0 or -1, and -1 cut to a byte is 0xFF, so an input
			// byte of 3 is stored as 0xFF.
			for (u32 c = 0; c < dimension; ++c)
				value.m_Bytes[c] = u8(-s32(in[c] != 0));
		}
		else
			memcpy(value.m_Word, in, u64(dimension < 4 ? dimension : 4) * 4);
		if (!raw)
			decl->ClampValue(value);

		// The block and the row are both updated where they exist. Changing only the row would
		// leave GetRawAttribute returning the old value from the block.
		if (m_AttributeOverrides != nullptr && index < m_AttributeOverrides->m_AttributeCount)
			SAttributesContainer::AttributeValues(m_AttributeOverrides)[index] = value;
		if (IsRegistered() && m_MediumCollection != nullptr)
			m_MediumCollection->WriteEffectAttribute(ByteSizeOf(decl), list->m_AttributeSlots[index], m_ID, value.m_Bytes);
		return true;
	}

	// Copies one value out in the layout baseType describes. With ignoreType set, the size written
	// follows baseType and not the declaration, so out16 must have room for the requested type.
	bool	CParticleEffectInstance::GetRawAttribute(u32 index, u32 baseType, void *out16, bool ignoreType) const
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		if (list == nullptr || out16 == nullptr || index >= list->m_AttributeList.Count() || list->m_AttributeList[index] == nullptr)
			return false;
		const CParticleAttributeDeclaration	*decl = list->m_AttributeList[index];
		if (!ignoreType && s32(baseType) != s32(decl->m_ExportedType))
			return false;

		SAttributeValue	value;
		bool			found = false;
		if (IsRegistered() && m_AttributeOverrides != nullptr && index < m_AttributeOverrides->m_AttributeCount)
		{
			value = SAttributesContainer::AttributeValues(m_AttributeOverrides)[index];
			found = true;
		}
		else if (IsRegistered() && m_MediumCollection != nullptr && index < list->m_AttributeSlots.Count())
			found = m_MediumCollection->ReadEffectAttribute(ByteSizeOf(decl), list->m_AttributeSlots[index], m_ID, value.m_Bytes);
		// Reached when the instance is unregistered or the row could not supply the value. An
		// index beyond the block is a failure, and out16 is left untouched.
		if (!found)
		{
			const SAttributesContainer	*block = m_AttributeOverrides != nullptr ? m_AttributeOverrides : list->m_DefaultAttributes;
			if (block == nullptr || index >= block->m_AttributeCount)
				return false;
			value = SAttributesContainer::AttributeValues(block)[index];
		}
		const u32	dimension = Compiler::DimensionOf(s32(baseType));
		u8			*out = static_cast<u8*>(out16);
		if (Compiler::IsBoolType(s32(baseType)))
		{
			// Stored true bytes of 0xFF come back as 1, so callers see plain 0 or 1. Other types
			// copy 4 bytes per component, 12 for three components and at most 16.
			for (u32 c = 0; c < dimension; ++c)
				out[c] = value.m_Bytes[c] != 0 ? 1 : 0;
		}
		else
			memcpy(out, value.m_Word, u64(dimension < 4 ? dimension : 4) * 4);
		return true;
	}

	bool	CParticleEffectInstance::SetAttributeSampler(u32 index, const TRefPtr<CParticleSamplerDescriptor> &sampler)
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		if (list == nullptr)
			return false;
		// A sampler can only be placed in a block of the instance's own, so one is made from the
		// defaults if needed.
		if (m_AttributeOverrides == nullptr && !_SetAttributeList(list, nullptr, true, true))
			return false;
		if (m_AttributeOverrides == nullptr || index >= m_AttributeOverrides->m_SamplerCount || index >= list->m_SamplerList.Count() || list->m_SamplerList[index] == nullptr)
			return false;
		const CParticleAttributeSamplerDeclaration	*decl = list->m_SamplerList[index];
		const PParticleSamplerDescriptor			&fallback = decl->GetDefaultSamplerDescriptor();
		TMemoryView<PParticleSamplerDescriptor>		slots = SAttributesContainer::AttributeSamplers(m_AttributeOverrides);
		PParticleSamplerDescriptor	next = sampler;
		// Null means going back to the declared default. If there is none, the slot is simply
		// emptied.
		if (next == nullptr)
		{
			if (fallback == nullptr)
			{
				slots[index] = nullptr;
				return true;
			}
			next = fallback;
		}
		// The default fixes the kind of sampler the slot accepts. Without a default, any kind is
		// taken.
		if (fallback != nullptr && fallback->SamplerKindID() != next->SamplerKindID())
			return false;
		slots[index] = next;
		return true;
	}

	bool	CParticleEffectInstance::SetAttributes(const SAttributesContainer *source, bool copyValues, bool copySamplers)
	{
		CAssetScope	scope(m_Effect);
		const CParticleAttributeList	*list = _AttributeList();
		// An effect without an attribute list has nothing to set, which counts as success.
		if (list == nullptr)
			return true;
		// A registered instance that has a block keeps it. With no source and no defaults the
		// block stays as it is here, whereas _SetAttributeList would drop it.
		if (IsRegistered() && m_AttributeOverrides != nullptr)
		{
			if (source == nullptr)
				source = list->m_DefaultAttributes;
			if (source == nullptr)
				return true;
			if (SameShape(m_AttributeOverrides, source))
				CParticleAttributeList::CopyInto(source, m_AttributeOverrides, copyValues, copySamplers);
			_WriteAttributesToRow(source);
			return true;
		}
		return _SetAttributeList(list, source, copyValues, copySamplers);
	}

	// The null source selects the effect's default block. If there is no list or no default block,
	// the overrides are destroyed.
	void	CParticleEffectInstance::ResetAttributes()
	{
		CAssetScope	scope(m_Effect);
		_SetAttributeList(_AttributeList(), nullptr, true, true);
	}
}
