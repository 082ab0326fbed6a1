// The renderer cache base: the bounds of a page of particles per renderer
// kind, through the simulation's bounds kernels.
#include "rh_renderer_cache.h"
#include "rh_renderer_property_names.h"

#include "ps_bounds.h"
#include "ps_storage.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// Fixed renderer input slots the bounds read.
		enum ESlot : u32
		{
			// These values index the declaration's stream ids through GetStreamId, so they must
			// keep to its slot numbering. The gaps are slots that the bounds do not read.
			Slot_Position = 0,
			Slot_Size = 1,			// float, or float3 scale for meshes and decals
			Slot_Enabled = 2,
			Slot_Axis = 4,
			Slot_NormalAxis = 5,
			Slot_Size2 = 7,
			Slot_Vertex2 = 11,
			Slot_Vertex3 = 12,
			Slot_MeshId = 13,
			Slot_Orientation = 14,
		};

		// What a page range gives of one renderer's streams.
		struct SStreams
		{
			// Both members are references, so an SStreams must not outlive the ComputeBounds call
			// that builds it.
			const SRendererDeclaration	&m_Declaration;
			const CParticlePageView		&m_Range;

			// T has to fit the renderer kind as well as the slot: Slot_Size is read as float for
			// billboards and ribbons but as CFloat3 for meshes and decals.
			template<typename T>
			TStridedMemoryView<const T>	Slot(u32 slot) const { return CParticlePage::StreamForReadingAs<T>(m_Range, m_Declaration.GetStreamId(slot)); }
			// Serves streams that have no fixed slot, such as light and sound ranges, which are
			// found by property name.
			template<typename T>
			TStridedMemoryView<const T>	Input(CStringId name) const { return CParticlePage::StreamForReadingAs<T>(m_Range, m_Declaration.GetAdditionalInputStreamId(name)); }
			TStridedMemoryView<const CFloat3>	Positions() const { return Slot<CFloat3>(Slot_Position); }
			TStridedMemoryView<const u8>		Enabled() const { return Slot<u8>(Slot_Enabled); }
		};

		// The first float of each float2 size.
		TStridedMemoryView<const float>	FirstFloats(const TStridedMemoryView<const CFloat2> &sizes)
		{
			// Keeping the stride of the float2 view makes each step skip the second float: sizes
			// (1, 2), (3, 4) read as 1, 3.
			return TStridedMemoryView<const float>(reinterpret_cast<const float*>(sizes.Data()), sizes.Count(), sizes.Stride());
		}

		// The billboarding mode picks the kernel and the 2D-size property picks the size stream.
		// Only the planar and facing modes have a float2 kernel; the axis modes use the first
		// float of each 2D size.
		CAABB	BillboardBounds(const SStreams &s)
		{
			QW_PROFILE_SCOPE("CRendererCacheBase::ComputeBounds (Billboard)");
			using namespace RendererPropertyIds;
			const s32	mode = s.m_Declaration.GetPropertyValueI(Module::General_BillboardingMode, 0);
			const bool	size2D = s.m_Declaration.GetPropertyValueB(Module::General_EnableSize2D, false);
			const TStridedMemoryView<const CFloat3>	positions = s.Positions();
			const TStridedMemoryView<const u8>		enabled = s.Enabled();
			// Just one of the two size slots is read. Without 2D sizes this view stays empty, and
			// the branches that use it are not taken.
			const TStridedMemoryView<const CFloat2>	sizes2 = size2D ? s.Slot<CFloat2>(Slot_Size2) : TStridedMemoryView<const CFloat2>();
			const TStridedMemoryView<const float>	sizes = size2D ? FirstFloats(sizes2) : s.Slot<float>(Slot_Size);
			switch (mode)
			{
			case 2:		// axial quad
				return CParticleBounds::ComputeBounds_AxisAligned(positions, sizes, s.Slot<CFloat3>(Slot_Axis), enabled, false);
			case 3:		// spheroid
			case 4:		// capsule
				return CParticleBounds::ComputeBounds_AxisAligned(positions, sizes, s.Slot<CFloat3>(Slot_Axis), enabled, true);
			case 5:		// planar quad
				if (size2D)
					return CParticleBounds::ComputeBounds_PlanarSize2(positions, sizes2, s.Slot<CFloat3>(Slot_NormalAxis), enabled);
				return CParticleBounds::ComputeBounds_Planar(positions, sizes, s.Slot<CFloat3>(Slot_NormalAxis), enabled);
			// Also takes a missing mode property, which reads as 0, and values without a case of
			// their own.
			default:	// screen- and view-facing
				if (size2D)
					return CParticleBounds::ComputeBounds_Size2(positions, sizes2, enabled);
				return CParticleBounds::ComputeBounds_Radius(positions, sizes, enabled, true);
			}
		}

		// Shared by meshes and decals. Callers with a single box pass an empty id view, since
		// there is nothing to choose per particle; with several boxes, the ids select one for each
		// particle.
		CAABB	MeshBounds(const SStreams &s, TMemoryView<const CAABB> boxes, const TStridedMemoryView<const float> &meshIds)
		{
			return CParticleBounds::ComputeBounds_Meshes(boxes, s.Positions(), s.Slot<CFloat3>(Slot_Size), s.Slot<CFloat4>(Slot_Orientation), meshIds, s.Enabled());
		}

		// Reaches 1 to each side of the particle, so a decal's scale acts as a half extent: a
		// scale of 2 on one axis spans 4.
		const CAABB	kDecalBox(CFloat3(-1.0f), CFloat3(1.0f));
	}

	// The result covers the given page range only. For meshes, the box members of the cache must
	// be filled beforehand, because they are read here and not computed.
	CAABB	CRendererCacheBase::ComputeBounds(const CRendererDataBase &renderer, const CParticlePageView &range)
	{
		using namespace RendererPropertyIds;
		const SStreams	s{ renderer.Declaration(), range };
		switch (renderer.RendererClass())
		{
		case Renderer_Billboard:
			return BillboardBounds(s);
		case Renderer_Ribbon:
		{
			QW_PROFILE_SCOPE("CRendererCacheBase::ComputeBounds (Ribbon)");
			return CParticleBounds::ComputeBounds_Radius(s.Positions(), s.Slot<float>(Slot_Size), s.Enabled(), true);
		}
		case Renderer_Mesh:
		{
			QW_PROFILE_SCOPE("CRendererCacheBase::ComputeBounds (Mesh)");
			// With a mesh atlas, each particle's id selects a submesh box; otherwise one box
			// stands for the whole mesh.
			if (s.m_Declaration.GetPropertyValueB(Module::MeshAtlas, false))
				return MeshBounds(s, m_SubMeshBounds.View(), s.Slot<float>(Slot_MeshId));
			return MeshBounds(s, TMemoryView<const CAABB>(&m_MeshBounds, 1), TStridedMemoryView<const float>());
		}
		case Renderer_Triangle:
		{
			QW_PROFILE_SCOPE("CRendererCacheBase::ComputeBounds (Triangle)");
			return CParticleBounds::ComputeBounds_Triangles(s.Positions(), s.Slot<CFloat3>(Slot_Vertex2), s.Slot<CFloat3>(Slot_Vertex3), s.Enabled());
		}
		case Renderer_Decal:
		{
			QW_PROFILE_SCOPE("CRendererCacheBase::ComputeBounds (Decal)");
			return MeshBounds(s, TMemoryView<const CAABB>(&kDecalBox, 1), TStridedMemoryView<const float>());
		}
		case Renderer_Light:
		{
			QW_PROFILE_SCOPE("CRendererCacheBase::ComputeBounds (Light)");
			// The radius is the attenuation range, not the size slot, so the bounds cover the area
			// the light reaches. Sounds work the same way.
			return CParticleBounds::ComputeBounds_Radius(s.Positions(), s.Input<float>(Module::LightAttenuation_Range), s.Enabled(), false);
		}
		case Renderer_Sound:
		{
			QW_PROFILE_SCOPE("CRendererCacheBase::ComputeBounds (Sound)");
			return CParticleBounds::ComputeBounds_Radius(s.Positions(), s.Input<float>(Module::SoundAttenuation_Range), s.Enabled(), false);
		}
		default:
			// Renderer classes without a case read no stream and yield the degenerate box.
			return CParticleStorageBounds::Degenerate();
		}
	}
}
