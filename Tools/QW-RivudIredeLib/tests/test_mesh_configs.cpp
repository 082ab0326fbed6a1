// The mesh bake configuration: its 56 fields (order, categories, defaults,
// limits, named values, skip rules) and the import configuration it gives.
#include "mesh_test_world.h"

#include "RivudIrede_BakeConfig_Mesh.h"

#include "ge_coordinate_frame.h"
#include "hbo_class_definition.h"
#include "hbo_context.h"

#include <cmath>

using namespace QwBakerTest;

namespace
{
	typedef COvenBakeConfig_Mesh	C;

	// Fixture that gives each test a configuration with default values and a way to ask whether a
	// field is skipped for the values it holds at that moment.
	class MeshConfigs : public CMeshTest
	{
	protected:
		// The file in the world's context is found or created, and the new object is placed in it.
		// m_Object keeps the object alive while the test works with the raw pointer; a second call
		// would replace that reference.
		C	*New()
		{
			m_Object = HBO::CContext::NewObjectFromHandler(C::m_Handler, &m_World.Context(), m_World.Context().FindOrCreateFile(CString("Meshes/c.qwcf")).Get());
			return HBO::Cast<C>(m_Object.Get());
		}
		// Evaluates the field's own rule against `config`, so the answer changes as soon as the
		// switches in `config` do.
		bool	Skipped(const C &config, const char *field) { return C::m_ClassDefinition->Field(C::FindFieldIndex(field))->IsIgnored(&config); }

		PBaseObject	m_Object;
	};

	// Skip marks: G geometry, S skinning, T tracks, V volume, K kd-tree,
	// U mapping, A always, '-' none.
	struct SField
	{
		const char	*m_Name;
		const char	*m_Category;
		// One of the letters above. A mark other than '-' says that the field has a skip rule, not
		// that it is skipped for every configuration.
		char		m_Mark;
	};
	// The order is part of the test: entry i is compared with the i-th declared field, so a field
	// added or moved in the class needs the same change here.
	const SField	kFields[] =
	{
		{ "Scale", "General", '-' }, { "ImportGeometry", "Geometry", '-' }, { "UseTriangleStrips", "Geometry", 'G' },
		{ "GeometryCompression", "Geometry", 'G' }, { "Positions", "Geometry", 'G' }, { "Normals", "Geometry", 'G' }, { "Tangents", "Geometry", 'G' },
		{ "Texcoords", "Geometry", 'G' }, { "RebuildNormals", "Geometry", 'G' }, { "FlipNormals", "Geometry", 'G' }, { "TexcoordClampMode", "Geometry", 'G' },
		{ "ColorRGBClampMode", "Geometry", 'G' }, { "ColorAlphaClampMode", "Geometry", 'G' }, { "AlwaysImportColors", "Geometry", 'G' },
		{ "ImportLevelOfDetail", "Geometry", '-' }, { "ImportAnimation", "Animation", '-' }, { "ImportSkeleton", "Animation", '-' },
		{ "WriteBinaryAnim", "Animation", '-' }, { "UseAnimFrameBind", "Animation.Advanced", 'S' }, { "OptimizeForCPUSkinning", "Animation.Advanced", 'S' },
		{ "MaxBonesPerVertex", "Animation.Advanced", 'S' }, { "BoneWeightDiscardTreshold", "Animation.Advanced", 'S' }, { "RemapToZero", "Animation.Advanced", '-' },
		{ "ImportAllAnimStacks", "Animation.Advanced", 'T' }, { "MergeDuplicatedAnimationPaths", "Animation.Advanced", 'T' },
		{ "AnimationLengthSource", "Animation.Advanced", 'T' }, { "AnimationIdxToImport", "Animation.Advanced", '-' },
		{ "WriteAccelSampling", "Sampling", 'G' }, { "GenerateTetras", "Volume Sampling (EXPERIMENTAL)", 'G' },
		{ "MaxTetrasEstimation", "Volume Sampling (EXPERIMENTAL)", 'V' }, { "WriteVolumeSamplingAccel", "Volume Sampling (EXPERIMENTAL)", 'V' },
		{ "WriteKdTree", "Intersection & Projection", 'G' }, { "KdTree_Compression", "Intersection & Projection", 'K' },
		{ "KdTree_FastBuild", "Intersection & Projection.Advanced", 'K' }, { "KdTree_MaxNodeVerticesBeforeSplit", "Intersection & Projection.Advanced", 'K' },
		{ "KdTree_MaxDepth", "Intersection & Projection.Advanced", 'K' }, { "KdTree_MinNodeExtent", "Intersection & Projection.Advanced", 'K' },
		{ "KdTree_NodeTraversalCost", "Intersection & Projection.Advanced", 'K' }, { "KdTree_TriangleIntersectionCost", "Intersection & Projection.Advanced", 'K' },
		{ "WriteAccelUV2PC", "UVToPCoords", 'G' }, { "AccelUV2PC_MaxDepth", "UVToPCoords", 'U' }, { "AccelUV2PC_MaxLeafTriangles", "UVToPCoords", 'U' },
		{ "CellToTriMaxReduction", "UVToPCoords.Advanced", 'U' }, { "MinChildTriangleReductionFactor", "UVToPCoords.Advanced", 'U' },
		{ "QueryCost_NodeTraversal", "UVToPCoords.Advanced", 'U' }, { "QueryCost_TriangleIntersect", "UVToPCoords.Advanced", 'U' },
		{ "QueryCost_AverageTriIterationFraction", "UVToPCoords.Advanced", 'U' }, { "SortLargestTriangleFirst", "UVToPCoords.Advanced", 'U' },
		{ "ExcludeNodes", "Internal", '-' }, { "Endianness", "Internal", '-' }, { "CustomAxisSystem", "Internal", '-' }, { "CollisionObjects", "Internal", '-' },
		{ "Annotations", "Internal", '-' }, { "MaterialUpgrader", "Internal", '-' }, { "TexturePath", "Internal", 'A' }, { "TexturesFolderPaths", "Internal", 'A' },
	};

