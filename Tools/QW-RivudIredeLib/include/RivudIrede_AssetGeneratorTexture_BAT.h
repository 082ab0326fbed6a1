// CAssetGeneratorTexture_BAT: the skeletal animations of a skinned mesh baked
// into a bone-animation texture.
//
// Fields after the base's (RivudIrede_AssetGeneratorTexture.h; Format stays
// the output format, default BGRA8, hidden from field visits):
//   "General":  MeshResource          CString, pack path of the mesh
//               AnimationResources    array of CString, pack paths of the
//                                     animation files
//               AnimationSampleCount  u32 4, range 4 to 8192: S
//               UseBoneScale          bool false: a third row per bone
//   "Internal": RealBonesCount        u32, stored, never read here
// The mesh and the animations are imported through the mesh codecs
// (CMeshImportOut::Init) with the generator's object context; the importer's
// errors and warnings go to the bake log ("ERROR:     Mesh Importer ERROR:
// %s\n", "WARNING:     Mesh Importer WARNING: %s\n").
//
// Layout, generated in Fp32RGBA: S texels wide, A x B x R high (A
// animations, B real bones of the skeleton in skeleton order, R = 3 with
// bone scale, else 2), one deep. Texel (s, ((a x B + b) x R + r)) holds
// component r of real bone b of animation a at time s x length / (S - 1):
//   r 0  (NormalizeInRange(T), 1)  translation, row 3 of the skinning matrix
//   r 1  Normalized(Q) x 0.5 + 0.5  rotation quaternion of the matrix
//   r 2  (NormalizeInRange(Sc), 1)  scale: the lengths of rows 0 to 2, x
//                                   negated when the determinant is negative
// every value converted from the global coordinate frame into the
// left-handed Z-up frame (a change of handedness negates w). NormalizeInRange
// maps [min, max] of one range over the whole texture to [0, 1] per
// component (a component of extent 0 divides by 1); the translation and
// scale ranges are kept in the members below, not written anywhere. The
// skeleton state is shared by all animations: a bone an animation does not
// drive keeps its last pose (the bind pose at first).
//
// GetDimensions is (S, R x B x A, 1), or Dimensions when the inputs cannot be
// found; a height beyond 32 bits reads as 0xFFFFFFFF, which the road refuses
// with "Out of memory". The loaded mesh is kept while MeshResource resolves
// to the same path and no EndGeneration ran; the animations are imported
// again every generation.
//
// Messages, errors unless noted:
//   BeginGeneration: "Cannot generate texture: AnimationSampleCount must be
//     at least 2 (got %u)"; "Unable to load mesh %s" (resolved path); "Unable
//     to load animation %s" (that file is skipped); "Animation %s don't match
//     skeleton of mesh %s" (reported, the generation goes on). An empty
//     MeshResource or AnimationResources, or a missing mesh file, fails
//     without a message of its own.
//   WriteAnimationTexels: "Missing bind pose in current mesh, Could not find
//     any skeleton data for the current mesh"; "Missing bones in current
//     mesh: Could not find any bones data for the current mesh"; information
//     "Nothing to export: No compatible animations are selected for export".
//
// OnMeshChanged is raised with the mesh after each (re)load; callbacks may be
// added or removed from other threads meanwhile (nothing in the baker
// subscribes). Otherwise one generation at a time per object.
#pragma once

#include "RivudIrede_AssetGeneratorTexture.h"

#include "ge_mesh_import.h"
#include "ge_skeleton_animation.h"

