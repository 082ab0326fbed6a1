// The billboarding requests of the seven renderer kinds: Setup from the
// renderer's properties and bindings, the renderer cache's update, the reset
// values.
#include "rh_draw_requests.h"
#include "rh_renderer_property_names.h"

#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "cp_ir_value_range.h"
#include "cp_value_types.h"

#include "kr_profiler_scope.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		namespace Ids = RendererPropertyIds::Module;

		// Renderer input slots.
		enum ESlot : u32
		{
			// The numbers are what GetStreamId is called with, so they must match the order in
			// which the declaration lists its inputs. Renderer kinds share slots: meshes and
			// decals read their scale from Slot_Size.
			Slot_Position = 0, Slot_Size = 1, Slot_Enabled = 2, Slot_SortKey = 3,
			Slot_BillboardAxis = 4, Slot_NormalAxis = 5, Slot_Rotation = 6, Slot_Size2 = 7,
			Slot_RibbonAxis = 8, Slot_SelfID = 9, Slot_ParentID = 10,
			Slot_Position2 = 11, Slot_Position3 = 12, Slot_MeshID = 13, Slot_Orientation = 14,
		};

		// The factor counts only when the feature is switched on and the property exists.
		// Otherwise it is 0, the same value Reset leaves.
		float	NormalBendingFactor(const SRendererDeclaration &d)
		{
			const SRendererProperty	*factor = d.FindProperty(Ids::NormalBend_NormalBendingFactor);
			return d.GetPropertyValueB(Ids::NormalBend) && factor != nullptr ? factor->ValueF()[0] : 0.0f;
		}

		// The upper bound of a size stream from the layer's value ranges, through
		// the compiler's absolute-value rule; `current` when there is none or
		// it is not finite.
		float	MaxSize(const CParticleMedium *medium, u32 sizeStream, s32 type, bool twoLanes, float current)
		{
			// Each lookup below may fail, for want of a medium, a descriptor, a field or a range,
			// and each failure keeps the caller's current bound instead of replacing it with a
			// guess.
			const CParticleDescriptor	*descriptor = medium != nullptr ? medium->Descriptor() : nullptr;
			if (descriptor == nullptr || sizeStream == kInvalidIndex)
				return current;
			const SParticleDeclaration	&decl = descriptor->m_Declaration;
			if (sizeStream >= decl.m_Fields.Count())
				return current;
			// The field does not hold its range but a slot in the range table, so this second
			// index needs a check of its own.
			const u32	slot = decl.m_Fields[sizeStream].m_RangeSlot;
			if (slot >= decl.m_RangeData.Count())
				return current;
			SValueRange	range;
			SValueRange::Abs(range, decl.m_RangeData[slot], type);
			// Lane 0 is the bound unless the size has two lanes and the second reaches higher:
			// maxima of 2 and 5 give 5.
			float	size = range.MaxFloat(0);
			if (twoLanes && range.MaxFloat(1) > size)
				size = range.MaxFloat(1);
			// The constant is the largest finite float. Infinity fails the comparison, and so does
			// NaN, for which every ordered comparison is false, so neither can become a size
			// bound.
			return std::fabs(size) <= 3.4028235e38f ? size : current;
		}

		// The id is checked against the stream list before use, so an unbound or foreign id simply
		// reads as not Float3.
		bool	ScaleIsFloat3(u32 stream, CStreamDefsView streams)
		{
			return stream != kInvalidIndex && stream < streams.Count() && streams[stream].m_Type == BaseType_Float3;
		}

		// The atlas of the cache when it differs (none held by the cache: kept).
		void	TakeAtlas(TRefPtr<CRectangleList> &atlas, const IRendererCacheBase &cache)
		{
			// The request holds a reference of its own. Skipping an equal pointer avoids needless
			// reference counting, and a cache without an atlas does not take away the one already
			// held.
			CRectangleList	*list = cache.m_AtlasDefinition.Get();
			if (list != nullptr && list != atlas.Get())
				atlas = list;
		}
	}

	// The cache update billboards and ribbons share: the flags (a sorting
	// renderer loses the merge bit), the atlas, the cache's bit 7.
	namespace
	{
		template<typename _Request>
		void	UpdateBillboardsAndRibbons(_Request &r, const IRendererCacheBase &cache)
		{
			// The whole word is replaced, so the merge bit has to be cleared after this, at each
			// update. For a sorting renderer flags of 0x1B become 0x19.
			r.m_Flags = cache.m_Flags;
			if (r.m_Unsorted == 0)
				r.m_Flags &= u16(~2u);
			TakeAtlas(r.m_Atlas, cache);
			// Read from the cache's flags and kept as 0 or 1. The billboard texcoord exec asks for
			// it before it fills the raw texture coordinates.
			r.m_CacheFlagBit7 = u8((cache.m_Flags >> 7) & 1u);
		}
	}

	//----------------------------------------------------------------------------
	// Billboards

	bool	SBillboard_BillboardingRequest::Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView)
	{
		QW_PROFILE_SCOPE("SBillboard_BillboardingRequest::Setup");
		const SRendererDeclaration	&d = renderer->Declaration();
		const s32	mode = d.GetPropertyValueI(Ids::General_BillboardingMode, 0);
		// Modes 1 to 5 are taken as they are. A negative or larger number falls back to 0 before
		// the cast, so it cannot turn into a huge unsigned index.
		m_Mode = mode >= 1 && mode <= 5 ? u32(mode) : 0;
		m_NormalBendingFactor = NormalBendingFactor(d);
		_SetupSortValues(d);
		const bool	size2D = d.GetPropertyValueB(Ids::General_EnableSize2D);
		// Only bit 0 changes, other bits of the flags survive a repeated Setup. The bit must agree
		// with the slot chosen for the size stream further down, since it tells the exec how many
		// floats to read per particle.
		m_SizeFlags = u8(size2D ? (m_SizeFlags | 1u) : (m_SizeFlags & ~1u));
		// Known only once UpdateFromRendererCache has run, so a value from an earlier cache is
		// dropped here.
		m_CacheFlagBit7 = 0;
		m_PositionStreamId = d.GetStreamId(Slot_Position);
		m_EnabledStreamId = d.GetStreamId(Slot_Enabled);
		m_SortKeyStreamId = d.GetStreamId(Slot_SortKey);
		m_AxisStreamId = d.GetStreamId(Slot_BillboardAxis);
		m_NormalAxisStreamId = d.GetStreamId(Slot_NormalAxis);
		m_RotationStreamId = d.GetStreamId(Slot_Rotation);
		// One and two-lane sizes arrive in different slots, and the id of the other slot is not
		// kept.
		m_SizeStreamId = d.GetStreamId(size2D ? Slot_Size2 : Slot_Size);
		m_TextureIDStreamId = d.GetAdditionalInputStreamId(Ids::Atlas_TextureID);
		// Needs the size stream id from just above. The old bound goes in as the fallback, so a
		// layer without ranges keeps what the request had.
		m_MaxSize = MaxSize(medium, m_SizeStreamId, BaseType_Float4, size2D, m_MaxSize);
		// Comes last, when the kind's own fields are in place, and its result is the result of
		// Setup.
		return SetupCommon(*renderer, medium, d);
	}

	bool	SBillboard_BillboardingRequest::UpdateFromRendererCache(const IRendererCacheBase &cache)
	{
		// This cannot fail for billboards, so the caller gets true in each case. The mesh version
		// can refuse.
		UpdateBillboardsAndRibbons(*this, cache);
		return true;
	}

	void	SBillboard_BillboardingRequest::Reset()
	{
		ResetCommon();
		// Lets go of the reference on the atlas. TakeAtlas would not do so, as it ignores a cache
		// without one.
		m_Atlas = nullptr;
		m_Mode = 0;
		m_NormalBendingFactor = 0.0f;
		m_SizeFlags = 0;
		m_CacheFlagBit7 = 0;
		// Invalid ids make the execs fall back to zero constants or skip the stream, whereas a 0
		// would name a real stream.
		m_SizeStreamId = m_AxisStreamId = m_NormalAxisStreamId = m_RotationStreamId = m_TextureIDStreamId = kInvalidIndex;
	}

	//----------------------------------------------------------------------------
	// Ribbons

	bool	SRibbon_BillboardingRequest::Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView)
	{
		QW_PROFILE_SCOPE("SRibbon_BillboardingRequest::Setup");
		const SRendererDeclaration	&d = renderer->Declaration();
		const s32	mode = d.GetPropertyValueI(Ids::General_BillboardingMode, 0);
		// Ribbons know one mode fewer than billboards: 5 is valid there but becomes 0 here.
		m_Mode = mode >= 1 && mode <= 4 ? u32(mode) : 0;
		m_NormalBendingFactor = NormalBendingFactor(d);
		// The counts are the effect's: one below 1 is stored as 0, never as a
		// wrapped count (the ribbon factory clamps what it cannot draw).
		s32	count = 1;
		// Only modes 3 and 4 take a count from the effect, with 8 segments or 2 planes when the
		// property is absent. The other modes keep 1.
		if (m_Mode == 3)
			count = d.GetPropertyValueI(Ids::General_SegmentCount, 8);
		else if (m_Mode == 4)
			count = d.GetPropertyValueI(Ids::General_PlaneCount, 2);
		// Tested while still signed: a count of -2 cast directly would be 4294967294.
		m_Count = count >= 1 ? u32(count) : 0;
		_SetupSortValues(d);
		m_CacheFlagBit7 = 0;
		m_PositionStreamId = d.GetStreamId(Slot_Position);
		m_EnabledStreamId = d.GetStreamId(Slot_Enabled);
		m_SizeStreamId = d.GetStreamId(Slot_Size);
		m_SortKeyStreamId = d.GetStreamId(Slot_SortKey);
		m_AxisStreamId = d.GetStreamId(Slot_RibbonAxis);
		m_SelfIDStreamId = d.GetStreamId(Slot_SelfID);
		m_ParentIDStreamId = d.GetStreamId(Slot_ParentID);
		m_TextureIDStreamId = d.GetAdditionalInputStreamId(Ids::Atlas_TextureID);
		m_TextureUStreamId = d.GetAdditionalInputStreamId(Ids::CustomTextureU_TextureU);
		// Ribbon sizes have a single lane, so only lane 0 of the range is looked at.
		m_MaxSize = MaxSize(medium, m_SizeStreamId, BaseType_Float, false, m_MaxSize);
		return SetupCommon(*renderer, medium, d);
	}

	bool	SRibbon_BillboardingRequest::UpdateFromRendererCache(const IRendererCacheBase &cache)
	{
		// Shares the billboards' rule, including the loss of the merge bit when the ribbons are
		// sorted.
		UpdateBillboardsAndRibbons(*this, cache);
		return true;
	}

	void	SRibbon_BillboardingRequest::Reset()
	{
		ResetCommon();
		// The size stream id stays: the next Setup writes it first.
		m_Mode = 0;
		m_Atlas = nullptr;
		m_NormalBendingFactor = 0.0f;
		m_Count = 0;
		// Streams only some ribbons bind. Leaving them set would let a reused request read streams
		// of its former layer.
		m_AxisStreamId = m_TextureIDStreamId = m_TextureUStreamId = m_SelfIDStreamId = m_ParentIDStreamId = kInvalidIndex;
		m_CacheFlagBit7 = 0;
	}

	//----------------------------------------------------------------------------
	// Meshes

	bool	SMesh_BillboardingRequest::Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams)
	{
		QW_PROFILE_SCOPE("SMesh_BillboardingRequest::Setup");
		const SRendererDeclaration	&d = renderer->Declaration();
		const CString	*path = d.GetPropertyValuePath(Ids::General_Mesh, nullptr);
		// Without a path the old one is overwritten with an empty string, so a request that is set
		// up again does not keep its former mesh.
		if (path != nullptr)
			m_MeshPath = *path;
		else
			m_MeshPath = CString();
		const bool	meshAtlas = d.GetPropertyValueB(Ids::MeshAtlas);
		const bool	meshLOD = d.GetPropertyValueB(Ids::MeshLOD);
		_SetupSortValues(d);
		m_PositionStreamId = d.GetStreamId(Slot_Position);
		m_EnabledStreamId = d.GetStreamId(Slot_Enabled);
		m_ScaleStreamId = d.GetStreamId(Slot_Size);
		m_OrientationStreamId = d.GetStreamId(Slot_Orientation);
		// The mesh id and LOD streams are taken only with their feature on. With it off the id is
		// invalid, even if the input is bound.
		m_MeshIDStreamId = meshAtlas ? d.GetStreamId(Slot_MeshID) : kInvalidIndex;
		m_LODStreamId = meshLOD ? d.GetAdditionalInputStreamId(Ids::MeshLOD_LOD) : kInvalidIndex;
		// Bit 0 records that the scale has three lanes instead of one. It depends on the scale
		// stream id read above and on the stream list passed in, and leaves the other flag bits
		// alone.
		m_MeshFlags = u8(ScaleIsFloat3(m_ScaleStreamId, streams) ? (m_MeshFlags | 1u) : (m_MeshFlags & ~1u));
		return SetupCommon(*renderer, medium, d);
	}

	// Takes over flags, LOD counts and atlas. It returns false when the cache offers no submesh to
	// draw; the flags have been replaced by then, but neither the sort rule nor the atlas has been
	// applied.
	bool	SMesh_BillboardingRequest::UpdateFromRendererCache(const IRendererCacheBase &cache)
	{
		m_Flags = cache.m_Flags;
		// Address and count decide whether to copy; the values themselves are not compared.
		if (m_MeshLODCounts.Data() != cache.m_SubMeshCounts.Data() || m_MeshLODCounts.Count() != cache.m_SubMeshCounts.Count())
		{
			// An empty list and a failed copy end alike: counts and total are cleared together, so
			// the total never describes a list that is gone.
			if (cache.m_SubMeshCounts.Empty() || !m_MeshLODCounts.Copy(cache.m_SubMeshCounts))
			{
				m_MeshLODCounts.Clear();
				m_TotalLODCount = 0;
				return false;
			}
		}
		// Summed in 64 bits and capped, because a wrapped sum could look small or even be 0:
		// 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits, but here it stays at 0xFFFFFFFF.
		u64	total = 0;
		for (u32 count : m_MeshLODCounts)
			total += count;
		m_TotalLODCount = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(total);
		if (m_TotalLODCount == 0)
			return false;
		// Has to follow the assignment of m_Flags at the top, which would overwrite its effect.
		_ApplySortToFlags();
		TakeAtlas(m_Atlas, cache);
		return true;
	}

	void	SMesh_BillboardingRequest::Reset()
	{
		ResetCommon();
		m_Atlas = nullptr;
		m_MeshPath = CString();
		// List and total are cleared as a pair, as in the failing update.
		m_MeshLODCounts.Clear();
		m_TotalLODCount = 0;
		m_MeshIDStreamId = m_LODStreamId = m_ScaleStreamId = m_OrientationStreamId = kInvalidIndex;
		m_MeshFlags = 0;
	}

	//----------------------------------------------------------------------------
	// Triangles

	bool	STriangle_BillboardingRequest::Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView)
	{
		const SRendererDeclaration	&d = renderer->Declaration();
		m_NormalBendingFactor = NormalBendingFactor(d);
		_SetupSortValues(d);
		m_PositionStreamId = d.GetStreamId(Slot_Position);
		m_EnabledStreamId = d.GetStreamId(Slot_Enabled);
		m_SortKeyStreamId = d.GetStreamId(Slot_SortKey);
		// A triangle particle has its corners in three separate position streams; the common
		// position stream is the first.
		m_Position2StreamId = d.GetStreamId(Slot_Position2);
		m_Position3StreamId = d.GetStreamId(Slot_Position3);
		// Custom normals and texture coordinates are looked up directly, with no feature switch
		// tested here, so the ids alone tell whether they are bound.
		m_Normal1StreamId = d.GetAdditionalInputStreamId(Ids::TriangleCustomNormals_Normal1);
		m_Normal2StreamId = d.GetAdditionalInputStreamId(Ids::TriangleCustomNormals_Normal2);
		m_Normal3StreamId = d.GetAdditionalInputStreamId(Ids::TriangleCustomNormals_Normal3);
		m_UV1StreamId = d.GetAdditionalInputStreamId(Ids::TriangleCustomUVs_UV1);
		m_UV2StreamId = d.GetAdditionalInputStreamId(Ids::TriangleCustomUVs_UV2);
		m_UV3StreamId = d.GetAdditionalInputStreamId(Ids::TriangleCustomUVs_UV3);
		return SetupCommon(*renderer, medium, d);
	}

	bool	STriangle_BillboardingRequest::UpdateFromRendererCache(const IRendererCacheBase &cache)
	{
		m_Flags = cache.m_Flags;
		// The cache's flags know nothing of this request's sort values from Setup, so they are
		// applied again after each copy.
		_ApplySortToFlags();
		return true;
	}

	void	STriangle_BillboardingRequest::Reset()
	{
		ResetCommon();
		m_Position2StreamId = m_Position3StreamId = kInvalidIndex;
		m_Normal1StreamId = m_Normal2StreamId = m_Normal3StreamId = kInvalidIndex;
		m_UV1StreamId = m_UV2StreamId = m_UV3StreamId = kInvalidIndex;
		// Reset with the stream ids, although Setup does not write them.
		m_Reserved[0] = m_Reserved[1] = m_Reserved[2] = kInvalidIndex;
		m_NormalBendingFactor = 0.0f;
	}

	//----------------------------------------------------------------------------
	// Decals, lights, sounds

	bool	SDecal_BillboardingRequest::Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams)
	{
		QW_PROFILE_SCOPE("SDecal_BillboardingRequest::Setup");
		const SRendererDeclaration	&d = renderer->Declaration();
		m_PositionStreamId = d.GetStreamId(Slot_Position);
		m_EnabledStreamId = d.GetStreamId(Slot_Enabled);
		m_ScaleStreamId = d.GetStreamId(Slot_Size);
		m_OrientationStreamId = d.GetStreamId(Slot_Orientation);
		// The same rule as for meshes: bit 0 means a Float3 scale, and the scale stream id must
		// have been read first.
		m_DecalFlags = u8(ScaleIsFloat3(m_ScaleStreamId, streams) ? (m_DecalFlags | 1u) : (m_DecalFlags & ~1u));
		return SetupCommon(*renderer, medium, d);
	}

	// Decals set up no sort values, so the cache's flags are taken unchanged. Lights and sounds
	// below do the same.
	bool	SDecal_BillboardingRequest::UpdateFromRendererCache(const IRendererCacheBase &cache) { m_Flags = cache.m_Flags; return true; }

	void	SDecal_BillboardingRequest::Reset()
	{
		ResetCommon();
		m_ScaleStreamId = m_OrientationStreamId = kInvalidIndex;
		// Setup changes only bit 0, so the remaining bits return to 0 here and not there.
		m_DecalFlags = 0;
	}

	bool	SLight_BillboardingRequest::Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView)
	{
		QW_PROFILE_SCOPE("SLight_BillboardingRequest::Setup");
		const SRendererDeclaration	&d = renderer->Declaration();
		const SRendererProperty	*steepness = d.FindProperty(Ids::LightAttenuation_AttenuationSteepness);
		// A steepness of 0 stands for attenuation switched off as well as for a missing property.
		// The range stream is looked up in both cases, unlike for sounds.
		m_AttenuationSteepness = d.GetPropertyValueB(Ids::LightAttenuation) && steepness != nullptr ? steepness->ValueF()[0] : 0.0f;
		m_PositionStreamId = d.GetStreamId(Slot_Position);
		m_EnabledStreamId = d.GetStreamId(Slot_Enabled);
		m_RangeStreamId = d.GetAdditionalInputStreamId(Ids::LightAttenuation_Range);
		m_ColorStreamId = d.GetAdditionalInputStreamId(Ids::Light_Color);
		return SetupCommon(*renderer, medium, d);
	}

	bool	SLight_BillboardingRequest::UpdateFromRendererCache(const IRendererCacheBase &cache) { m_Flags = cache.m_Flags; return true; }

	void	SLight_BillboardingRequest::Reset()
	{
		ResetCommon();
		m_AttenuationSteepness = 0.0f;
		m_RangeStreamId = m_ColorStreamId = kInvalidIndex;
	}

	bool	SSound_BillboardingRequest::Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams)
	{
		QW_PROFILE_SCOPE("SSound_BillboardingRequest::Setup");
		const SRendererDeclaration	&d = renderer->Declaration();
		const SRendererProperty	*model = d.FindProperty(Ids::SoundAttenuation_AttenuationModel);
		const bool	attenuation = d.GetPropertyValueB(Ids::SoundAttenuation) && model != nullptr;
		// -1 marks the absence of a model and is also the reset value, which keeps 0 free as a
		// model number.
		m_AttenuationModel = attenuation ? model->ValueI()[0] : -1;
		const SRendererProperty	*doppler = d.FindProperty(Ids::Doppler_DopplerFactor);
		// The same condition rules the factor and the velocity stream, so with Doppler off the
		// factor is 0 and no velocity is bound.
		const bool	dopplerOn = d.GetPropertyValueB(Ids::Doppler) && doppler != nullptr;
		m_DopplerFactor = dopplerOn ? doppler->ValueF()[0] : 0.0f;
		m_PositionStreamId = d.GetStreamId(Slot_Position);
		m_EnabledStreamId = d.GetStreamId(Slot_Enabled);
		m_VolumeStreamId = d.GetAdditionalInputStreamId(Ids::Sound_Volume);
		// Read only with a usable attenuation model; otherwise the id is invalid even if the input
		// exists.
		m_RangeStreamId = attenuation ? d.GetAdditionalInputStreamId(Ids::SoundAttenuation_Range) : kInvalidIndex;
		m_VelocityStreamId = dopplerOn ? d.GetAdditionalInputStreamId(Ids::Doppler_Velocity) : kInvalidIndex;
		// Must precede the loop, which writes only into ids that are still invalid. Without it a
		// second Setup would keep the ids of the former layer.
		m_LifeRatioStreamId = m_InvLifeStreamId = m_SelfIDStreamId = kInvalidIndex;
		// These three are found by name in the layer's stream list and not through renderer slots,
		// so their ids are positions in `streams`. An empty list leaves them invalid.
		for (u32 i = 0; i < streams.Count(); ++i)
		{
			const CStringId	name = streams[i].m_NameId;
			if (name.Empty())
				continue;
			// The first stream of each name.
			u32	*const	target = name == Ids::self_lifeRatio ? &m_LifeRatioStreamId
							   : name == Ids::self_invLife ? &m_InvLifeStreamId
							   : name == Ids::SelfID ? &m_SelfIDStreamId : nullptr;
			// If streams 2 and 6 bore the same name, 2 would be stored and 6 ignored.
			if (target != nullptr && *target == kInvalidIndex)
				*target = i;
		}
		return SetupCommon(*renderer, medium, d);
	}

	bool	SSound_BillboardingRequest::UpdateFromRendererCache(const IRendererCacheBase &cache) { m_Flags = cache.m_Flags; return true; }

	void	SSound_BillboardingRequest::Reset()
	{
		ResetCommon();
		m_DopplerFactor = 0.0f;
		// Matches what Setup stores when attenuation is off.
		m_AttenuationModel = -1;
		m_LifeRatioStreamId = m_InvLifeStreamId = m_SelfIDStreamId = m_RangeStreamId = m_VolumeStreamId = m_VelocityStreamId = kInvalidIndex;
	}
}