	// T must be the number type of the field itself, s32 or u32 in the calls below, since the cast
	// to the typed list is not checked. The pairs keep the order of the declaration.
	template<typename T>
	std::vector<std::pair<std::string, T>>	NamedValues(const char *field)
	{
		const auto	*list = static_cast<const TArray<HBO::SFieldEnumValue<T>>*>(C::m_ClassDefinition->Field(C::FindFieldIndex(field))->Properties().m_EnumValues);
		std::vector<std::pair<std::string, T>>	out;
		for (const auto &v : *list)
			out.emplace_back(v.m_Name, v.m_Value);
		return out;
	}
}

// Checks the declared fields against kFields, then some defaults by value, then names read from
// text, then the limits SetField enforces.
TEST_F(MeshConfigs, DeclarationsAndDefaults)
{
	const auto	own = C::m_ClassDefinition->OwnFields();
	// Fatal, because the loop below uses the same index for both lists and would run past the end
	// of kFields if the class had more fields.
	ASSERT_EQ(own.Count(), sizeof(kFields) / sizeof(kFields[0]));
	// The inherited fields are exactly as many as the base configuration has, so no class in
	// between adds one.
	EXPECT_EQ(C::m_ClassDefinition->InheritedFieldCount(), COvenBakeConfig_Base::m_ClassDefinition->FieldCount());
	C	&config = *New();
	for (u32 i = 0; i < own.Count(); ++i)
	{
		SCOPED_TRACE(kFields[i].m_Name);
		EXPECT_STREQ(own[i]->Name(), kFields[i].m_Name);
		EXPECT_STREQ(own[i]->Category(), kFields[i].m_Category);
		// Present tells whether a rule exists at all; what the rules answer is tested in
		// SkipRules.
		EXPECT_EQ(own[i]->Properties().m_IsIgnored.Present(), kFields[i].m_Mark != '-');
		EXPECT_TRUE(own[i]->IsDefault(&config));
	}
	EXPECT_TRUE(config.m_ImportGeometry);
	EXPECT_TRUE(config.m_WriteKdTree);
	EXPECT_EQ(config.m_KdTree_Compression, 1u);
	EXPECT_EQ(config.m_Positions, 7u);
	EXPECT_EQ(config.m_Normals, 7u);
	EXPECT_EQ(config.m_Tangents, 8u);
	EXPECT_EQ(config.m_Texcoords, 7u);
	EXPECT_EQ(config.m_CustomAxisSystem, -1);
	EXPECT_EQ(config.m_Scale, 1.0f);
	EXPECT_EQ(config.m_MaxTetrasEstimation, 1000u);

	// Named values in declared order, not numeric order; files store numbers.
	EXPECT_EQ(NamedValues<s32>("ImportLevelOfDetail"), (std::vector<std::pair<std::string, s32>>{ { "NoLODs", 0 }, { "HierarchyBasedLODs", 2 }, { "NameBasedLODs", 1 } }));
	// The values run 8, 6, 7, which a list sorted by number would not.
	EXPECT_EQ(NamedValues<u32>("Normals"), (std::vector<std::pair<std::string, u32>>{ { "None", 8 }, { "F16", 6 }, { "F32", 7 } }));
	EXPECT_EQ(NamedValues<s32>("CustomAxisSystem").front(), (std::pair<std::string, s32>("None", -1)));
	// Loads names from text to show that they arrive as numbers: HierarchyBasedLODs becomes 2
	// although it is second in a list that starts at 0 and ends with 1.
	const PBaseObjectFile	file = LoadObjectFile("Config/named.qwcf", ObjectText("COvenBakeConfig_Mesh", 1,
		"\tImportLevelOfDetail = HierarchyBasedLODs;\n\tTangents = F16;\n\tCustomAxisSystem = LeftHand_Z_Up;\n\tColorAlphaClampMode = Normalize;\n"));
	ASSERT_NE(file, nullptr);
	const C	&named = *HBO::Cast<C>(file->Objects()[0].Get());
	EXPECT_EQ(named.m_ImportLevelOfDetail, 2);
	EXPECT_EQ(named.m_Tangents, 6u);
	EXPECT_EQ(named.m_CustomAxisSystem, 3);
	EXPECT_EQ(named.m_ColorAlphaClampMode, 3u);

	// The declared limits.
	const struct { const char *m_Field; u32 m_Value; bool m_Accepted; }	kLimits[] =
	{
		{ "MaxBonesPerVertex", 0, false }, { "MaxBonesPerVertex", 1, true }, { "MaxBonesPerVertex", 256, true }, { "MaxBonesPerVertex", 257, false },
		{ "MaxTetrasEstimation", 9, false }, { "MaxTetrasEstimation", 10, true }, { "AccelUV2PC_MaxDepth", 0, false }, { "AccelUV2PC_MaxDepth", 21, false },
		{ "AccelUV2PC_MaxDepth", 20, true }, { "KdTree_MaxDepth", 100000, true },
	};
	// SetField reads the value through a plain pointer, so the table's u32 has to match the type
	// of the fields it names.
	for (const auto &l : kLimits)
		EXPECT_EQ(config.SetField(C::FindFieldIndex(l.m_Field), &l.m_Value), l.m_Accepted) << l.m_Field << " " << l.m_Value;
	const float	over = 1.5f, under = -0.5f, fine = 0.5f;
	// A refused value makes SetField return false. 1.5 is above one field's range and -0.5 below
	// that of two others, while 0.5 fits the first.
	EXPECT_FALSE(config.SetField(C::FindFieldIndex("MinChildTriangleReductionFactor"), &over));
	EXPECT_FALSE(config.SetField(C::FindFieldIndex("QueryCost_AverageTriIterationFraction"), &under));
	EXPECT_FALSE(config.SetField(C::FindFieldIndex("CellToTriMaxReduction"), &under));
	EXPECT_TRUE(config.SetField(C::FindFieldIndex("MinChildTriangleReductionFactor"), &fine));
	// The same -0.5 is accepted here, so this field has no lower limit at zero.
	EXPECT_TRUE(config.SetField(C::FindFieldIndex("BoneWeightDiscardTreshold"), &under));
}

