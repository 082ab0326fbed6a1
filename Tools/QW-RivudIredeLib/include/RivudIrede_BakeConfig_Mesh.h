// COvenBakeConfig_Mesh: how the mesh oven (RivudIrede_Oven_Mesh.h) bakes a
// mesh source or a geometry generator for one build target.
//
// After the base fields (RivudIrede_BakeConfig.h), in declaration order:
//   category                          fields
//   General                           Scale (1.0)
//   Geometry                          ImportGeometry (true), UseTriangleStrips,
//                                     GeometryCompression (None 0, FastLZ 1, BZip 2),
//                                     Positions (F32 7, U16 2), Normals (None 8,
//                                     F16 6, F32 7; F32), Tangents (same names;
//                                     None), Texcoords (None 8, F32 7, U16 2; F32),
//                                     RebuildNormals, FlipNormals,
//                                     TexcoordClampMode (None 0, Clamp01 1),
//                                     ColorRGBClampMode, ColorAlphaClampMode (None 0,
//                                     Positive 1, Clamp01 2, Normalize 3),
//                                     AlwaysImportColors, ImportLevelOfDetail (int:
//                                     NoLODs 0, HierarchyBasedLODs 2, NameBasedLODs 1)
//   Animation                         ImportAnimation, ImportSkeleton, WriteBinaryAnim (true)
//   Animation.Advanced                UseAnimFrameBind, OptimizeForCPUSkinning,
//                                     MaxBonesPerVertex (8, 1 to 256),
//                                     BoneWeightDiscardTreshold (0.0), RemapToZero
//                                     (true), ImportAllAnimStacks,
//                                     MergeDuplicatedAnimationPaths,
//                                     AnimationLengthSource (FromAnimStack 0,
//                                     FromKeyframes 1), AnimationIdxToImport (int, -1)
//   Sampling                          WriteAccelSampling (true)
//   Volume Sampling (EXPERIMENTAL)    GenerateTetras, MaxTetrasEstimation (1000, at
//                                     least 10), WriteVolumeSamplingAccel (true)
//   Intersection & Projection         WriteKdTree (true), KdTree_Compression (None 0,
//                                     FastLZ 1, BZip 2; FastLZ)
//   Intersection & Projection.Advanced  KdTree_FastBuild, KdTree_MaxNodeVerticesBeforeSplit
//                                     (15), KdTree_MaxDepth (32), KdTree_MinNodeExtent
//                                     (1e-6), KdTree_NodeTraversalCost (0.1),
//                                     KdTree_TriangleIntersectionCost (1.0)
//   UVToPCoords                       WriteAccelUV2PC, AccelUV2PC_MaxDepth (10, 1 to
//                                     20), AccelUV2PC_MaxLeafTriangles (4, at least 0)
//   UVToPCoords.Advanced              CellToTriMaxReduction (5, at least 0),
//                                     MinChildTriangleReductionFactor (0.75, 0 to 1),
//                                     QueryCost_NodeTraversal (11, at least 0),
//                                     QueryCost_TriangleIntersect (32, at least 0),
//                                     QueryCost_AverageTriIterationFraction (0.3, 0 to
//                                     1), SortLargestTriangleFirst (true)
//   Internal                          ExcludeNodes, Endianness (LittleEndian 0,
//                                     BigEndian 1; never read), CustomAxisSystem (int:
//                                     None -1, RightHand_Y_Up 0, RightHand_Z_Up 1,
//                                     LeftHand_Y_Up 2, LeftHand_Z_Up 3), CollisionObjects,
//                                     Annotations (never read), MaterialUpgrader,
//                                     TexturePath, TexturesFolderPaths
// Unlisted defaults are false, 0 or empty. Named values are declared in the
// order shown, the numbers are stored.
//
// Skip rules (the object model leaves a field out while its rule answers
// non-zero): fields 3 to 14 and 28 to 48 need ImportGeometry; the
// skinning fields (UseAnimFrameBind to BoneWeightDiscardTreshold) need
// ImportAnimation and ImportSkeleton; the track fields (ImportAllAnimStacks
// to AnimationLengthSource) need ImportAnimation without ImportSkeleton;
// MaxTetrasEstimation and WriteVolumeSamplingAccel also need GenerateTetras,
// the kd-tree tuning WriteKdTree, the mapping tuning WriteAccelUV2PC;
// TexturePath and TexturesFolderPaths are always left out (rule answer 2).
#pragma once

#include "RivudIrede_BakeConfig.h"

#include "ge_mesh_import.h"

namespace Flarewisp
{
	class CAnnotation;

