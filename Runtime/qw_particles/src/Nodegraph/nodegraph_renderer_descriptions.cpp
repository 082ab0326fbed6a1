// Renderer descriptions: the built-in inputs of each kind, and their filling
// by the renderer nodes.
#include "ps_nodegraph_nodes_render.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Builds the descriptions that tell a renderer which particle fields and properties it
		// reads. Each kind's constructor lists its built-in inputs in two parallel arrays, one for
		// names and one for semantics. A renderer node then adds its features, extra per-particle
		// inputs and properties, and a description that cannot be completed is taken out of the
		// output again. BindPin and RenameField later connect the inputs to particle fields by
		// name id. CFrontendRenderers keeps one array per kind and also offers them all under one
		// flat index.
		u32		CRendererBase::FindParticleInput(u32 pinNameId) const
		{
			for (u32 i = 0; i < m_ParticleInputs.Count(); ++i)
			{
				if (m_ParticleInputs[i].m_PinNameId == pinNameId)
					return i;
			}
			return kInvalidIndex;
		}

		// Points the input of this pin at a particle field and returns its position, so binding
		// General.Size on a billboard returns 1. The id 0 stands for no pin and never binds, even
		// if an input holds it.
		u32		CRendererBase::BindPin(u32 pinNameId, u32 fieldNameId, u32 fieldType)
		{
			const u32	k = FindParticleInput(pinNameId);
			if (k != kInvalidIndex && pinNameId != 0)
			{
				m_ParticleInputs[k].m_StreamNameId = fieldNameId;
				m_ParticleInputs[k].m_FieldType = fieldType;
				return k;
			}
			return kInvalidIndex;
		}

		void	CRendererBase::RenameField(u32 oldNameId, u32 newNameId)
		{
			// The loop does not stop at the first match, because several inputs may read the same
			// field.
			for (SRendererParticleInput &input : m_ParticleInputs)
			{
				if (input.m_StreamNameId == oldNameId)
					input.m_StreamNameId = newNameId;
			}
		}

		bool	CRendererBase::BindsField(u32 fieldNameId) const
		{
			for (const SRendererParticleInput &input : m_ParticleInputs)
			{
				if (input.m_StreamNameId == fieldNameId)
					return true;
			}
			return false;
		}

		bool	CRendererBase::IsInputUnbound(u32 position) const
		{
			// Inputs start with an invalid storage index and count as unbound until one is set. A
			// position past the end is not reported as unbound.
			return position < m_InputSemantics.Count() && m_InputSemantics[position].m_StorageIndex == kInvalidIndex;
		}

		void	CRendererBase::_AddBuiltIns(const SBuiltIn *inputs, u32 count)
		{
			// Both arrays get their room first, so the pushes below cannot fail and a position
			// means the same input in both. A constructor cannot return a failure, so it is kept
			// in m_Complete, which _FillRendererDescription checks.
			if (!m_ParticleInputs.Reserve(count) || !m_InputSemantics.Reserve(count))
			{
				m_Complete = false;
				return;
			}
			for (u32 i = 0; i < count; ++i)
			{
				// The name goes to one of two places: a stream input names its particle field at
				// once, while a pin input gets only its pin name and waits for BindPin.
				const u32	id = CStringId(inputs[i].m_Name).Id();
				SRendererParticleInput	input;
				(inputs[i].m_Stream ? input.m_StreamNameId : input.m_PinNameId) = id;
				m_ParticleInputs.PushBack(input);
				m_InputSemantics.PushBack(SRendererInputSemantic{ inputs[i].m_Semantic, kInvalidIndex });
			}
		}

