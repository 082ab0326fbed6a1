// Renderer property names: the vocabulary of names the render pipeline and
// its host look up on a renderer (CRendererDataBase::Declaration()): property
// names, additional-input names and the particle fields "self.lifeRatio",
// "self.invLife" and "SelfID". Every name is a CStringId, interned by the
// render-helpers module's start-up and emptied (id 0) by its shutdown; an
// empty id finds nothing, so a name that could not be interned reads as an
// absent property.
//
// Four lists, interned in this order:
//  1. the module list (48 names), at every start-up: the pipeline's own code
//     reads these variables, RendererPropertyIds::Module::<name>;
//  2. the feature list (128), 3. the vertex-animation list (24) and 4. the
//     skeletal-animation list (21), only when the start-up configuration asks
//     for the renderer feature names (CQWRenderHelpersBase::Config).
// Each name of lists 2 to 4, and each module-list name marked _A, has an
// accessor RendererPropertyIds::<name>() (the text with "." replaced by "_"),
// 211 in all, which only reads the variable. "NormalBend",
// "NormalBend.NormalBendingFactor" and "LightAttenuation" stand in the module
// and the feature lists: the accessors read the feature list's variables
// (empty while lists 2 to 4 are not interned), the pipeline the module list's.
//
// The variables are written only on the thread that starts and stops the
// library, while nothing renders; they are read without locks in between.
#pragma once

#include "kr_types.h"
#include "kr_string_id.h"

// The module list: _A with an accessor, _N without one.
#define QW_RENDERER_MODULE_NAMES(_A, _N) \
	_N(self_lifeRatio, "self.lifeRatio") \
	_N(self_invLife, "self.invLife") \
	_N(SelfID, "SelfID") \
	_A(General_BillboardingMode, "General.BillboardingMode") \
	_A(General_EnableSize2D, "General.EnableSize2D") \
	_A(General_SegmentCount, "General.SegmentCount") \
	_A(General_PlaneCount, "General.PlaneCount") \
	_A(Transparent_SortMode, "Transparent.SortMode") \
	_A(Transparent_SortKey, "Transparent.SortKey") \
	_A(Transparent_GlobalSortOverride, "Transparent.GlobalSortOverride") \
	_A(Transparent_CameraSortOffset, "Transparent.CameraSortOffset") \
	_N(NormalBend, "NormalBend") \
	_N(NormalBend_NormalBendingFactor, "NormalBend.NormalBendingFactor") \
	_A(Atlas_TextureID, "Atlas.TextureID") \
	_A(Light_Color, "Light.Color") \
	_N(LightAttenuation, "LightAttenuation") \
	_A(LightAttenuation_AttenuationSteepness, "LightAttenuation.AttenuationSteepness") \
	_A(LightAttenuation_Range, "LightAttenuation.Range") \
	_A(CustomTextureU_TextureU, "CustomTextureU.TextureU") \
	_A(General_Mesh, "General.Mesh") \
	_A(MeshLOD, "MeshLOD") \
	_A(MeshLOD_LOD, "MeshLOD.LOD") \
	_A(MeshAtlas, "MeshAtlas") \
	_A(MotionBlur, "MotionBlur") \
	_N(General_PrevPosition, "General.PrevPosition") \
	_N(General_PrevScale, "General.PrevScale") \
	_N(General_PrevOrientation, "General.PrevOrientation") \
	_A(Atlas, "Atlas") \
	_A(Atlas_Source, "Atlas.Source") \
	_A(Atlas_Definition, "Atlas.Definition") \
	_A(Atlas_SubDiv, "Atlas.SubDiv") \
	_A(TriangleCustomNormals_Normal1, "TriangleCustomNormals.Normal1") \
	_A(TriangleCustomNormals_Normal2, "TriangleCustomNormals.Normal2") \
	_A(TriangleCustomNormals_Normal3, "TriangleCustomNormals.Normal3") \
	_A(TriangleCustomUVs_UV1, "TriangleCustomUVs.UV1") \
	_A(TriangleCustomUVs_UV2, "TriangleCustomUVs.UV2") \
	_A(TriangleCustomUVs_UV3, "TriangleCustomUVs.UV3") \
	_A(SoundAttenuation, "SoundAttenuation") \
	_A(SoundAttenuation_AttenuationModel, "SoundAttenuation.AttenuationModel") \
	_A(SoundAttenuation_Range, "SoundAttenuation.Range") \
	_A(Doppler, "Doppler") \
	_A(Doppler_DopplerFactor, "Doppler.DopplerFactor") \
	_A(Doppler_Velocity, "Doppler.Velocity") \
	_A(Sound_Volume, "Sound.Volume") \
	_N(SphereLight_SphereRadius, "SphereLight.SphereRadius") \
	_A(ComputeVelocity, "ComputeVelocity") \
	_A(ComputeVelocity_PreviousPosition, "ComputeVelocity.PreviousPosition") \
	_A(ComputeVelocity_MoveVector, "ComputeVelocity.MoveVector")

