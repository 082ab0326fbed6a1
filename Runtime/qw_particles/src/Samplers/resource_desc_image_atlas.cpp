// The ImageAtlas resource descriptor: its fields, the resolution of its
// rectangle list and the views of its runtime descriptor.
#include "ps_samplers_image_atlas.h"

#include "ps_nodegraph_fields.h"
#include "resource_desc_loading.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"

namespace Flarewisp
{
	// Resolves an atlas into a rectangle list and shows it to samplers through borrowed pointers.
	// Building, editing a field and a reload of the list itself lead to _ReloadAtlas, which drops
	// the old list, loads or generates the next one, subscribes to it, rebinds the sampler
	// descriptor and tells the rebuild listeners. The resource descriptor holds the list in
	// m_Atlas while the sampler descriptor holds views into it, so the two have to change
	// together.
	CParticleSamplerDescriptor_ImageAtlas_Default::CParticleSamplerDescriptor_ImageAtlas_Default() : CParticleSamplerDescriptor_ImageAtlas(SamplerKindID()) {}
	CParticleSamplerDescriptor_ImageAtlas_Default::~CParticleSamplerDescriptor_ImageAtlas_Default() {}

	u32		CParticleSamplerDescriptor_ImageAtlas_Default::SamplerKindID() { return SamplerKinds::KindID(SamplerKind_ImageAtlas); }

	u64		CParticleSamplerDescriptor_ImageAtlas_Default::MemoryFootprint() const
	{
		// Counts 16 bytes per rectangle and 8 per trim entry: 4 rectangles with 10 entries in each
		// trim array add 64 + 160 bytes. The casts come before the arithmetic so that large counts
		// do not wrap at 32 bits.
		return sizeof(*this) + u64(m_RectCount) * 16u + (u64(m_TrimData0Count) + m_TrimData1Count) * 8u;
	}

	void	CParticleSamplerDescriptor_ImageAtlas_Default::ClearAtlasData()
	{
		m_Rects = nullptr;
		m_RectCount = 0;
		m_TrimmedVertexCount = 0;
		m_TrimData0 = nullptr;
		m_TrimData0Count = 0;
		m_TrimData1 = nullptr;
		m_TrimData1Count = 0;
	}

	void	CParticleSamplerDescriptor_ImageAtlas_Default::BindRectangleList(const CRectangleList *list)
	{
		// Clearing first means that a null or empty list leaves an empty descriptor instead of
		// views into the previous list.
		ClearAtlasData();
		if (list == nullptr || list->RectangleCount() == 0)
			return;
		// These are borrowed pointers, so they hold only while the list lives and its arrays stay
		// put. A list whose contents change has to be bound again.
		m_Rects = list->m_Rects.Data();
		m_RectCount = list->m_Rects.Count();
		m_TrimmedVertexCount = list->m_TrimmedVertexCount;
		m_TrimData0 = list->m_TrimmedVertices.Data();
		m_TrimData0Count = list->m_TrimmedVertices.Count();
		m_TrimData1 = list->m_TrimmedVerticesBlended.Data();
		m_TrimData1Count = list->m_TrimmedVerticesBlended.Count();
	}

	//----------------------------------------------------------------------------

	CResourceDescriptor_ImageAtlas::CResourceDescriptor_ImageAtlas() : CResourceDescriptor(ClassRemapTypeIndex()) {}

	CResourceDescriptor_ImageAtlas::~CResourceDescriptor_ImageAtlas()
	{
		// A descriptor destroyed without being unlinked must not stay on the
		// list's reload list.
		_LeaveAtlasReloads();
		// Released only after the listener is removed, because _LeaveAtlasReloads finds the list
		// through m_Atlas.
		m_Atlas.Clear();
	}