// Variadic because the rows contain commas, which would otherwise split them into several macro
// arguments. Each use gets its own static table.
#define QW_BUILT_INS(...)	do { static const SBuiltIn kInputs[] = { __VA_ARGS__ }; _AddBuiltIns(kInputs, QW_ARRAY_COUNT(kInputs)); } while (0)

		CRendererBillboard::CRendererBillboard()
		{
			QW_BUILT_INS({ "General.Position", 0, false }, { "General.Size", 1, false }, { "General.Enabled", 2, false }, { "Transparent.SortKey", 3, false },
						 { "General.Axis", 4, false }, { "General.NormalAxis", 5, false }, { "General.Rotation", 6, false }, { "General.Size2", 7, false });
		}
		// SelfID and ParentID are stream inputs: they have a field from the start, and
		// FindParticleInput does not find them by these names, as it compares pin names only.
		CRendererRibbon::CRendererRibbon()
		{
			QW_BUILT_INS({ "General.Position", 0, false }, { "General.Size", 1, false }, { "General.Enabled", 2, false }, { "Transparent.SortKey", 3, false },
						 { "General.Axis", 8, false }, { "SelfID", 9, true }, { "ParentID", 10, true });
		}
		// General.Scale takes the semantic that General.Size has on billboards and ribbons, so the
		// same number can belong to different pin names.
		CRendererMesh::CRendererMesh()
		{
			QW_BUILT_INS({ "General.Position", 0, false }, { "General.Scale", 1, false }, { "General.Enabled", 2, false }, { "Transparent.SortKey", 3, false },
						 { "General.MeshID", 13, false }, { "General.Orientation", 14, false });
		}
		// The first corner uses the semantic of General.Position in the other kinds; the two
		// further corners have numbers of their own.
		CRendererTriangle::CRendererTriangle()
		{
			QW_BUILT_INS({ "General.Position1", 0, false }, { "General.Position2", 11, false }, { "General.Position3", 12, false }, { "General.Enabled", 2, false },
						 { "Transparent.SortKey", 3, false });
		}
		CRendererDecal::CRendererDecal()
		{
			QW_BUILT_INS({ "General.Position", 0, false }, { "General.Scale", 1, false }, { "General.Enabled", 2, false }, { "Transparent.SortKey", 3, false },
						 { "General.Orientation", 14, false });
		}
		CRendererLight::CRendererLight() { QW_BUILT_INS({ "General.Position", 0, false }, { "General.Enabled", 2, false }); }
		CRendererSound::CRendererSound() { QW_BUILT_INS({ "General.Position", 0, false }, { "General.Enabled", 2, false }); }