// Sets the six switches that the rules depend on and compares each field's answer with its mark.
TEST_F(MeshConfigs, SkipRules)
{
	C	&config = *New();
	// geometry, animation, skeleton, tetras, kd-tree, mapping -> the marks that skip.
	const struct { bool g, a, s, v, k, u; const char *m_Skipped; }	kCases[] =
	{
		{ true, false, false, false, true, false, "STVUA" },
		{ false, false, false, true, true, true, "GSTVKUA" },
		{ true, true, false, true, true, true, "SA" },
		{ true, true, true, true, false, true, "TKA" },
		{ true, true, true, false, true, false, "TVUA" },
	};
	for (const auto &c : kCases)
	{
		config.m_ImportGeometry = c.g;
		config.m_ImportAnimation = c.a;
		config.m_ImportSkeleton = c.s;
		config.m_GenerateTetras = c.v;
		config.m_WriteKdTree = c.k;
		config.m_WriteAccelUV2PC = c.u;
		// Each field is checked in each case, so one that is skipped when it should be open fails
		// just like the reverse.
		for (const SField &f : kFields)
			EXPECT_EQ(Skipped(config, f.m_Name), f.m_Mark != '-' && strchr(c.m_Skipped, f.m_Mark) != nullptr) << f.m_Name << " with " << c.m_Skipped;
	}
	EXPECT_EQ(config._AlwaysSkippedState(), 2u);
}

