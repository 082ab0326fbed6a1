// The AnimTrack resource descriptor: its class definition, the loading of
// the track file, its transform matrices, the build of its sampler
// descriptor and equivalence.
#include "ps_samplers_animtrack.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_path.h"
#include "kr_resources.h"

namespace Flarewisp
{
	// Turns an animation file and a placement into the sampler descriptor that the particle
	// runtime samples. Field reactions and Build recompute what changed, then go through
	// _CreateOrUpdateSamplerDescriptor and _CopyQuality. The sampler descriptor holds the
	// addresses of two matrices stored here, one with the scale and one without, so those are
	// rewritten in place. It also points into the loaded clip, so a replaced clip has to stay
	// referenced until the new one is bound.
	typedef CResourceDescriptor_AnimTrack	CAnimDesc;

	CAnimDesc::CResourceDescriptor_AnimTrack() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CAnimDesc::~CResourceDescriptor_AnimTrack()
	{
		m_OnSamplingQualityModified.Clear();
	}

	HBO::CClassDefinition	*CAnimDesc::BuildClassDefinition(CAnimDesc *p)
	{
		typedef CAnimDesc	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_AnimTrack");
		if (def == nullptr)
			return nullptr;
		CBasicTransformsStorageHelper	&placement = *p;
		// The sizes quoted for the quality levels all come to 64 bytes per point: 2048 x 64 is 128
		// KB and 16 x 64 is 1 KB. The text has to follow if a point count changes. The three
		// Transform toggles have no reaction, so editing one does not run the rebinding below.
		def->SetCategory("Animation Track")
			.AddField("AnimResource", p->m_AnimResource, HBO::FieldProp_Semantic(6) | HBO::FieldProp_Description("Animation resource path (.fbx)") |
					  HBO::FieldProp_OnModified(&C::_OnAnimResourceModified))
			.SetCategory("Transforms")
			.AddField("TransformTranslate", p->m_TransformTranslate, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("If deactivated, the sampled properties will not inherit the animtrack's translations"))
			.AddField("TransformRotate", p->m_TransformRotate, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("If deactivated, the sampled properties will not inherit the animtrack's rotations"))
			.AddField("TransformScale", p->m_TransformScale, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("If deactivated, the sampled properties will not inherit the animtrack's scales"))
			.AddField("Position", placement.m_Position, HBO::FieldProp_Semantic(20) | HBO::FieldProp_Description("Track position") |
					  HBO::FieldProp_OnModified(&C::_OnPositionModified))
			.AddField("Orientation", placement.m_Orientation, HBO::FieldProp_Description("Track orientation in euler angles (degrees)") |
					  HBO::FieldProp_OnModified(&C::_OnOrientationModified))
			.AddField("Scale", p->m_Scale, HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) | HBO::FieldProp_Semantic(22) |
					  HBO::FieldProp_Description("Track scale") | HBO::FieldProp_OnModified(&C::_OnScaleModified))
			.SetCategory("Optimization")
			.AddField("GPUSamplingQuality", p->m_GPUSamplingQuality,
					  Nodegraph::EnumFieldDesc<ESamplingQuality>(Quality_Auto, { { "Auto", Quality_Auto }, { "VeryHigh", Quality_VeryHigh },
																				 { "High", Quality_High }, { "Medium", Quality_Medium }, { "Low", Quality_Low } }) |
					  HBO::FieldProp_OnModified(&C::_OnSamplingQualityModified) |
					  HBO::FieldProp_Description("Runtime sampling quality: how many points a track is discretised into<ul>"
												 "<li><c>Auto</c>: Picks the best option based on the current animtrack data, platform, and various settings</li>"
												 "<li><c>VeryHigh</c>: 2048 points per track (about 128 KB per track)</li>"
												 "<li><c>High</c>: 512 points per track (about 32 KB per track)</li>"
												 "<li><c>Medium</c>: 128 points per track (about 8 KB per track)</li>"
												 "<li><c>Low</c>: 16 points per track (about 1 KB per track)</li></ul>"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_AnimTrack)

	//----------------------------------------------------------------------------
	// Transforms

	void	CAnimDesc::BuildTransforms(CFloat4x4 &outMatrix)
	{
		// The base alone fills outMatrix. The next step reads the matrix stored in the base, not
		// this argument.
		CBasicTransformsStorageHelper::BuildTransforms(outMatrix);
		_UpdateTransformMatrices();
	}

	// Derives both matrices from the base's unscaled one, so repeated calls do not pile up the
	// scale.
	void	CAnimDesc::_UpdateTransformMatrices()
	{
		// Rows 0-2 are the rotated axes: scaling them scales before rotating.
		const CFloat4x4	&base = CBasicTransformsStorageHelper::m_Transforms;
		m_TransformsNoScale = base;
		m_Transforms = base;
		// A scale of (2, 1, 1) doubles row 0 and leaves rows 1 and 2 alone. Row 3 keeps its copied
		// value, so the scale does not move the track.
		for (u32 row = 0; row < 3; ++row)
			m_Transforms[row] = base[row] * m_Scale[row];
	}

	//----------------------------------------------------------------------------
	// Sampler descriptor

	CParticleSamplerDescriptor_AnimTrack_Default	*CAnimDesc::_CreateOrUpdateSamplerDescriptor(bool rebind)
	{
		// The cast relies on this class storing only its own kind of sampler descriptor in the
		// member.
		PParticleSamplerDescriptor_AnimTrack_Default	desc = static_cast<CParticleSamplerDescriptor_AnimTrack_Default*>(m_SamplerDescriptor.Get());
		if (desc == nullptr)
		{
			desc = Mem::New<CParticleSamplerDescriptor_AnimTrack_Default>();
			if (desc == nullptr)
			{
				m_SamplerDescriptor = nullptr;
				return nullptr;
			}
		}
		// A descriptor created with rebind false would get neither matrices nor clip from here;
		// the callers in this file pass true.
		if (rebind)
		{
			// These are addresses, not copies: later writes to the matrices reach the sampler
			// without another bind, and this object has to outlive their use.
			desc->m_Transform = &m_Transforms;
			desc->m_TransformNoScale = &m_TransformsNoScale;
			desc->SetupFromAnimation(m_AnimationClip.Get());	// a partial list is kept
		}
		// The local reference keeps a new descriptor alive until the member takes it. The raw
		// pointer returned afterwards is owned by the member.
		if (m_SamplerDescriptor != desc)
			m_SamplerDescriptor = desc;
		return desc.Get();
	}

	// Kept apart from the rebind, and does nothing when no descriptor could be allocated.
	void	CAnimDesc::_CopyQuality()
	{
		if (m_SamplerDescriptor != nullptr)
			static_cast<CParticleSamplerDescriptor_AnimTrack_Default*>(m_SamplerDescriptor.Get())->m_Quality = u32(m_GPUSamplingQuality);
	}

	// Makes a separate descriptor for the caller and leaves m_SamplerDescriptor alone. It still
	// points at this object's matrices, so this object must outlive its use.
	PParticleSamplerDescriptor_AnimTrack_Default	CAnimDesc::NewDefaultDescriptor() const
	{
		const PParticleSamplerDescriptor_AnimTrack_Default	desc = Mem::New<CParticleSamplerDescriptor_AnimTrack_Default>();
		if (desc == nullptr)
			return nullptr;
		desc->m_Transform = &m_Transforms;
		desc->m_TransformNoScale = &m_TransformsNoScale;
		desc->SetupFromAnimation(m_AnimationClip.Get());
		return desc;
	}

	// Swaps the extension for the baked one: "Tracks/run.fbx" gives "Tracks/run.qwan". The source
	// file itself is not what gets loaded.
	CString	CAnimDesc::BakedClipPath(CStringView path)
	{
		CString	baked(CFilePath::StripExtensionView(path));
		baked.AppendCStr(".qwan");
		return baked;
	}

	//----------------------------------------------------------------------------
	// Field reactions

	bool	CAnimDesc::_OnAnimResourceModified()
	{
		// The former clip stays alive until the sampler descriptor no longer
		// points into it.
		const TRefPtr<CAnimationClip>	former = m_AnimationClip;
		// Cleared before any loading, so an empty path, a missing file or a file without a clip
		// all end with a null clip being bound below.
		m_AnimationClip = nullptr;
		if (!m_AnimResource.Empty())
		{
			CResourceManager	*manager = Context() != nullptr ? Context()->ResourceManager() : nullptr;
			if (manager == nullptr)
			{
				// Nothing can load: unbind rather than keep curves of a clip
				// this descriptor no longer holds.
				if (m_SamplerDescriptor != nullptr)
					static_cast<CParticleSamplerDescriptor_AnimTrack_Default*>(m_SamplerDescriptor.Get())->SetupFromAnimation(nullptr);
				return false;
			}
			// Remapping rewrites its argument, so it works on a copy and the authored path stays
			// as the user typed it.
			CString	path = m_AnimResource;
			bool	physical = false;
			manager->RemapPathLogged(path, physical);
			const PBaseObjectFile	file = Context()->LoadFileFromPath(BakedClipPath(path.View()));
			if (file != nullptr)
			{
				// When a file holds several clips, only the first one found is used.
				const PBaseObject	first = file->FindFirstObjectOfClass(CAnimationClip::m_Handler);
				if (CAnimationClip *clip = HBO::Cast<CAnimationClip>(first.Get()))
					m_AnimationClip = clip;
			}
		}
		_CreateOrUpdateSamplerDescriptor(true);
		_CopyQuality();
		_NotifyModified();
		return true;
	}

	bool	CAnimDesc::_OnPositionModified()
	{
		RebuildTransforms();
		_CreateOrUpdateSamplerDescriptor(true);
		_CopyQuality();
		return true;
	}

	bool	CAnimDesc::_OnOrientationModified()
	{
		RebuildOrientation();
		_CreateOrUpdateSamplerDescriptor(true);
		_CopyQuality();
		return true;
	}

	bool	CAnimDesc::_OnScaleModified()
	{
		// The scale is applied on top of the base matrix, so the base needs no rebuild here.
		_UpdateTransformMatrices();
		_CreateOrUpdateSamplerDescriptor(true);
		_CopyQuality();
		return true;
	}

	bool	CAnimDesc::_OnSamplingQualityModified()
	{
		_CreateOrUpdateSamplerDescriptor(true);
		_CopyQuality();
		if (!m_OnSamplingQualityModified.Empty())
			m_OnSamplingQualityModified.Broadcast(nullptr);
		return true;
	}

	bool	CAnimDesc::Build()
	{
		// The result is ignored on purpose of flow: a track that cannot load does not fail the
		// build, whose result is the base class's.
		_OnAnimResourceModified();
		RebuildTransforms();
		RebuildOrientation();
		// Runs after both rebuilds so that the two matrices reflect the final position,
		// orientation and scale.
		_UpdateTransformMatrices();
		_CreateOrUpdateSamplerDescriptor(true);
		_CopyQuality();
		return CResourceDescriptor::Build();
	}

	//----------------------------------------------------------------------------
	// Equivalence

	namespace
	{
		// Float comparison: a NaN never equals, -0 equals +0.
		bool	SameVector(const CFloat3 &a, const CFloat3 &b)
		{
			return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
		}
	}

	// Compares authored fields, not loaded clips. As a NaN never matches, a descriptor with a NaN
	// in its position is not equivalent even to itself.
	bool	CAnimDesc::IsEquivalent(const CResourceDescriptor *other) const
	{
		const CAnimDesc	*o = HBO::Cast<CAnimDesc>(other);
		return o != nullptr && m_AnimResource == o->m_AnimResource &&
			   m_TransformTranslate == o->m_TransformTranslate && m_TransformRotate == o->m_TransformRotate && m_TransformScale == o->m_TransformScale &&
			   SameVector(m_Position, o->m_Position) && SameVector(m_Orientation, o->m_Orientation) && SameVector(m_Scale, o->m_Scale);
	}
}