// The feature list.
#define QW_RENDERER_FEATURE_NAMES(_A) \
	_A(EnableRendering, "EnableRendering") \
	_A(EnableRendering_Enabled, "EnableRendering.Enabled") \
	_A(Transparent, "Transparent") \
	_A(Transparent_Type, "Transparent.Type") \
	_A(Opaque, "Opaque") \
	_A(Opaque_Type, "Opaque.Type") \
	_A(Opaque_MaskThreshold, "Opaque.MaskThreshold") \
	_A(Opaque_CastShadows, "Opaque.CastShadows") \
	_A(Distortion, "Distortion") \
	_A(Distortion_DistortionMap, "Distortion.DistortionMap") \
	_A(Distortion_DistortionColor, "Distortion.DistortionColor") \
	_A(Distortion_Color, "Distortion.Color") \
	_A(Decal, "Decal") \
	_A(Decal_FadeTop, "Decal.FadeTop") \
	_A(Decal_FadeBottom, "Decal.FadeBottom") \
	_A(Decal_FadeAngle, "Decal.FadeAngle") \
	_A(Diffuse, "Diffuse") \
	_A(Diffuse_DiffuseMap, "Diffuse.DiffuseMap") \
	_A(Diffuse_Color, "Diffuse.Color") \
	_A(Diffuse_DiffuseColor, "Diffuse.DiffuseColor") \
	_A(DiffuseRamp, "DiffuseRamp") \
	_A(DiffuseRamp_RampMap, "DiffuseRamp.RampMap") \
	_A(Emissive, "Emissive") \
	_A(Emissive_EmissiveMap, "Emissive.EmissiveMap") \
	_A(Emissive_EmissiveColor, "Emissive.EmissiveColor") \
	_A(EmissiveRamp, "EmissiveRamp") \
	_A(EmissiveRamp_RampMap, "EmissiveRamp.RampMap") \
	_A(TextureUVs, "TextureUVs") \
	_A(TextureUVs_FlipU, "TextureUVs.FlipU") \
	_A(TextureUVs_FlipV, "TextureUVs.FlipV") \
	_A(TextureUVs_RotateTexture, "TextureUVs.RotateTexture") \
	_A(FlipUVs, "FlipUVs") \
	_A(TextureRepeat, "TextureRepeat") \
	_A(TextureClamp, "TextureClamp") \
	_A(Atlas_Blending, "Atlas.Blending") \
	_A(Atlas_MotionVectorsMap, "Atlas.MotionVectorsMap") \
	_A(Atlas_DistortionStrength, "Atlas.DistortionStrength") \
	_A(CorrectDeformation, "CorrectDeformation") \
	_A(CustomTextureU, "CustomTextureU") \
	_A(Sound, "Sound") \
	_A(Sound_SoundData, "Sound.SoundData") \
	_A(LegacyLit, "LegacyLit") \
	_A(LegacyLit_NormalMap, "LegacyLit.NormalMap") \
	_A(LegacyLit_NormalWrapFactor, "LegacyLit.NormalWrapFactor") \
	_A(LegacyLit_LightExponent, "LegacyLit.LightExponent") \
	_A(LegacyLit_LightScale, "LegacyLit.LightScale") \
	_A(LegacyLit_AmbientLight, "LegacyLit.AmbientLight") \
	_A(LegacyLit_CastShadows, "LegacyLit.CastShadows") \
	_A(LegacyLit_SpecularMap, "LegacyLit.SpecularMap") \
	_A(LegacyLitOpaque, "LegacyLitOpaque") \
	_A(LegacyLitOpaque_NormalMap, "LegacyLitOpaque.NormalMap") \
	_A(LegacyLitOpaque_CastShadows, "LegacyLitOpaque.CastShadows") \
	_A(LegacyLitOpaque_SpecularMap, "LegacyLitOpaque.SpecularMap") \
	_A(Lit, "Lit") \
	_A(Lit_NormalMap, "Lit.NormalMap") \
	_A(Lit_CastShadows, "Lit.CastShadows") \
	_A(Lit_Roughness, "Lit.Roughness") \
	_A(Lit_Metalness, "Lit.Metalness") \
	_A(Lit_RoughMetalMap, "Lit.RoughMetalMap") \
	_A(NormalBend, "NormalBend") \
	_A(NormalBend_NormalBendingFactor, "NormalBend.NormalBendingFactor") \
	_A(NormalWrap, "NormalWrap") \
	_A(NormalWrap_WrapFactor, "NormalWrap.WrapFactor") \
	_A(CastShadows, "CastShadows") \
	_A(Light, "Light") \
	_A(LightAttenuation, "LightAttenuation") \
	_A(LightTranslucent, "LightTranslucent") \
	_A(SoftParticles, "SoftParticles") \
	_A(SoftParticles_SoftnessDistance, "SoftParticles.SoftnessDistance") \
	_A(AlphaRemap, "AlphaRemap") \
	_A(AlphaRemap_AlphaMap, "AlphaRemap.AlphaMap") \
	_A(AlphaRemap_Cursor, "AlphaRemap.Cursor") \
	_A(ShaderInput0, "ShaderInput0") \
	_A(ShaderInput0_Input0, "ShaderInput0.Input0") \
	_A(ShaderInput1, "ShaderInput1") \
	_A(ShaderInput1_Input1, "ShaderInput1.Input1") \
	_A(ShaderInput2, "ShaderInput2") \
	_A(ShaderInput2_Input2, "ShaderInput2.Input2") \
	_A(ShaderInput3, "ShaderInput3") \
	_A(ShaderInput3_Input3, "ShaderInput3.Input3") \
	_A(BasicTransformUVs, "BasicTransformUVs") \
	_A(BasicTransformUVs_RotateUV, "BasicTransformUVs.RotateUV") \
	_A(BasicTransformUVs_FlipU, "BasicTransformUVs.FlipU") \
	_A(BasicTransformUVs_FlipV, "BasicTransformUVs.FlipV") \
	_A(TransformUVs, "TransformUVs") \
	_A(TransformUVs_RGBOnly, "TransformUVs.RGBOnly") \
	_A(TransformUVs_UVRotate, "TransformUVs.UVRotate") \
	_A(TransformUVs_UVOffset, "TransformUVs.UVOffset") \
	_A(TransformUVs_UVScale, "TransformUVs.UVScale") \
	_A(UseVertexColors, "UseVertexColors") \
	_A(Tint, "Tint") \
	_A(Tint_TintMap, "Tint.TintMap") \
	_A(Tint_TintColor, "Tint.TintColor") \
	_A(Dithering, "Dithering") \
	_A(Culling, "Culling") \
	_A(General_DoubleSided, "General.DoubleSided") \
	_A(UVDistortions, "UVDistortions") \
	_A(UVDistortions_Distortion1Map, "UVDistortions.Distortion1Map") \
	_A(UVDistortions_Distortion2Map, "UVDistortions.Distortion2Map") \
	_A(UVDistortions_Distortion1AnimationCursor, "UVDistortions.Distortion1AnimationCursor") \
	_A(UVDistortions_Distortion2AnimationCursor, "UVDistortions.Distortion2AnimationCursor") \
	_A(UVDistortions_Distortion1Intensity, "UVDistortions.Distortion1Intensity") \
	_A(UVDistortions_Distortion2Intensity, "UVDistortions.Distortion2Intensity") \
	_A(UVDistortions_Distortion1Scale, "UVDistortions.Distortion1Scale") \
	_A(UVDistortions_Distortion2Scale, "UVDistortions.Distortion2Scale") \
	_A(UVDistortions_Distortion1RotationSpeed, "UVDistortions.Distortion1RotationSpeed") \
	_A(UVDistortions_Distortion2RotationSpeed, "UVDistortions.Distortion2RotationSpeed") \
	_A(UVDistortions_Distortion1TranslationSpeed, "UVDistortions.Distortion1TranslationSpeed") \
	_A(UVDistortions_Distortion2TranslationSpeed, "UVDistortions.Distortion2TranslationSpeed") \
	_A(AlphaMasks, "AlphaMasks") \
	_A(AlphaMasks_Mask1Map, "AlphaMasks.Mask1Map") \
	_A(AlphaMasks_Mask2Map, "AlphaMasks.Mask2Map") \
	_A(AlphaMasks_Mask1AnimationCursor, "AlphaMasks.Mask1AnimationCursor") \
	_A(AlphaMasks_Mask2AnimationCursor, "AlphaMasks.Mask2AnimationCursor") \
	_A(AlphaMasks_Mask1Intensity, "AlphaMasks.Mask1Intensity") \
	_A(AlphaMasks_Mask2Intensity, "AlphaMasks.Mask2Intensity") \
	_A(AlphaMasks_Mask1Weight, "AlphaMasks.Mask1Weight") \
	_A(AlphaMasks_Mask2Weight, "AlphaMasks.Mask2Weight") \
	_A(AlphaMasks_Mask1Scale, "AlphaMasks.Mask1Scale") \
	_A(AlphaMasks_Mask2Scale, "AlphaMasks.Mask2Scale") \
	_A(AlphaMasks_Mask1RotationSpeed, "AlphaMasks.Mask1RotationSpeed") \
	_A(AlphaMasks_Mask2RotationSpeed, "AlphaMasks.Mask2RotationSpeed") \
	_A(AlphaMasks_Mask1TranslationSpeed, "AlphaMasks.Mask1TranslationSpeed") \
	_A(AlphaMasks_Mask2TranslationSpeed, "AlphaMasks.Mask2TranslationSpeed") \
	_A(Dissolve, "Dissolve") \
	_A(Dissolve_DissolveMap, "Dissolve.DissolveMap") \
	_A(Dissolve_DissolveAnimationCursor, "Dissolve.DissolveAnimationCursor") \
	_A(Dissolve_DissolveSoftness, "Dissolve.DissolveSoftness")

