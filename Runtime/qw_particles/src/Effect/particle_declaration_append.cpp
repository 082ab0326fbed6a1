// SParticleDeclaration::AppendSamplers and AppendAttributes: the front end's
// sampler and attribute records turned into declaration records.
#include "particle_declaration_names.h"

#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_types.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The front end names the samplers a layer declares for itself
		// "__sampler_<n>"; named ones are the effect's attribute samplers.
		bool	_IsPlainSampler(const CString &name)
		{
			// The array size includes the terminating zero, hence the minus one: the prefix is 10
			// characters. The length is tested first so that memcmp doesn't read past a shorter
			// name.
			static const char	kPrefix[] = "__sampler_";
			return name.Length() >= sizeof(kPrefix) - 1 && std::memcmp(name.Data(), kPrefix, sizeof(kPrefix) - 1) == 0;
		}

		u32		_BaseTypeOf(Nodegraph::EDataType type)
		{
			// A negative script type becomes base type 0. Cast directly, -1 would turn into
			// 4294967295.
			const s32	script = Nodegraph::DataTypeInfo(s32(type)).m_ScriptType;
			return script >= 0 ? u32(script) : 0u;
		}

		// Description flag bits 1 to 5: minimum, maximum, slider, then the
		// single-select drop-down or else the multi-select one.
		u32		_AttributeFlags(const Nodegraph::SFrontendAttribute &a)
		{
			// When there is an export it alone decides the flags, and the record's own minimum and
			// maximum marks are used only without one. An export with both limits and a slider
			// gives 2 + 4 + 8 = 14, and single-select raises that to 30.
			const CParticleNodeTemplateExport	*e = a.m_Export;
			if (e == nullptr)
				return (a.m_HasMin != 0 ? 1u << 1 : 0u) | (a.m_HasMax != 0 ? 1u << 2 : 0u);
			u32	flags = (e->m_HasMin ? 1u << 1 : 0u) | (e->m_HasMax ? 1u << 2 : 0u) | (e->m_UseSlider ? 1u << 3 : 0u);
			if (e->m_DropDownMode == CParticleNodeTemplateExport::DropDown_SingleSelect)
				flags |= 1u << 4;
			else if (e->m_DropDownMode == CParticleNodeTemplateExport::DropDown_MultiSelect)
				flags |= 1u << 5;
			return flags;
		}

		u32		_AttributeSemantic(const Nodegraph::SFrontendAttribute &a)
		{
			const CParticleNodeTemplateExport	*e = a.m_Export;
			if (e == nullptr)
				return 0;
			// An orientation's value lives in the coordinate frame like a 3D coordinate.
			if (e->ExportedType() == Nodegraph::DataType_Orientation)
				return u32(CParticleNodeTemplateExport::Semantic_3DCoordinate);
			return e->m_Semantic >= 0 ? u32(e->m_Semantic) : 0u;
		}
	}

	// Records are appended in order with no search for repeated names. On failure the method stops
	// and returns false without removing what it has added, so the last record may be only partly
	// filled.
	bool	SParticleDeclaration::AppendSamplers(TMemoryView<const Nodegraph::SFrontendSampler> samplers, bool secondary)
	{
		TArray<SSampler>	&list = secondary ? m_SecondarySamplers : m_Samplers;
		for (const Nodegraph::SFrontendSampler &s : samplers)
		{
			const void	*oldData = list.Data();
			const u32	i = list.Emplace(CStringId(s.m_Name), static_cast<const CBaseObject*>(s.m_Key.Get()));
			if (i == kInvalidIndex)
				return false;
			// Only the primary list has a name index. Telling it about a secondary sampler would
			// record an index into the wrong list.
			if (!secondary)
				m_SamplerNames.Appended(list, oldData, &SSampler::m_NameId);
			// The reference is taken after the append, which may have moved the list.
			SSampler	&d = list[i];
			if (!d.m_Description.Assign(s.Text(0)) || !d.m_Category.Assign(s.Text(1)) ||
				!d.m_SourceLocations.CopyFrom(s.m_Location.m_Origins.View()))
				return false;
			if (_IsPlainSampler(s.m_Name))
				d.m_Flags |= SSampler::kFlag_Plain;
			d.m_Data = s.m_Path;
			d.m_Type = SSampler::TypeFromBaseType(s.m_Kind);
		}
		return true;
	}

	bool	SParticleDeclaration::AppendAttributes(TMemoryView<const Nodegraph::SFrontendAttribute> attributes, bool secondary)
	{
		TArray<SAttribute>	&list = secondary ? m_SecondaryAttributes : m_Attributes;
		for (const Nodegraph::SFrontendAttribute &a : attributes)
		{
			const void	*oldData = list.Data();
			const u32	i = list.Emplace(a.m_NameId, _BaseTypeOf(a.m_Type), 0u);
			if (i == kInvalidIndex)
				return false;
			if (!secondary)
				m_AttributeNames.Appended(list, oldData, &SAttribute::m_NameId);
			SAttribute	&d = list[i];
			d.m_DataSemantic = _AttributeSemantic(a);
			// Copying raw bytes keeps the exact bits whatever type the attribute has. The size is
			// the destination's, so the front end's arrays must be at least as large.
			std::memcpy(d.m_Min, a.m_Min, sizeof(d.m_Min));
			std::memcpy(d.m_Max, a.m_Max, sizeof(d.m_Max));
			std::memcpy(d.m_Default, a.m_Default, sizeof(d.m_Default));
			std::memcpy(d.m_StoredDefault, a.m_StoredDefault, sizeof(d.m_StoredDefault));
			d.m_HasStoredDefault = true;
			d.m_Flags |= _AttributeFlags(a);
			if (!d.m_Description.Assign(a.Description()) || !d.m_Category.Assign(a.Category()))
				return false;
			if (a.m_Export != nullptr)
			{
				// The names are gathered in a local list and moved over when complete. Reserving
				// the full count first puts the allocation of the array in the one call that is
				// checked.
				TArray<CString>	names;
				if (!names.Reserve(a.m_Export->m_EnumList.Count()))
					return false;
				for (const CString &name : a.m_Export->m_EnumList)
					names.PushBack(name);
				d.m_EnumList = static_cast<TArray<CString>&&>(names);
			}
		}
		return true;
	}
}