	class COvenBakeConfig_Mesh : public HBO::TBaseObjectConstructor<COvenBakeConfig_Mesh>, public COvenBakeConfig_Base
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_Mesh);
	public:
		enum EClampMode : u32
		{
			Clamp_None = 0,
			Clamp_Positive = 1,		// colours; Clamp01 for texture coordinates
			Clamp_Clamp01 = 2,		// colours
			Clamp_Normalize = 3,	// colours
		};

		// The import configuration of a bake of `sourcePath` (virtual): the
		// defaults, then every field but Endianness, Annotations and the three
		// volume fields, which the oven reads itself. CustomAxisSystem -1 takes
		// the global frame; the clamp modes become ranges (see the .cpp).
		void	ToImportConfig(const CString &sourcePath, SMeshImportConfig &out) const;

		// The skip rules: 0 keeps the field, anything else leaves it out.
		u32		_GeometryState() const { return m_ImportGeometry ? 0u : 1u; }
		u32		_SkinningState() const { return m_ImportAnimation && m_ImportSkeleton ? 0u : 1u; }
		u32		_TrackState() const { return m_ImportAnimation && !m_ImportSkeleton ? 0u : 1u; }
		u32		_VolumeState() const { return m_ImportGeometry && m_GenerateTetras ? 0u : 1u; }
		u32		_KdTreeState() const { return m_ImportGeometry && m_WriteKdTree ? 0u : 1u; }
		u32		_UV2PCState() const { return m_ImportGeometry && m_WriteAccelUV2PC ? 0u : 1u; }
		u32		_AlwaysSkippedState() const { return 2u; }
		template<u32 (COvenBakeConfig_Mesh::*_State)() const>
		bool	_IsIgnored() { return (this->*_State)() != 0; }

		float				m_Scale = 1.0f;
		u32					m_Endianness = 0;
		s32					m_CustomAxisSystem = -1;
		bool				m_ImportGeometry = true;
		bool				m_UseTriangleStrips = false;
		u32					m_GeometryCompression = 0;
		u32					m_Positions = SMeshStreamFormats::Stored_F32;
		u32					m_Normals = SMeshStreamFormats::Stored_F32;
		u32					m_Tangents = SMeshStreamFormats::Stored_None;
		u32					m_Texcoords = SMeshStreamFormats::Stored_F32;
		bool				m_RebuildNormals = false;
		bool				m_FlipNormals = false;
		u32					m_TexcoordClampMode = Clamp_None;
		u32					m_ColorRGBClampMode = Clamp_None;
		u32					m_ColorAlphaClampMode = Clamp_None;
		bool				m_AlwaysImportColors = false;
		s32					m_ImportLevelOfDetail = 0;
		bool				m_ImportAnimation = false;
		bool				m_ImportSkeleton = false;
		bool				m_WriteBinaryAnim = true;
		bool				m_UseAnimFrameBind = false;
		bool				m_OptimizeForCPUSkinning = false;
		u32					m_MaxBonesPerVertex = 8;
		float				m_BoneWeightDiscardTreshold = 0.0f;
		bool				m_RemapToZero = true;
		bool				m_ImportAllAnimStacks = false;
		bool				m_MergeDuplicatedAnimationPaths = false;
		u32					m_AnimationLengthSource = 0;
		s32					m_AnimationIdxToImport = -1;
		bool				m_WriteKdTree = true;
		u32					m_KdTree_Compression = 1;
		bool				m_KdTree_FastBuild = false;
		u32					m_KdTree_MaxNodeVerticesBeforeSplit = 15;
		u32					m_KdTree_MaxDepth = 32;
		float				m_KdTree_MinNodeExtent = 0.000001f;
		float				m_KdTree_NodeTraversalCost = 0.1f;
		float				m_KdTree_TriangleIntersectionCost = 1.0f;
		bool				m_WriteAccelSampling = true;
		bool				m_GenerateTetras = false;
		u32					m_MaxTetrasEstimation = 1000;
		bool				m_WriteVolumeSamplingAccel = true;
		bool				m_WriteAccelUV2PC = false;
		u32					m_AccelUV2PC_MaxDepth = 10;
		u32					m_AccelUV2PC_MaxLeafTriangles = 4;
		float				m_CellToTriMaxReduction = 5.0f;
		float				m_MinChildTriangleReductionFactor = 0.75f;
		float				m_QueryCost_NodeTraversal = 11.0f;
		float				m_QueryCost_TriangleIntersect = 32.0f;
		float				m_QueryCost_AverageTriIterationFraction = 0.3f;
		bool				m_SortLargestTriangleFirst = true;
		HBO::TFieldArray<CString>	m_ExcludeNodes;
		HBO::TFieldArray<CString>	m_CollisionObjects;
		HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	m_Annotations;
		CString				m_TexturePath;
		CString				m_MaterialUpgrader;
		HBO::TFieldArray<CString>	m_TexturesFolderPaths;
	};
	typedef TRefPtr<COvenBakeConfig_Mesh>	POvenBakeConfig_Mesh;
}