#undef QW_BUILT_INS
	}

	namespace
	{
		using namespace Nodegraph;

		// The description type of a renderer property's data type; 0 when it has none.
		u32		PropertyTypeCode(EDataType type)
		{
			switch (type)
			{
			case DataType_Bool:				return 1;
			case DataType_Int:				return 3;
			case DataType_Int2:				return 4;
			case DataType_Int3:				return 5;
			case DataType_Int4:				return 6;
			case DataType_Float:			return 7;
			case DataType_Float2:			return 8;
			case DataType_Float3:			return 9;
			case DataType_Float4:			return 10;
			case DataType_DataImage:		return 12;
			case DataType_DataImageAtlas:	return 13;
			case DataType_DataGeometry:		return 14;
			case DataType_DataAudio:		return 15;
			// A type without a code, such as DataType_Orientation, must not be stored as a
			// property, since features are recorded with type 0.
			default:						return 0;
			}
		}

		bool	IsSkipped(CParticleNodeRendererBase::CSkippedPins skipped, const CParticleNodePinIn *pin)
		{
			for (const CParticleNodePinIn *p : skipped)
			{
				if (p == pin)
					return true;
			}
			return false;
		}
	}

	// Turns the node's features and feature properties into entries of the description. False
	// leaves it partly filled, so the caller has to throw it away, as _AddRenderer does.
	bool	CParticleNodeRendererBase::_FillRendererDescription(CRendererBase &d, CSkippedPins skipped) const
	{
		if (d.m_MaterialPath.Empty() || !d.m_Complete)
			return false;
		// The sum is made in 64 bits so that two 32-bit counts cannot wrap. It is an upper bound:
		// some properties are skipped or become inputs below.
		if (!d.m_Properties.Reserve(u64(m_RendererFeatures.Count()) + m_FeatureProperties.Count()))
			return false;
		for (const CString &name : m_RendererFeatures)
		{
			SRendererProperty	feature;
			feature.m_Name = CStringId(name);
			feature.m_Value[0] = 1;
			feature.m_Type = 0;
			if (d.m_Properties.PushBack(std::move(feature)) == kInvalidIndex)
				return false;
		}
		for (const PParticleNodeTemplateExport &e : m_FeatureProperties)
		{
			const CParticleNodePinIn	*pin = nullptr;
			// A property finds its pin through the bound export, not by name. The loop ends at the
			// first match, and a property without a pin goes on with null.
			for (u32 i = 0; i < InputPinCount() && pin == nullptr; ++i)
			{
				const CParticleNodePinIn	*candidate = InputPin(i);
				if (candidate != nullptr && candidate->BoundExport() == e.Get())
					pin = candidate;
			}
			if (pin != nullptr && IsSkipped(skipped, pin))
				continue;
			const EDataType	type = e->ExportedType();
			const u32		nameId = CStringId(e->m_ExportedName).Id();
			// A property of input type Link in this type range is read per particle, so it becomes
			// an input with a field of its own instead of a constant property.
			if (e->m_InputType == CParticleNodeTemplateExport::InputType_Link && type >= DataType_Bool && type <= DataType_Orientation)
			{
				// A per-particle input: the kind may read it already.
				if (pin != nullptr && (pin->RuleState() == 3 || pin->RuleState() == 4))
					continue;
				// A built-in input or an earlier property with this name serves already; a second
				// entry would never be reached, as the search returns the first.
				if (d.FindParticleInput(nameId) != kInvalidIndex)
					continue;
				// The position in m_AdditionalFields makes the semantic: the third extra field has
				// index 2 and gets kFirstAdditionalSemantic + 2. The input and its semantic are
				// pushed together to keep the two arrays in step.
				const u32	field = d.m_AdditionalFields.PushBack(SRendererAdditionalField{ CStringId::FromId(nameId), u32(DataTypeInfo(type).m_ScriptType) });
				if (field == kInvalidIndex ||
					d.m_ParticleInputs.PushBack(SRendererParticleInput{ nameId, 0 }) == kInvalidIndex ||
					d.m_InputSemantics.PushBack(SRendererInputSemantic{ CRendererBase::kFirstAdditionalSemantic + field, kInvalidIndex }) == kInvalidIndex)
					return false;
				continue;
			}
			if (HasRendererFeature(e->m_ExportedName))
				continue;		// a feature toggle: recorded above
			const u32	typeCode = PropertyTypeCode(type);
			// One unsupported type refuses the whole description, not just this property.
			if (typeCode == 0)
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Material '%s' - '%s' has an unsupported type '%s'.",
						  d.m_MaterialPath.Str(), e->m_ExportedName.Str(), DataTypeInfo(type).m_Name);
				return false;
			}
			SRendererProperty	property;
			// Without a pin no compile writes the value: the export's default
			// (in the global frame) is what the renderer reads.
			if (pin == nullptr)
				property.SetupFromExport(*e);
			property.m_Name = CStringId::FromId(nameId);
			property.m_Type = typeCode;
			if (d.m_Properties.PushBack(std::move(property)) == kInvalidIndex)
				return false;
		}
		return true;
	}

	template<typename _Description>
	u32		CParticleNodeRendererBase::_AddRenderer(TArray<_Description> &out, CSkippedPins skipped) const
	{
		// The description is created inside the output array and filled there; on failure the pop
		// takes it out again, so the caller's array is as long as before. The returned index
		// counts within this kind's array and is not a flat index.
		const u32	index = out.PushBack(_Description());
		if (index == kInvalidIndex)
			return kInvalidIndex;
		CRendererBase	&d = out[index].Common();
		d.m_RendererUID = UID();
		d.m_MaterialPath = m_Material;
		if (_FillRendererDescription(d, skipped))
			return index;
		out.PopBack();
		return kInvalidIndex;
	}

	// The type of `out` chooses the description class, so the seven functions differ only in their
	// array.
	u32		CParticleNodeRendererBase::AddRendererBillboard(TArray<CRendererBillboard> &out, CSkippedPins skipped) const { return _AddRenderer(out, skipped); }
	u32		CParticleNodeRendererBase::AddRendererRibbon(TArray<CRendererRibbon> &out, CSkippedPins skipped) const { return _AddRenderer(out, skipped); }
	u32		CParticleNodeRendererBase::AddRendererMesh(TArray<CRendererMesh> &out, CSkippedPins skipped) const { return _AddRenderer(out, skipped); }
	u32		CParticleNodeRendererBase::AddRendererTriangle(TArray<CRendererTriangle> &out, CSkippedPins skipped) const { return _AddRenderer(out, skipped); }
	u32		CParticleNodeRendererBase::AddRendererDecal(TArray<CRendererDecal> &out, CSkippedPins skipped) const { return _AddRenderer(out, skipped); }
	u32		CParticleNodeRendererBase::AddRendererLight(TArray<CRendererLight> &out, CSkippedPins skipped) const { return _AddRenderer(out, skipped); }
	u32		CParticleNodeRendererBase::AddRendererSound(TArray<CRendererSound> &out, CSkippedPins skipped) const { return _AddRenderer(out, skipped); }

	namespace Nodegraph
	{
		namespace
		{
			// The seven arrays in flat order, as (count, element access, removal).
			template<typename _Fn>
			auto	VisitKind(CFrontendRenderers &r, u32 kind, _Fn &&fn)
			{
				// This order defines the flat index, so a changed order renumbers the renderers.
				// Kind 6 and anything above it reach the sounds. The callback must return the same
				// type for each array, because the function has a single return type.
				switch (kind)
				{
				case 0:		return fn(r.m_Billboards);
				case 1:		return fn(r.m_Ribbons);
				case 2:		return fn(r.m_Meshes);
				case 3:		return fn(r.m_Triangles);
				case 4:		return fn(r.m_Decals);
				case 5:		return fn(r.m_Lights);
				default:	return fn(r.m_Sounds);
				}
			}

			u32	KindCount(CFrontendRenderers &r, u32 kind)
			{
				return VisitKind(r, kind, [](auto &list) { return list.Count(); });
			}
		}

		u32	CFrontendRenderers::Count() const
		{
			return m_Billboards.Count() + m_Ribbons.Count() + m_Meshes.Count() + m_Triangles.Count() +
				   m_Decals.Count() + m_Lights.Count() + m_Sounds.Count();
		}

		// Takes off the count of each kind until the index falls inside one. With 2 billboards, no
		// ribbons and 3 meshes, index 3 becomes 1 after the billboards, stays 1 after the ribbons
		// and gives the second mesh. An index past the end gives null. The pointer leads into an
		// array, so adding or removing renderers can make it stale.
		CRendererBase	*CFrontendRenderers::At(u32 flatIndex)
		{
			for (u32 kind = 0; kind < kKindCount; ++kind)
			{
				const u32	count = KindCount(*this, kind);
				// The return type is written out because each array would otherwise give a pointer
				// to its own class, and VisitKind needs one common type.
				if (flatIndex < count)
					return VisitKind(*this, kind, [flatIndex](auto &list) -> CRendererBase* { return &list[flatIndex]; });
				flatIndex -= count;
			}
			return nullptr;
		}

		const CRendererBase	*CFrontendRenderers::At(u32 flatIndex) const
		{
			// Dropping const is harmless here, as the other overload only looks up an element and
			// changes nothing.
			return const_cast<CFrontendRenderers*>(this)->At(flatIndex);
		}

		void	CFrontendRenderers::RemoveAt(u32 flatIndex)
		{
			for (u32 kind = 0; kind < kKindCount; ++kind)
			{
				const u32	count = KindCount(*this, kind);
				if (flatIndex < count)
				{
					// The flat indexes of the kinds behind this one go down by one, so indexes
					// kept from before no longer fit. An index past the end removes nothing.
					VisitKind(*this, kind, [flatIndex](auto &list) { return list.Remove(flatIndex); });
					return;
				}
				flatIndex -= count;
			}
		}

		void	CFrontendRenderers::Clear()
		{
			for (u32 kind = 0; kind < kKindCount; ++kind)
				VisitKind(*this, kind, [](auto &list) { list.Clear(); return true; });
		}
	}
}