// The vertex-animation list.
#define QW_RENDERER_VERTEX_ANIMATION_NAMES(_A) \
	_A(VertexAnimation_Fluid, "VertexAnimation_Fluid") \
	_A(VertexAnimation_Fluid_PositionMap, "VertexAnimation_Fluid.PositionMap") \
	_A(VertexAnimation_Fluid_NormalMap, "VertexAnimation_Fluid.NormalMap") \
	_A(VertexAnimation_Fluid_ColorMap, "VertexAnimation_Fluid.ColorMap") \
	_A(VertexAnimation_Fluid_NumFrames, "VertexAnimation_Fluid.NumFrames") \
	_A(VertexAnimation_Fluid_PackedData, "VertexAnimation_Fluid.PackedData") \
	_A(VertexAnimation_Fluid_Cursor, "VertexAnimation_Fluid.Cursor") \
	_A(VertexAnimation_Soft, "VertexAnimation_Soft") \
	_A(VertexAnimation_Soft_PositionMap, "VertexAnimation_Soft.PositionMap") \
	_A(VertexAnimation_Soft_NormalMap, "VertexAnimation_Soft.NormalMap") \
	_A(VertexAnimation_Soft_ColorMap, "VertexAnimation_Soft.ColorMap") \
	_A(VertexAnimation_Soft_NumFrames, "VertexAnimation_Soft.NumFrames") \
	_A(VertexAnimation_Soft_PackedData, "VertexAnimation_Soft.PackedData") \
	_A(VertexAnimation_Soft_Cursor, "VertexAnimation_Soft.Cursor") \
	_A(VertexAnimation_Rigid, "VertexAnimation_Rigid") \
	_A(VertexAnimation_Rigid_PositionMap, "VertexAnimation_Rigid.PositionMap") \
	_A(VertexAnimation_Rigid_RotationMap, "VertexAnimation_Rigid.RotationMap") \
	_A(VertexAnimation_Rigid_NumFrames, "VertexAnimation_Rigid.NumFrames") \
	_A(VertexAnimation_Rigid_BoundsPivot, "VertexAnimation_Rigid.BoundsPivot") \
	_A(VertexAnimation_Rigid_Cursor, "VertexAnimation_Rigid.Cursor") \
	_A(VertexAnimation_NormalizedData, "VertexAnimation_NormalizedData") \
	_A(VertexAnimation_NormalizedData_BoundsPosition, "VertexAnimation_NormalizedData.BoundsPosition") \
	_A(VertexAnimation_PadToPowerOf2, "VertexAnimation_PadToPowerOf2") \
	_A(VertexAnimation_PadToPowerOf2_PaddedRatio, "VertexAnimation_PadToPowerOf2.PaddedRatio")