	HBO::CClassDefinition	*CResourceDescriptor_ImageAtlas::BuildClassDefinition(CResourceDescriptor_ImageAtlas *p)
	{
		typedef CResourceDescriptor_ImageAtlas	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_ImageAtlas");
		if (def == nullptr)
			return nullptr;
		// One handler serves all three fields, so editing any of them resolves the atlas again and
		// then notifies.
		const auto	changed = HBO::FieldProp_OnModified(&C::_OnAtlasFieldModified);
		def->SetCategory("Image")
			.AddField("AtlasSource", p->m_AtlasSource, Nodegraph::EnumFieldDesc<u32>(C::AtlasSource_Procedural, { { "Procedural", C::AtlasSource_Procedural }, { "External", C::AtlasSource_External } }) | changed |
					  HBO::FieldProp_Description("Specifies where the sampler fetches the atlas/sub-UV data<ul><li><c>Procedural</c>: atlas is defined by an <c>u*v</c> tile count</li>"
												 "<li><c>External</c>: sampler will load an external atlas definition file (.qwat)</li></ul>"))
			.AddField("AtlasSubdiv", p->m_AtlasSubdiv, HBO::FieldProp_Default<CInt2>(CInt2(1)) | HBO::FieldProp_MinMax<CInt2>(CInt2(1), CInt2(16384)) |
					  HBO::FieldProp_IsIgnored(&C::_IsSubdivIgnored) | changed |
					  HBO::FieldProp_Description("Number of sub-rectangles in the atlas, along each UV dimension."))
			.AddField("AtlasDefinition", p->m_AtlasDefinition, HBO::FieldProp_Semantic(3) | HBO::FieldProp_IsIgnored(&C::_IsDefinitionIgnored) | changed |
					  HBO::FieldProp_Description("Optional path to a texture atlas file, relative to the root of the project.\n"
												 "If a path is specified, will allow to sample sub-frames of the image independently,\nlike in billboard renderers."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_ImageAtlas)

	bool	CResourceDescriptor_ImageAtlas::Build()
	{
		// The result is not tested because _ReloadAtlas returns true in every case; an atlas that
		// cannot be loaded gives an empty descriptor and does not fail the build.
		_ReloadAtlas();
		return CResourceDescriptor::Build();
	}

	void	CResourceDescriptor_ImageAtlas::VirtualUnlink()
	{
		_LeaveAtlasReloads();
		m_Atlas.Clear();
		// The handle above may have held the last reference to the list, so the views into it are
		// emptied too.
		if (CParticleSamplerDescriptor_ImageAtlas_Default *desc = static_cast<CParticleSamplerDescriptor_ImageAtlas_Default*>(m_SamplerDescriptor.Get()))
			desc->ClearAtlasData();
		CResourceDescriptor::VirtualUnlink();
	}

	void	CResourceDescriptor_ImageAtlas::_LeaveAtlasReloads()
	{
		// The delegate must name the same object and method as the one added in _ReloadAtlas, or
		// it would not match. Without a list there is no subscription to remove.
		if (CRectangleList *list = m_Atlas.Get())
			list->m_OnReloaded.Remove(CRectangleList::CListenerChain::Make<CResourceDescriptor_ImageAtlas, &CResourceDescriptor_ImageAtlas::_OnAtlasReloaded>(this));
	}

	bool	CResourceDescriptor_ImageAtlas::_ReloadAtlas()
	{
		// Has to come before m_Atlas changes; otherwise the old list would keep calling this
		// object.
		_LeaveAtlasReloads();
		m_Atlas.Clear();
		if (m_AtlasSource == AtlasSource_External)
			m_Atlas = ResourceDescLoading::Load<CRectangleList>(*this, m_AtlasDefinition);
		else
		{
			// When the counts are turned down, m_Atlas stays empty and an empty descriptor is
			// bound below.
			if (_SubdivisionsGiveAtlas(m_AtlasSubdiv))
			{
				// No handler owns a generated list: nothing to hand back.
				const PRectangleList	list = CRectangleList::CreateFromSubdivisions(CUint2(u32(m_AtlasSubdiv.x()), u32(m_AtlasSubdiv.y())));
				if (list != nullptr)
					m_Atlas = TResourcePtr<CRectangleList>(list.Get(), nullptr);
			}
		}
		if (CRectangleList *list = m_Atlas.Get())
			list->m_OnReloaded.Add(CRectangleList::CListenerChain::Make<CResourceDescriptor_ImageAtlas, &CResourceDescriptor_ImageAtlas::_OnAtlasReloaded>(this));
		// Runs before the broadcast so that listeners find the descriptor already bound to the new
		// list. It also runs without a list, to clear the old views.
		_CreateOrUpdateSamplerDescriptor();
		if (!m_RebuildListeners.Empty())
			m_RebuildListeners.Broadcast(this);
		return true;
	}

	CParticleSamplerDescriptor_ImageAtlas_Default	*CResourceDescriptor_ImageAtlas::_CreateOrUpdateSamplerDescriptor()
	{
		// An existing descriptor is updated in place, so whoever holds it sees the new rectangles
		// without fetching another object.
		PParticleSamplerDescriptor_ImageAtlas_Default	desc = static_cast<CParticleSamplerDescriptor_ImageAtlas_Default*>(m_SamplerDescriptor.Get());
		if (desc == nullptr)
			desc = Mem::New<CParticleSamplerDescriptor_ImageAtlas_Default>();
		if (desc == nullptr)
			return nullptr;
		desc->BindRectangleList(m_Atlas.Get());
		m_SamplerDescriptor = desc;
		return desc.Get();
	}

	PParticleSamplerDescriptor_ImageAtlas_Default	CResourceDescriptor_ImageAtlas::NewDefaultDescriptor(const CResourceDescriptor_ImageAtlas &source)
	{
		// The new descriptor is not recorded in the source. It borrows from the source's current
		// list, and a later reload of the source does not rebind it.
		PParticleSamplerDescriptor_ImageAtlas_Default	desc = Mem::New<CParticleSamplerDescriptor_ImageAtlas_Default>();
		if (desc != nullptr)
			desc->BindRectangleList(source.m_Atlas.Get());
		return desc;
	}

	bool	CResourceDescriptor_ImageAtlas::_OnAtlasFieldModified()
	{
		_ReloadAtlas();
		return _NotifyModified();
	}

	void	CResourceDescriptor_ImageAtlas::_OnAtlasReloaded(CRectangleList *)
	{
		// The full path is taken even though the list is the same object, because its arrays may
		// have moved and the bound pointers must be read again.
		_ReloadAtlas();
		_NotifyModified();
	}

	bool	CResourceDescriptor_ImageAtlas::IsEquivalent(const CResourceDescriptor *other) const
	{
		const CResourceDescriptor_ImageAtlas	*o = HBO::Cast<CResourceDescriptor_ImageAtlas>(other);
		if (o == nullptr || m_AtlasSource != o->m_AtlasSource)
			return false;
		// Only the field used by the chosen source counts: two procedural 4 by 4 atlases are
		// equivalent even if their definition paths differ.
		if (m_AtlasSource == AtlasSource_External)
			return m_AtlasDefinition == o->m_AtlasDefinition;
		return m_AtlasSubdiv.x() == o->m_AtlasSubdiv.x() && m_AtlasSubdiv.y() == o->m_AtlasSubdiv.y();
	}
}