#include "hbo_types.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CAssetGeneratorTexture_BAT : public HBO::TBaseObjectConstructor<CAssetGeneratorTexture_BAT>, public CAssetGeneratorTexture
	{
		HBO_DECLARE_CLASS(CAssetGeneratorTexture_BAT);
	public:
		typedef TCallbackChain<const PResourceMesh&>	CMeshChangedCallbacks;

		CAssetGeneratorTexture_BAT();
		~CAssetGeneratorTexture_BAT() override;

		CUint3	GetDimensions() const override;
		bool	IsFormatHidden() const override { return true; }
		u32		GetGenerationFormat() const override { return CImage::Format_Fp32RGBA; }
		bool	IsCubemap() const override { return false; }
		bool	BeginGeneration(CMessageStream &messages, const COvenBakeConfig_Texture *bakeConfig) override;
		bool	GenerateTexels(CImageSurface &surface, u32 face, u32 mipLevel, const COvenBakeConfig_Texture *bakeConfig, CMessageStream &messages) override;
		bool	EndGeneration(CMessageStream &messages) override;
		// The texels of the layout above into an Fp32RGBA surface of the
		// layout's size (anything else answers false).
		virtual bool	WriteAnimationTexels(CImageSurface &surface, const PResourceMesh &mesh, TMemoryView<const PSkeletonAnimation> animations, CMessageStream &messages);

		// The mesh at a resolved path (false without a message when the file
		// does not exist); the real-bone count is set only when it has a skeleton.
		bool	LoadMesh(const CString &resolvedPath, PResourceMesh &outMesh, u32 &outRealBones, CMessageStream &messages) const;
		// Every CSkeletonAnimation (exactly that class) of the files, in order,
		// each with a reference to the import output that owns it.
		bool	LoadAnimations(TMemoryView<const CString> paths, TArray<PMeshImportOut> &outImports, TArray<PSkeletonAnimation> &outAnimations,
							   u32 &outCount, CMessageStream &messages) const;
		// (v - min) / (max - min) per component, 1 in place of a zero extent.
		static CFloat3	NormalizeInRange(const CFloat3 &value, const CFloat3 &minimum, const CFloat3 &maximum);

		bool	_AcceptPathChange() { return true; }

		CMeshChangedCallbacks		&OnMeshChanged() { return m_OnMeshChanged; }
		const PResourceMesh			&LoadedMesh() const { return m_LoadedMesh; }
		const CString				&LoadedMeshPath() const { return m_LoadedMeshPath; }
		TMemoryView<const PSkeletonAnimation>	Animations() const { return m_Animations.View(); }
		const CFloat3				&TranslationMin() const { return m_TranslationBounds[0]; }
		const CFloat3				&TranslationMax() const { return m_TranslationBounds[1]; }
		const CFloat3				&ScaleMin() const { return m_ScaleBounds[0]; }
		const CFloat3				&ScaleMax() const { return m_ScaleBounds[1]; }

		CString						m_MeshResource;
		HBO::TFieldArray<CString>	m_AnimationResources;
		u32							m_AnimationSampleCount = 4;
		bool						m_UseBoneScale = false;
		u32							m_RealBonesCount = 0;

	private:
		struct SBoneSample
		{
			CFloat3		m_Translation;
			CFloat4		m_Rotation;
			CFloat3		m_Scale;
		};
		// T, Q and Sc of one skinning matrix, in the texture's frame.
		static SBoneSample	_SampleBone(const CFloat4x4 &skinning, ECoordinateFrame from);
		// Every animation, sample and real bone, in the texels' order: the
		// walk both the bounds and the texels take.
		template<typename _Visit>
		bool	_WalkSamples(CSkeletonState &state, TMemoryView<const PSkeletonAnimation> animations, const _Visit &visit) const;
		void	_ComputeBounds(CSkeletonState &state, TMemoryView<const PSkeletonAnimation> animations);
		CString	_ResolvePath(const CString &path) const;
		void	_InitImportConfig(SMeshImportConfig &config, const CString &path) const;
		void	_ReleaseAnimations();

		PResourceMesh				m_LoadedMesh;
		CString						m_LoadedMeshPath;
		TArray<PMeshImportOut>		m_Imports;
		TArray<PSkeletonAnimation>	m_Animations;
		u32							m_RealBoneCountCache = 0;
		u32							m_AnimationCountCache = 0;
		CFloat3						m_TranslationBounds[2];
		CFloat3						m_ScaleBounds[2];
		CMeshChangedCallbacks		m_OnMeshChanged;
	};
}