// Converts one configuration several times: with its defaults, with changed fields, and once for
// each clamp mode.
TEST_F(MeshConfigs, ImportConfiguration)
{
	C	&config = *New();
	SMeshImportConfig	out;
	config.ToImportConfig(CString("Meshes/rock.qwtestgeo"), out);
	EXPECT_EQ(Text(out.m_SourcePath.View()), "Meshes/rock.qwtestgeo");
	// The default axis system of -1 stands for none and gives the engine's global frame; a value
	// such as the 3 set below is passed on as it is.
	EXPECT_EQ(out.m_CoordinateFrame, u32(CCoordinateFrame::GlobalFrame()));
	EXPECT_TRUE(out.m_ImportGeometry && out.m_WriteKdTree && out.m_WriteAccelSampling && out.m_RemapToZero && out.m_SortLargestTriangleFirst);
	EXPECT_EQ(out.m_AnimationIdxToImport, 0xFFFFFFFFu);
	EXPECT_EQ(out.m_StreamFormats.m_Tangents, 8u);
	EXPECT_EQ(out.m_KdTreeCompression, 1u);
	// isinf is true for both infinities, so the sign is tested too: by default alpha has no lower
	// bound.
	EXPECT_TRUE(std::isinf(out.m_ColorMin[3]) && out.m_ColorMin[3] < 0);

	// Every copied field with a value of its own.
	config.m_CustomAxisSystem = 3;
	config.m_Scale = 0.01f;
	config.m_GeometryCompression = 2;
	// The four stream formats get four different numbers, 2, 6, 7 and 8, so a copy that swaps two
	// of them is noticed.
	config.m_Positions = 2;
	config.m_Normals = 6;
	config.m_Tangents = 7;
	config.m_Texcoords = 8;
	config.m_FlipNormals = true;
	config.m_ImportLevelOfDetail = 1;
	config.m_MaxBonesPerVertex = 4;
	config.m_AnimationIdxToImport = 2;
	config.m_KdTree_MaxDepth = 20;
	config.m_KdTree_MinNodeExtent = 0.5f;
	config.m_AccelUV2PC_MaxLeafTriangles = 9;
	config.m_QueryCost_AverageTriIterationFraction = 0.7f;
	config.m_ExcludeNodes.PushBack(CString("Collision_*"));
	config.m_TexturesFolderPaths.PushBack(CString("Textures"));
	config.m_MaterialUpgrader = CString("up");
	config.ToImportConfig(CString("a.qwtestgeo"), out);
	EXPECT_EQ(out.m_CoordinateFrame, 3u);
	EXPECT_EQ(out.m_Scale, 0.01f);
	EXPECT_EQ(out.m_StreamFormats.m_GeometryCompression, 2u);
	EXPECT_EQ(out.m_StreamFormats.m_Positions, 2u);
	EXPECT_EQ(out.m_StreamFormats.m_Normals, 6u);
	EXPECT_EQ(out.m_StreamFormats.m_Tangents, 7u);
	EXPECT_EQ(out.m_StreamFormats.m_Texcoords, 8u);
	// One switch in the configuration sets two in the result: flipping the normals also flips the
	// winding.
	EXPECT_TRUE(out.m_FlipNormals && out.m_FlipWinding);
	EXPECT_EQ(out.m_ImportLevelOfDetail, 1u);
	EXPECT_EQ(out.m_MaxBonesPerVertex, 4u);
	EXPECT_EQ(out.m_AnimationIdxToImport, 2u);
	EXPECT_EQ(out.m_KdTreeMaxDepth, 20u);
	EXPECT_EQ(out.m_KdTreeMinNodeExtent, 0.5f);
	EXPECT_EQ(out.m_AccelUV2PCMaxLeafTriangles, 9u);
	EXPECT_EQ(out.m_QueryCostAverageTriIterationFraction, 0.7f);
	// Fatal, because the next line reads the first entry.
	ASSERT_EQ(out.m_ExcludeNodes.Count(), 1u);
	EXPECT_EQ(Text(out.m_ExcludeNodes[0].View()), "Collision_*");
	ASSERT_EQ(out.m_TexturesFolderPaths.Count(), 1u);
	EXPECT_EQ(Text(out.m_MaterialUpgrader.View()), "up");

	// The clamp modes' ranges and normalise flags.
	const float	inf = INFINITY;
	// The same number means different ranges for texture coordinates and colours: mode 1 gives 0
	// to 1 for the former but 0 to infinity for the latter, and mode 2 gives 0 to 0 and 0 to 1.
	// Mode 3 alone sets the normalise flag. Mode 7 stands for a number without a meaning of its
	// own, which gives empty ranges at zero.
	const struct { u32 m_Mode; float m_UvMin, m_UvMax, m_ColorMin, m_ColorMax; bool m_Normalize; }	kModes[] =
	{
		{ 0, -inf, inf, -inf, inf, false }, { 1, 0, 1, 0, inf, false }, { 2, 0, 0, 0, 1, false }, { 3, 0, 0, 0, inf, true }, { 7, 0, 0, 0, 0, false },
	};
	for (const auto &m : kModes)
	{
		config.m_TexcoordClampMode = m.m_Mode;
		config.m_ColorRGBClampMode = m.m_Mode;
		// Alpha gets a mode that differs from RGB's in each round, 2 against 0 and otherwise 0, so
		// a range taken from the wrong field shows.
		config.m_ColorAlphaClampMode = m.m_Mode == 0 ? 2 : 0;
		config.ToImportConfig(CString("a.qwtestgeo"), out);
		SCOPED_TRACE(m.m_Mode);
		for (u32 k = 0; k < 2; ++k)
		{
			EXPECT_EQ(out.m_TexcoordMin[k], m.m_UvMin);
			EXPECT_EQ(out.m_TexcoordMax[k], m.m_UvMax);
		}
		// Components 0 to 2 are RGB; alpha is component 3 and is checked by itself below.
		for (u32 k = 0; k < 3; ++k)
		{
			EXPECT_EQ(out.m_ColorMin[k], m.m_ColorMin);
			EXPECT_EQ(out.m_ColorMax[k], m.m_ColorMax);
		}
		// In the first round alpha has mode 2 and ends at 1 while RGB is unbounded; in the others
		// alpha has mode 0 and no upper bound.
		EXPECT_EQ(out.m_ColorMax[3], m.m_Mode == 0 ? 1.0f : inf);
		EXPECT_EQ(out.m_NormalizeColorRGB, m.m_Normalize);
		// Alpha is never given mode 3 here, so its flag must stay false even in the round that
		// sets the one for RGB.
		EXPECT_FALSE(out.m_NormalizeColorAlpha);
	}
}