// The skeletal-animation list ("SkeletalAnimationInterpolate" is a name of
// its own, not a prefix of "SkeletalAnimationInterpolateTracks").
#define QW_RENDERER_SKELETAL_ANIMATION_NAMES(_A) \
	_A(SkeletalAnimation, "SkeletalAnimation") \
	_A(SkeletalAnimation_AnimationTexture, "SkeletalAnimation.AnimationTexture") \
	_A(SkeletalAnimation_AnimationCursor, "SkeletalAnimation.AnimationCursor") \
	_A(SkeletalAnimation_AnimTextureResolution, "SkeletalAnimation.AnimTextureResolution") \
	_A(SkeletalAnimation_AnimTracksCount, "SkeletalAnimation.AnimTracksCount") \
	_A(SkeletalAnimation_CurrentAnimTrack, "SkeletalAnimation.CurrentAnimTrack") \
	_A(SkeletalAnimation_AnimPositionsBoundsMin, "SkeletalAnimation.AnimPositionsBoundsMin") \
	_A(SkeletalAnimation_AnimPositionsBoundsMax, "SkeletalAnimation.AnimPositionsBoundsMax") \
	_A(SkeletalAnimationInterpolate, "SkeletalAnimationInterpolate") \
	_A(SkeletalAnimationInterpolateTracks, "SkeletalAnimationInterpolateTracks") \
	_A(SkeletalAnimationInterpolateTracks_NextAnimTrack, "SkeletalAnimationInterpolateTracks.NextAnimTrack") \
	_A(SkeletalAnimationInterpolateTracks_TransitionRatio, "SkeletalAnimationInterpolateTracks.TransitionRatio") \
	_A(SkeletalAnimationInterpolateTracks_NextAnimationCursor, "SkeletalAnimationInterpolateTracks.NextAnimationCursor") \
	_A(SkeletalAnimationUseBonesScale, "SkeletalAnimationUseBonesScale") \
	_A(SkeletalAnimationUseBonesScale_AnimScalesBoundsMin, "SkeletalAnimationUseBonesScale.AnimScalesBoundsMin") \
	_A(SkeletalAnimationUseBonesScale_AnimScalesBoundsMax, "SkeletalAnimationUseBonesScale.AnimScalesBoundsMax") \
	_A(SkeletalAnimation_PrevAnimationCursor, "SkeletalAnimation.PrevAnimationCursor") \
	_A(SkeletalAnimation_PrevCurrentAnimTrack, "SkeletalAnimation.PrevCurrentAnimTrack") \
	_A(SkeletalAnimationInterpolateTracks_PrevNextAnimTrack, "SkeletalAnimationInterpolateTracks.PrevNextAnimTrack") \
	_A(SkeletalAnimationInterpolateTracks_PrevTransitionRatio, "SkeletalAnimationInterpolateTracks.PrevTransitionRatio") \
	_A(SkeletalAnimationInterpolateTracks_PrevNextAnimationCursor, "SkeletalAnimationInterpolateTracks.PrevNextAnimationCursor")

