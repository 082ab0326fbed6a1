// The mesh bake configuration: its declaration and the import configuration
// it gives the mesh import.
#include "RivudIrede_BakeConfig_Mesh.h"

#include "ps_annotation.h"

#include "ge_coordinate_frame.h"
#include "hbo_class_definition.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Serves as the class in the member pointers that the field tables below hand to Skip,
		// such as &C::_GeometryState.
		typedef COvenBakeConfig_Mesh	C;

		// The state method is a template argument, so each one instantiates its own
		// C::_IsIgnored<_State>, and the property needs only that function's address. A method
		// passed here must be const, take nothing and return u32.
		template<u32 (C::*_State)() const>
		HBO::SFieldProperties	Skip() { return HBO::FieldProp_IsIgnored(&C::_IsIgnored<_State>); }

		// Builds the value list of an enumerated field, to be combined through | with the field's
		// default and its Skip. T must be the field's own type: the axis system and the level of
		// detail use s32, the other lists u32. The list keeps the order in which the names are
		// written, which need not follow their numbers.
		template<typename T>
		HBO::TFieldDesc<T>	Names(std::initializer_list<std::pair<const char*, T>> names)
		{
			HBO::TFieldDesc<T>	desc;
			desc.m_EnumValueList.Reserve(u32(names.size()));
			for (const auto &n : names)
				desc.m_EnumValueList.PushBack(typename HBO::TFieldDesc<T>::EnumValue{ n.first, n.second });
			return desc;
		}

		// Shared by the geometry and the kd-tree, whose defaults differ: 0 for the geometry, 1 for
		// the kd-tree. The mesh oven stores the kd-tree's choice in two bits, so a value above 3
		// would not fit there.
		HBO::TFieldDesc<u32>	Compression() { return Names<u32>({ { "None", 0 }, { "FastLZ", 1 }, { "BZip", 2 } }); }
		// None is 8 here, not 0, so a zeroed field does not mean "no stream". The numbers are the
		// same codes that Positions and Texcoords list, where 7 is also F32 and 8 also None.
		HBO::TFieldDesc<u32>	OptionalFormat() { return Names<u32>({ { "None", 8 }, { "F16", 6 }, { "F32", 7 } }); }
		// Used for RGB and for alpha. ClampRange tests these numbers directly, so renumbering an
		// entry here means changing its branches too. They differ from the texture coordinates'
		// list, where 1 is Clamp01.
		HBO::TFieldDesc<u32>	ColorClamp() { return Names<u32>({ { "None", 0 }, { "Positive", 1 }, { "Clamp01", 2 }, { "Normalize", 3 } }); }

		// The declaration in five steps, each with a frame of its own.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddGeometryFields(HBO::CClassDefinition &def, C *p)
		{
			// A category applies to the fields added after it, until the next SetCategory. Each
			// AddField ties a name to a member of p and joins its properties with |, so the order
			// of the properties within a field is free, while the order of the fields follows the
			// calls.
			def.SetCategory("General")
				.AddField("Scale", p->m_Scale, HBO::FieldProp_Default<float>(1) |
						  HBO::FieldProp_Description("Global import scale. A mesh exported in centimeters for a project in meters takes 0.01."));
			// ImportGeometry carries no Skip, since the other fields of this category depend on it
			// through _GeometryState. Positions offers no None: a mesh can go without normals,
			// tangents or texture coordinates, but not without positions. Tangents are the one
			// stream here that is left out by default (8).
			def.SetCategory("Geometry")
				.AddField("ImportGeometry", p->m_ImportGeometry, HBO::FieldProp_Default<bool>(true) |
						  HBO::FieldProp_Description("Build the geometry. Disable for source files that only carry an animation."))
				.AddField("UseTriangleStrips", p->m_UseTriangleStrips, HBO::FieldProp_Default<bool>(false) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Off: three indices per triangle. On: triangle strips for the whole mesh."))
				.AddField("GeometryCompression", p->m_GeometryCompression, Compression() | HBO::FieldProp_Default<u32>(0u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Compression of the geometry data."))
				.AddField("Positions", p->m_Positions, Names<u32>({ { "F32", 7 }, { "U16", 2 } }) | HBO::FieldProp_Default<u32>(7u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Vertex format of positions. F32: 32-bit floats. U16: 16-bit integers quantized on the mesh's bounding box."))
				.AddField("Normals", p->m_Normals, OptionalFormat() | HBO::FieldProp_Default<u32>(7u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Vertex format of normals. None: no normals. F16 and F32: 16-bit and 32-bit floats."))
				.AddField("Tangents", p->m_Tangents, OptionalFormat() | HBO::FieldProp_Default<u32>(8u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Vertex format of tangents. None: no tangents, the runtime regenerates them when it needs them."))
				.AddField("Texcoords", p->m_Texcoords, Names<u32>({ { "None", 8 }, { "F32", 7 }, { "U16", 2 } }) | HBO::FieldProp_Default<u32>(7u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Vertex format of texture coordinates. U16: 16-bit integers quantized on [0, 1]."));
		}

		// Sets no category of its own, so its fields join "Geometry", the last category
		// AddGeometryFields set. It therefore has to run directly after that step; a step put
		// between the two would move these fields under another heading.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddGeometryOptionFields(HBO::CClassDefinition &def, C *p)
		{
			// ImportLevelOfDetail, at the end of this chain, is the one field here without a Skip.
			// Its names are listed as 0, 2, 1, so the position in the list must not be taken for
			// the value.
			def.AddField("RebuildNormals", p->m_RebuildNormals, HBO::FieldProp_Default<bool>(false) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Ignore the normals stored in the source and rebuild them from the geometry."))
				.AddField("FlipNormals", p->m_FlipNormals, HBO::FieldProp_Default<bool>(false) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Turn the surface inside out: negate every normal and reverse the index order of every triangle."))
				.AddField("TexcoordClampMode", p->m_TexcoordClampMode, Names<u32>({ { "None", 0 }, { "Clamp01", 1 } }) | HBO::FieldProp_Default<u32>(0u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("None: texture coordinates are not clamped. Clamp01: clamped to [0, 1]."))
				.AddField("ColorRGBClampMode", p->m_ColorRGBClampMode, ColorClamp() | HBO::FieldProp_Default<u32>(0u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Clamping of the color's RGB channels. Positive: to [0, +inf). Clamp01: to [0, 1]. Normalize: normalized by the importer."))
				.AddField("ColorAlphaClampMode", p->m_ColorAlphaClampMode, ColorClamp() | HBO::FieldProp_Default<u32>(0u) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Clamping of the color's alpha channel. Positive: to [0, +inf). Clamp01: to [0, 1]. Normalize: normalized by the importer."))
				.AddField("AlwaysImportColors", p->m_AlwaysImportColors, HBO::FieldProp_Default<bool>(false) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Always import a color channel. A mesh without colors gets float4(1,1,1,1) on every vertex."))
				.AddField("ImportLevelOfDetail", p->m_ImportLevelOfDetail,
						  Names<s32>({ { "NoLODs", 0 }, { "HierarchyBasedLODs", 2 }, { "NameBasedLODs", 1 } }) | HBO::FieldProp_Default<s32>(0) |
						  HBO::FieldProp_Description("NoLODs: every mesh of the file goes into the first level of detail. HierarchyBasedLODs: the level comes from "
													 "the order of the children of an LODGroup node. NameBasedLODs: the level comes from the suffix _LOD0, _LOD1, ... of the mesh name."));
		}

		// ImportAnimation and ImportSkeleton together decide which file the oven writes besides
		// the geometry. The advanced fields then split by state: those under _SkinningState, those
		// under _TrackState, and RemapToZero and AnimationIdxToImport, which have no Skip and so
		// are offered in both cases.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddAnimationFields(HBO::CClassDefinition &def, C *p)
		{
			// Both import switches are off by default, so an untouched configuration bakes
			// geometry only. ImportSkeleton on its own adds no output: the oven's AnimationOutput
			// looks at it only once ImportAnimation is set.
			def.SetCategory("Animation")
				.AddField("ImportAnimation", p->m_ImportAnimation, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_Description("Import animations."))
				.AddField("ImportSkeleton", p->m_ImportSkeleton, HBO::FieldProp_Default<bool>(false) |
						  HBO::FieldProp_Description("Import the skeleton, which skeletal animation needs."))
				.AddField("WriteBinaryAnim", p->m_WriteBinaryAnim, HBO::FieldProp_Default<bool>(true) |
						  HBO::FieldProp_Description("Write the animation files in the binary encoding (smaller, faster to load). Off: the text encoding (easier to read)."));
			// With the default threshold of 0 no bone weight is dropped, as a weight of zero or
			// more is never below it. AnimationIdxToImport is signed for its default of -1, which
			// ToImportConfig casts to u32.
			def.SetCategory("Animation.Advanced")
				.AddField("UseAnimFrameBind", p->m_UseAnimFrameBind, HBO::FieldProp_Default<bool>(false) | Skip<&C::_SkinningState>() |
						  HBO::FieldProp_Description("Take the first frame of the animation as the bind pose."))
				.AddField("OptimizeForCPUSkinning", p->m_OptimizeForCPUSkinning, HBO::FieldProp_Default<bool>(false) | Skip<&C::_SkinningState>() |
						  HBO::FieldProp_Description("Faster skinning on the processor. The vertices of the mesh are reordered."))
				.AddField("MaxBonesPerVertex", p->m_MaxBonesPerVertex, HBO::FieldProp_Default<u32>(8u) | HBO::FieldProp_MinMax<u32>(1u, 256u) | Skip<&C::_SkinningState>() |
						  HBO::FieldProp_Description("Maximum number of bones that influence one vertex."))
				.AddField("BoneWeightDiscardTreshold", p->m_BoneWeightDiscardTreshold, HBO::FieldProp_Default<float>(0.0f) | Skip<&C::_SkinningState>() |
						  HBO::FieldProp_Description("Bone weights below this value are discarded and set to zero."))
				.AddField("RemapToZero", p->m_RemapToZero, HBO::FieldProp_Default<bool>(true) |
						  HBO::FieldProp_Description("Remove the animation's time offset, so that it starts at zero."))
				.AddField("ImportAllAnimStacks", p->m_ImportAllAnimStacks, HBO::FieldProp_Default<bool>(false) | Skip<&C::_TrackState>() |
						  HBO::FieldProp_Description("Import every animation stack (only for animations imported as animation tracks, without a skeleton)."))
				.AddField("MergeDuplicatedAnimationPaths", p->m_MergeDuplicatedAnimationPaths, HBO::FieldProp_Default<bool>(false) | Skip<&C::_TrackState>() |
						  HBO::FieldProp_Description("Merge identical animation paths, so that the imported animations hold only unique tracks."))
				.AddField("AnimationLengthSource", p->m_AnimationLengthSource, Names<u32>({ { "FromAnimStack", 0 }, { "FromKeyframes", 1 } }) |
						  HBO::FieldProp_Default<u32>(0u) | Skip<&C::_TrackState>() |
						  HBO::FieldProp_Description("FromAnimStack: the paths take the full length of the animation stack. FromKeyframes: from the earliest to the latest keyframe."))
				.AddField("AnimationIdxToImport", p->m_AnimationIdxToImport, HBO::FieldProp_Default<s32>(-1) |
						  HBO::FieldProp_Description("Index of the animation to import."));
		}

		// The switches form a small hierarchy. WriteAccelSampling, GenerateTetras, WriteKdTree and
		// WriteAccelUV2PC depend on the geometry state, and the settings of the last three depend
		// on a state of their own. The oven reads these values straight from the configuration
		// when it builds the structures, besides what ToImportConfig passes on.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddAccelerationFields(HBO::CClassDefinition &def, C *p)
		{
			def.SetCategory("Sampling")
				.AddField("WriteAccelSampling", p->m_WriteAccelSampling, HBO::FieldProp_Default<bool>(true) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Build the surface-sampling acceleration structures and store them in the mesh file. Without them, surface sampling builds them at runtime, at a small cost."));
			// ToImportConfig forwards none of the three volume fields: the oven alone reads them.
			// It builds volume structures only when GenerateTetras and WriteVolumeSamplingAccel
			// are both set, so the second one's default of true has no effect until the first is
			// turned on.
			def.SetCategory("Volume Sampling (EXPERIMENTAL)")
				.AddField("GenerateTetras", p->m_GenerateTetras, HBO::FieldProp_Default<bool>(false) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Generate tetrahedra that fill the mesh's volume, which volume sampling needs."))
				.AddField("MaxTetrasEstimation", p->m_MaxTetrasEstimation, HBO::FieldProp_Default<u32>(1000u) | HBO::FieldProp_Min<u32>(10u) | Skip<&C::_VolumeState>() |
						  HBO::FieldProp_Description("Rough upper bound on the number of tetrahedra generated, to be tuned per mesh."))
				.AddField("WriteVolumeSamplingAccel", p->m_WriteVolumeSamplingAccel, HBO::FieldProp_Default<bool>(true) | Skip<&C::_VolumeState>() |
						  HBO::FieldProp_Description("Build the volume-sampling acceleration structures and store them in the mesh file. Without them, volume sampling builds them at runtime, at a small cost."));
			// The stored kd-tree is compressed by default (1), unlike the geometry (0), so even a
			// default bake asks for the matching decompressor wherever the mesh is loaded.
			def.SetCategory("Intersection & Projection")
				.AddField("WriteKdTree", p->m_WriteKdTree, HBO::FieldProp_Default<bool>(true) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Build the kd-tree and store it in the mesh file. Without it, ray intersection and projection on the mesh are not available."))
				.AddField("KdTree_Compression", p->m_KdTree_Compression, Compression() | HBO::FieldProp_Default<u32>(1u) | Skip<&C::_KdTreeState>() |
						  HBO::FieldProp_Description("Compression of the stored kd-tree. The runtime that loads the mesh needs the matching decompressor."));
			// The two costs are weights without a unit, so their ratio is what counts: at 0.1 and
			// 1.0, visiting ten nodes weighs as much as processing one triangle. Raising the
			// traversal cost alone makes deep trees look more expensive.
			def.SetCategory("Intersection & Projection.Advanced")
				.AddField("KdTree_FastBuild", p->m_KdTree_FastBuild, HBO::FieldProp_Default<bool>(false) | Skip<&C::_KdTreeState>() |
						  HBO::FieldProp_Description("Use the simpler, faster and lower-quality kd-tree construction."))
				.AddField("KdTree_MaxNodeVerticesBeforeSplit", p->m_KdTree_MaxNodeVerticesBeforeSplit, HBO::FieldProp_Default<u32>(15u) | Skip<&C::_KdTreeState>() |
						  HBO::FieldProp_Description("Maximum number of vertices a node may hold before it is subdivided."))
				.AddField("KdTree_MaxDepth", p->m_KdTree_MaxDepth, HBO::FieldProp_Default<u32>(32u) | Skip<&C::_KdTreeState>() |
						  HBO::FieldProp_Description("Maximum depth of the kd-tree's branches."))
				.AddField("KdTree_MinNodeExtent", p->m_KdTree_MinNodeExtent, HBO::FieldProp_Default<float>(0.000001f) | Skip<&C::_KdTreeState>() |
						  HBO::FieldProp_Description("Smallest node size: no split below it."))
				.AddField("KdTree_NodeTraversalCost", p->m_KdTree_NodeTraversalCost, HBO::FieldProp_Default<float>(0.1f) | Skip<&C::_KdTreeState>() |
						  HBO::FieldProp_Description("Heuristic weight: abstract cost of traversing a node at runtime."))
				.AddField("KdTree_TriangleIntersectionCost", p->m_KdTree_TriangleIntersectionCost, HBO::FieldProp_Default<float>(1.0f) | Skip<&C::_KdTreeState>() |
						  HBO::FieldProp_Description("Heuristic weight: abstract cost of processing a triangle at runtime."));
			// The depth is limited to 1 to 20 because a quadtree can quadruple its cells at each
			// level: ten subdivisions can give 4^10 = 1,048,576 cells, and twenty about 1.1 *
			// 10^12.
			def.SetCategory("UVToPCoords")
				.AddField("WriteAccelUV2PC", p->m_WriteAccelUV2PC, HBO::FieldProp_Default<bool>(false) | Skip<&C::_GeometryState>() |
						  HBO::FieldProp_Description("Build the structures that map texture coordinates to parametric coordinates and store them in the mesh file. Without them, that mapping builds them at runtime, at a possibly large cost."))
				.AddField("AccelUV2PC_MaxDepth", p->m_AccelUV2PC_MaxDepth, HBO::FieldProp_Default<u32>(10u) | HBO::FieldProp_MinMax<u32>(1u, 20u) | Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Maximum depth of the quadtree's branches."))
				.AddField("AccelUV2PC_MaxLeafTriangles", p->m_AccelUV2PC_MaxLeafTriangles, HBO::FieldProp_Default<u32>(4u) | HBO::FieldProp_Min<u32>(0u) | Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Maximum number of triangles in a quadtree leaf before it is subdivided."));
			// The query costs are relative to each other: one triangle test at 32 weighs about as
			// much as three node traversals at 11 (33). The factor and the fraction limited to [0,
			// 1] are ratios, not percentages, so 0.3 means 30 percent of a leaf's triangles.
			def.SetCategory("UVToPCoords.Advanced")
				.AddField("CellToTriMaxReduction", p->m_CellToTriMaxReduction, HBO::FieldProp_Default<float>(5.0f) | HBO::FieldProp_Min<float>(0.0f) | Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Subdivision stops once the ratio of the smallest triangle area in a cell to the cell's area exceeds this value."))
				.AddField("MinChildTriangleReductionFactor", p->m_MinChildTriangleReductionFactor, HBO::FieldProp_Default<float>(0.75f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) | Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Subdivision stops when no child reduces the triangle count by at least this ratio."))
				.AddField("QueryCost_NodeTraversal", p->m_QueryCost_NodeTraversal, HBO::FieldProp_Default<float>(11.0f) | HBO::FieldProp_Min<float>(0.0f) | Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Runtime cost of traversing a node (depth traversal)."))
				.AddField("QueryCost_TriangleIntersect", p->m_QueryCost_TriangleIntersect, HBO::FieldProp_Default<float>(32.0f) | HBO::FieldProp_Min<float>(0.0f) | Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Runtime cost of testing one triangle."))
				.AddField("QueryCost_AverageTriIterationFraction", p->m_QueryCost_AverageTriIterationFraction, HBO::FieldProp_Default<float>(0.3f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) |
						  Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Fraction of a leaf's triangles that a query is expected to test, on average, before it finds a hit."))
				.AddField("SortLargestTriangleFirst", p->m_SortLargestTriangleFirst, HBO::FieldProp_Default<bool>(true) | Skip<&C::_UV2PCState>() |
						  HBO::FieldProp_Description("Put the largest triangle of each leaf first in its list, so that queries tend to hit early."));
		}

		// Gathers the fields that depend on no import switch. The two texture path fields use
		// _AlwaysSkippedState, yet they remain declared members with values, and ToImportConfig
		// still passes them to the importer.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddInternalFields(HBO::CClassDefinition &def, C *p)
		{
			// CustomAxisSystem has to be signed: its None is -1, because 0 already names a real
			// axis system, RightHand_Y_Up. ToImportConfig tests for exactly -1 before it casts the
			// value to u32.
			def.SetCategory("Internal")
				.AddField("ExcludeNodes", p->m_ExcludeNodes, HBO::FieldProp_Description("Names of scene nodes that the import leaves out. A name may hold the '*' wildcard."))
				.AddField("Endianness", p->m_Endianness, Names<u32>({ { "LittleEndian", 0 }, { "BigEndian", 1 } }) | HBO::FieldProp_Default<u32>(0u) |
						  HBO::FieldProp_Description("Reserved."))
				.AddField("CustomAxisSystem", p->m_CustomAxisSystem,
						  Names<s32>({ { "None", -1 }, { "RightHand_Y_Up", 0 }, { "RightHand_Z_Up", 1 }, { "LeftHand_Y_Up", 2 }, { "LeftHand_Z_Up", 3 } }) |
						  HBO::FieldProp_Default<s32>(-1) |
						  HBO::FieldProp_Description("Axis system to bake the mesh into. None: the global axis system of the bake. Baking in the runtime's system avoids a conversion at load time."))
				.AddField("CollisionObjects", p->m_CollisionObjects)
				.AddField("Annotations", p->m_Annotations)
				.AddField("MaterialUpgrader", p->m_MaterialUpgrader, HBO::FieldProp_Description("Text handed to the importer unchanged."))
				.AddField("TexturePath", p->m_TexturePath, Skip<&C::_AlwaysSkippedState>())
				.AddField("TexturesFolderPaths", p->m_TexturesFolderPaths, Skip<&C::_AlwaysSkippedState>());
		}

		// A clamp mode's range: Clamp01 for texture coordinates (1), the colour
		// modes Positive (1), Clamp01 (2) and Normalize (3); other values (0, 0).
		void	ClampRange(u32 mode, bool colour, float &outMin, float &outMax)
		{
			// The range starts as (0, 0), and that is what a mode matched by no branch keeps. The
			// minimum stays at 0 in each mode but 0, so the other branches set only the maximum.
			outMin = 0.0f;
			outMax = 0.0f;
			// The same number can mean different ranges: mode 1 gives [0, 1] for a texture
			// coordinate but [0, +inf) for a colour, whose [0, 1] is mode 2. Colour modes 1 and 3
			// give the same range, so the range alone cannot tell Normalize from Positive;
			// ToImportConfig sets separate flags for that.
			if (mode == 0)
			{
				// An infinite range stands for "no clamp": the importer can apply minimum and
				// maximum without a special case, and any finite value passes unchanged.
				outMin = -INFINITY;
				outMax = INFINITY;
			}
			else if (mode == 1)
				outMax = colour ? INFINITY : 1.0f;
			else if (colour && mode == 2)
				outMax = 1.0f;
			else if (colour && mode == 3)
				outMax = INFINITY;
		}
	}

	// Creates the definition, lets the five steps add their fields against the members of p, and
	// finalizes it. The result is null when the definition cannot be created.
	HBO::CClassDefinition	*COvenBakeConfig_Mesh::BuildClassDefinition(COvenBakeConfig_Mesh *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_Mesh");
		// The steps take the definition by reference, so a null one has to stop here, before it is
		// dereferenced.
		if (def == nullptr)
			return nullptr;
		// The first two steps are tied together: the second continues in the category that the
		// first one leaves set. The later steps each begin with a SetCategory of their own.
		AddGeometryFields(*def, p);
		AddGeometryOptionFields(*def, p);
		AddAnimationFields(*def, p);
		AddAccelerationFields(*def, p);
		AddInternalFields(*def, p);
		// Comes last because it receives the definition with its fields filled in, and its return
		// value, not def, is what the caller gets.
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_Mesh)

	void	COvenBakeConfig_Mesh::ToImportConfig(const CString &sourcePath, SMeshImportConfig &out) const
	{
		// Must come first: it resets out, so nothing from an earlier use remains, and called later
		// it would wipe the values assigned below. What this method does not assign keeps the
		// value Init gives it; the oven sets m_Context after this call for that reason.
		out.Init();
		out.m_TexturePath = m_TexturePath;
		// None (-1) is resolved here, to the global frame in force at the time of the call, so the
		// importer gets a concrete frame. The other choices pass through as they are: 1 stays 1,
		// RightHand_Z_Up.
		out.m_CoordinateFrame = m_CustomAxisSystem == -1 ? u32(CCoordinateFrame::GlobalFrame()) : u32(m_CustomAxisSystem);
		out.m_MaterialUpgrader = m_MaterialUpgrader;
		out.m_TexturesFolderPaths.Copy(m_TexturesFolderPaths.View());
		out.m_Scale = m_Scale;
		out.m_ExcludeNodes.Copy(m_ExcludeNodes.View());
		out.m_CollisionObjects.Copy(m_CollisionObjects.View());
		out.m_ImportGeometry = m_ImportGeometry;
		// Filled by position: compression, positions, normals, tangents, texture coordinates. All
		// five are u32, so swapping two would still compile. The oven builds the same struct in
		// BuildMeshStructures and needs the same order.
		out.m_StreamFormats = SMeshStreamFormats{ m_GeometryCompression, m_Positions, m_Normals, m_Tangents, m_Texcoords };
		out.m_UseTriangleStrips = m_UseTriangleStrips;
		out.m_RebuildNormals = m_RebuildNormals;
		out.m_FlipNormals = m_FlipNormals;
		// One option drives both settings. Negating the normals without reversing the index order
		// would leave each triangle's facing at odds with its normals.
		out.m_FlipWinding = m_FlipNormals;
		// Both texture coordinate components get the same range: with Clamp01, [0, 1] for u and
		// for v.
		for (u32 k = 0; k < 2; ++k)
			ClampRange(m_TexcoordClampMode, false, out.m_TexcoordMin[k], out.m_TexcoordMax[k]);
		// Components 0 to 2 follow the RGB mode and component 3 the alpha mode. With RGB at
		// Clamp01 (2) and alpha at None (0), the minima are 0, 0, 0, -inf and the maxima 1, 1, 1,
		// +inf.
		for (u32 k = 0; k < 4; ++k)
			ClampRange(k < 3 ? m_ColorRGBClampMode : m_ColorAlphaClampMode, true, out.m_ColorMin[k], out.m_ColorMax[k]);
		// Needed beside the ranges, because ClampRange gives Normalize the same [0, +inf) as
		// Positive. RGB and alpha are flagged apart, so one can be normalized without the other.
		out.m_NormalizeColorRGB = m_ColorRGBClampMode == Clamp_Normalize;
		out.m_NormalizeColorAlpha = m_ColorAlphaClampMode == Clamp_Normalize;
		out.m_AlwaysImportColors = m_AlwaysImportColors;
		// The field is signed but its listed values are 0, 1 and 2, so the cast leaves them
		// unchanged.
		out.m_ImportLevelOfDetail = u32(m_ImportLevelOfDetail);
		out.m_ImportAnimation = m_ImportAnimation;
		out.m_ImportSkeleton = m_ImportSkeleton;
		out.m_WriteBinaryAnim = m_WriteBinaryAnim;
		out.m_UseAnimFrameBind = m_UseAnimFrameBind;
		out.m_OptimizeForCPUSkinning = m_OptimizeForCPUSkinning;
		out.m_MaxBonesPerVertex = m_MaxBonesPerVertex;
		out.m_BoneWeightDiscardTreshold = m_BoneWeightDiscardTreshold;
		out.m_RemapToZero = m_RemapToZero;
		out.m_ImportAllAnimStacks = m_ImportAllAnimStacks;
		out.m_MergeDuplicatedAnimationPaths = m_MergeDuplicatedAnimationPaths;
		out.m_AnimationLengthSource = m_AnimationLengthSource;
		// The default of -1 turns into 4294967295 (0xFFFFFFFF) here, so on the import side "no
		// index chosen" is the largest u32 and not a negative number.
		out.m_AnimationIdxToImport = u32(m_AnimationIdxToImport);
		// The kd-tree settings go to the importer here, and the oven's BuildMeshStructures reads
		// the same fields again from the configuration. A new setting has to be added in both
		// places to affect both.
		out.m_WriteKdTree = m_WriteKdTree;
		out.m_KdTreeCompression = m_KdTree_Compression;
		out.m_KdTreeFastBuild = m_KdTree_FastBuild;
		out.m_KdTreeMaxNodeVerticesBeforeSplit = m_KdTree_MaxNodeVerticesBeforeSplit;
		out.m_KdTreeMaxDepth = m_KdTree_MaxDepth;
		out.m_KdTreeMinNodeExtent = m_KdTree_MinNodeExtent;
		out.m_KdTreeNodeTraversalCost = m_KdTree_NodeTraversalCost;
		out.m_KdTreeTriangleIntersectionCost = m_KdTree_TriangleIntersectionCost;
		// Surface sampling and the UV mapping are passed on, while the volume sampling fields are
		// not: the oven handles those itself after the import.
		out.m_WriteAccelSampling = m_WriteAccelSampling;
		out.m_WriteAccelUV2PC = m_WriteAccelUV2PC;
		out.m_AccelUV2PCMaxDepth = m_AccelUV2PC_MaxDepth;
		out.m_AccelUV2PCMaxLeafTriangles = m_AccelUV2PC_MaxLeafTriangles;
		out.m_CellToTriMaxReduction = m_CellToTriMaxReduction;
		out.m_MinChildTriangleReductionFactor = m_MinChildTriangleReductionFactor;
		out.m_QueryCostNodeTraversal = m_QueryCost_NodeTraversal;
		out.m_QueryCostTriangleIntersect = m_QueryCost_TriangleIntersect;
		out.m_QueryCostAverageTriIterationFraction = m_QueryCost_AverageTriIterationFraction;
		out.m_SortLargestTriangleFirst = m_SortLargestTriangleFirst;
		out.m_SourcePath = sourcePath;
	}
}
