// The attribute export of baked effects: after every link of compiled layers
// the effect's attribute list (its "AttributeFlatList", a
// CParticleAttributeList created in the effect's file when missing) is
// rebuilt from what the compiled layers declare, so that a baked file lists
// exactly the attributes and attribute samplers of its compiled effect.
//
// Registered on the effect's m_OnAttributesRebuild (RegisterCallback) by the
// effect oven for the length of a compile, and by the graph-based generators
// around theirs; the entry is (no object, the export), so that registering
// twice keeps two entries and one removal takes one away.
//
// The export, for one effect:
//   1. gathering: every layer of the compiled connection map whose descriptor
//      is built from a graph (a timeline track's layer exports nothing), then
//      every other such descriptor of the last build's record,
//      merged by name (the layers' names, "__a_" and the exported name):
//      attributes and samplers separately, the first declarations of the map's
//      layers counting towards the use count (an attribute whose flag bit 0 is
//      set, every sampler), their second ones and the record's not. A sampler
//      the layer declares for itself (flag bit 1) is left out. Declarations of
//      one name differ when their types, semantics, flag bits 1 to 3, or
//      minimum, maximum and default over the type's components differ; with
//      different types both flags are set (samplers compare their types only);
//   2. existing declarations of the list, last to first: one whose name a
//      layer declares takes the entry's use count, conflict flags and usage
//      records (a sampler also the OR of the usage flags, and a copy in the
//      effect's file of a default held in another file); its stored values
//      stay. One no layer declares leaves the list and the file unless Pinned;
//   3. new names, in gathering order: a declaration made in the effect's file
//      from the first declaring layer located in the effect's own file (else
//      the first one): name without "__a_", type, semantic, UseSlider, HasMin,
//      HasMax, and the values by the type's scalar kind (floats: the F4
//      fields; bools: DefaultValueB4, a component true when its word is not 0;
//      other kinds: the I4 fields), category and description; a sampler its
//      type, usage flags, default descriptor (as it is, in whatever file);
//      one without a default is taken out again and ends the export. Each is
//      inserted after the first run of its category, an uncategorised one
//      first and one of a new category last;
//   4. the list field written only when it changed.
// Running out of memory ends the export with the list as it was (new
// declarations already made stay in the file, unlisted). Nothing is logged.
//
// No lock: the effect and its file belong to the thread that compiles them.
#pragma once

#include "ps_effect.h"
#include "ps_attributes.h"

namespace Flarewisp
{
	class CResourceDescriptor;

	namespace AttributeExport
	{
		typedef HBO::TFieldArray<HBO::PLinkValue>	CDeclarationList;

		void	ExportEffectAttributes(CParticleEffect *effect);

		// The effect's entry of the export, and its registration.
		CParticleEffect::CEffectCallbacks::SCallback	Callback();
		bool	RegisterCallback(CParticleEffect &effect);
		bool	UnregisterCallback(CParticleEffect &effect);

		// Inserts after the first run of declarations of the same category
		// (empty entries inside the run passed over), else an uncategorised one
		// first and another one last; false when the list cannot grow. A hint
		// kept over insertions into one list that nothing else changes spares
		// the scan of a category inserted into just before.
		struct SInsertHint
		{
			const CParticleAttributeDeclarationAbstract	*m_Last = nullptr;
			u32											m_At = 0;
		};
		bool	InsertByCategory(CDeclarationList &list, CParticleAttributeDeclarationAbstract *declaration, SInsertHint *hint = nullptr);
		// A new descriptor of the same class in `file` with every field copied
		// and built again; null (nothing left in the file) when that fails.
		TRefPtr<CResourceDescriptor>	CloneSamplerDefaultValue(CBaseObjectFile &file, const CResourceDescriptor &descriptor);
	}
}