namespace Flarewisp
{
	namespace RendererPropertyIds
	{
// Each list entry expands to one extern declaration, so _A(Atlas_Source, "Atlas.Source") becomes
// "extern CStringId Atlas_Source;". The text argument is dropped here, but it stays in the list so
// that identifier and string are kept side by side and the same list can be expanded again with a
// macro that uses the string. The semicolon belongs to the macro because the entries of a list
// follow each other without separators; without it the expanded declarations would run together
// and not compile.
#define QW_RENDERER_NAME_VARIABLE(_Id, _Text)	extern CStringId	_Id;
// Turns an entry into a function that takes nothing and returns the id by value, so a caller gets
// a copy and cannot change the variable behind it. Atlas_Source() declared this way can share its
// identifier with the variable Module::Atlas_Source because the two live in different namespaces.
// A name with accessors in two lists would still compile here, since a function may be declared
// twice, but generating a body from both lists would define it twice. Mark such a name _N in the
// module list.
#define QW_RENDERER_NAME_ACCESSOR(_Id, _Text)	CStringId	_Id();
// Expands to nothing, yet takes the same two arguments as the other helpers so that the module
// list can call it for its _N entries. Ten of the 48 module names are marked _N, which leaves 38
// accessors from that list; with 128, 24 and 21 from the others this gives the 211 accessors.
// Changing a mark from _N to _A therefore adds a public function, and for NormalBend,
// NormalBend_NormalBendingFactor and LightAttenuation it would repeat one that the feature list
// already declares.
#define QW_RENDERER_NAME_NONE(_Id, _Text)

		// The module list's variables.
		namespace Module
		{
			// The variable macro is passed for both marks, so _A and _N entries alike get a
			// variable: 48 declarations. Being extern, they reserve no storage, and each needs
			// exactly one definition in the program. The nested namespace matters to readers of
			// these names: inside RendererPropertyIds, plain NormalBend is the accessor function
			// of the feature list, while Module::NormalBend is the variable the pipeline reads.
			// Lists 2 to 4 get no variables declared here, so code that includes this header
			// reaches those names through their accessors.
			QW_RENDERER_MODULE_NAMES(QW_RENDERER_NAME_VARIABLE, QW_RENDERER_NAME_VARIABLE)
		}

		// The accessors.
		QW_RENDERER_MODULE_NAMES(QW_RENDERER_NAME_ACCESSOR, QW_RENDERER_NAME_NONE)
		QW_RENDERER_FEATURE_NAMES(QW_RENDERER_NAME_ACCESSOR)
		QW_RENDERER_VERTEX_ANIMATION_NAMES(QW_RENDERER_NAME_ACCESSOR)
		QW_RENDERER_SKELETAL_ANIMATION_NAMES(QW_RENDERER_NAME_ACCESSOR)

#undef QW_RENDERER_NAME_VARIABLE
#undef QW_RENDERER_NAME_ACCESSOR
#undef QW_RENDERER_NAME_NONE

		// Lists 2 to 4: intern every name in list order (true), or empty them.
		bool	StartupFeatureNames();
		// Comes second of the three optional start-ups, after StartupFeatureNames, to keep the
		// interning order of the lists. The 24 accessors of this list may be called before it has
		// run, but they then return empty ids. With the default configuration, where
		// m_RegisterRendererFeatureNames is false, they stay that way. An underscore in these
		// identifiers can stand for a dot or for itself: VertexAnimation_Fluid_Cursor is
		// "VertexAnimation_Fluid.Cursor", so the string cannot be rebuilt from the identifier and
		// must be taken from the list.
		bool	StartupVertexAnimationNames();
		// Runs last of the optional lists. It returns nothing, unlike the two start-ups before it,
		// so a caller cannot chain it into a success test with them. A name that was not interned
		// shows only later, when its empty id finds no property. Once this list is done, a
		// start-up with the feature names enabled has filled 48 + 128 + 24 + 21 = 221 variables,
		// ten more than there are accessors because the _N entries of the module list have none.
		void	StartupSkeletalAnimationNames();
		// Empties the 128 variables of the feature list, after which accessors such as
		// Diffuse_Color() return id 0. The module list is separate storage:
		// Module::LightAttenuation keeps its id here although LightAttenuation() now returns an
		// empty one. Only the variables are reset; an id that a caller copied from an accessor
		// earlier is its own object and is not emptied with them, so fetch ids again after a
		// restart and do not keep them across one.
		void	ShutdownFeatureNames();
		// Resets the 24 variables of the vertex-animation list. Afterwards a lookup with
		// VertexAnimation_Soft_Cursor() behaves as it would on a renderer that does not declare
		// that property: nothing is found and no error is raised. A call made too early would
		// therefore make features vanish quietly from renderers still in use, which is why it must
		// wait until nothing renders.
		void	ShutdownVertexAnimationNames();
		// Resets the 21 variables of the skeletal-animation list. Because the variables go back to
		// id 0, the state in which they also stand when the optional lists were not requested, the
		// library can be started again with or without those names and no id of the previous run
		// shows through the accessors.
		void	ShutdownSkeletalAnimationNames();

		// The module list, for the render-helpers module's start-up and shutdown.
		void	_StartupModuleNames();
		// Empties the 48 variables that the pipeline's own code reads without locks. The module's
		// shutdown therefore calls for the names only after the task pools have waited for their
		// remaining tasks; with the order swapped, a running task could read an id while it is
		// being cleared. Nor would such a task fail visibly: with an empty id "Atlas" reads as its
		// default, false, and LoadAtlasIFN would then return true without loading an atlas, while
		// "General.BillboardingMode" would fall back to mode 0.
		void	_ShutdownModuleNames();
	}
}
