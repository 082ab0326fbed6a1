// The transform, swizzle, permute and type nodes: defaults, pins, texts,
// field states, display names, hash shares and damaged swizzle values; then
// every class of this part through the text and binary encodings.
#include "nodes3_test_util.h"

using namespace QwNodesTest;

namespace
{
	// Checks the transform, swizzle, permute and type conversion nodes against exact values, then
	// sends a larger set of node classes through both file encodings. A node's hash is compared
	// with ExpectedHash over a list of words, which pins down which settings count and in what
	// order. The swizzle test also writes out-of-range values straight into the members to see how
	// they are read. The last test does not use the fixture; it records a line of text for each
	// node, lets the source file go, and compares the loaded nodes with those lines.
	typedef std::vector<std::string>	V;
	typedef CParticleNodeSwizzle		CSwizzle;
}

TEST_F(NodesTest, TransformNodes)
{
	PParticleNodeTransform				vector = CParticleNodeTransform::CreateInGraph(m_Graph.Get());
	PParticleNodeTransformOrientation	rotation = CParticleNodeTransformOrientation::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(vector != nullptr && rotation != nullptr);
	EXPECT_EQ(PinNames(vector.Get(), true), (V{ "Value:float3" }));
	EXPECT_EQ(PinNames(vector.Get(), false), (V{ "Value:float3" }));
	EXPECT_EQ(PinNames(rotation.Get(), true), (V{ "Value:orientation" }));
	EXPECT_EQ(PinNames(rotation.Get(), false), (V{ "Value:orientation" }));
	// By the enumeration names checked below, the defaults go from Local_Emitter (2) to World (0),
	// with the mode Full (2).
	EXPECT_EQ(vector->m_InputSpace, 2u);
	EXPECT_EQ(vector->m_OutputSpace, 0u);
	EXPECT_EQ(vector->m_TransformMode, 2u);
	EXPECT_FALSE(vector->m_ApplyScale);
	EXPECT_EQ(rotation->m_InputSpace, 2u);
	EXPECT_EQ(rotation->m_OutputSpace, 0u);
	EXPECT_EQ(Utf8(vector->Title()), "XForm");
	EXPECT_EQ(Utf8(rotation->Title()), "XForm");
	EXPECT_EQ(Keywords(*vector), "transform xform");
	EXPECT_EQ(rotation->Keywords().m_Length, 27u);
	EXPECT_EQ(EnumNames(vector.Get(), "TransformMode"), (V{ "Full=2", "Rotate=1", "Translate=0" }));
	EXPECT_EQ(EnumNames(rotation.Get(), "InputSpace"), (V{ "World=0", "WorldPrev=1", "Local_Emitter=2", "LocalPrev_Emitter=3" }));
	EXPECT_TRUE(T::IsLocalSpace(3) && !T::IsLocalSpace(1));

	// The words are the input space, the output space, the transform mode and ApplyScale as 0 or
	// 1.
	EXPECT_EQ(Hash(vector.Get()), ExpectedHash({ 2, 0, 2, 0 }));
	ASSERT_TRUE(Set(vector.Get(), "ApplyScale", true));
	EXPECT_EQ(Hash(vector.Get()), ExpectedHash({ 2, 0, 2, 1 }));
	CStringLocalized	custom(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Mine"));
	ASSERT_TRUE(Set(vector.Get(), "CustomName", custom));
	// The custom name is for display and leaves the hash as it was.
	EXPECT_EQ(Hash(vector.Get()), ExpectedHash({ 2, 0, 2, 1 }));
	ASSERT_TRUE(Set(rotation.Get(), "OutputSpace", u32(1)));
	// The orientation node hashes just its two spaces, here 2 and 1.
	EXPECT_EQ(Hash(rotation.Get()), ExpectedHash({ 2, 1 }));

	for (const CParticleNode *n : { static_cast<const CParticleNode*>(vector.Get()), static_cast<const CParticleNode*>(rotation.Get()) })
	{
		EXPECT_FALSE(n->PinDescription(0, true).Empty());
		EXPECT_FALSE(n->PinDescription(0, false).Empty());
		// Each of these nodes has one input and one output, so index 1 is past the end and gives
		// an empty text.
		EXPECT_TRUE(n->PinDescription(1, true).Empty());
		EXPECT_TRUE(n->PinDescription(1, false).Empty());
	}
}

TEST_F(NodesTest, SwizzleAndPermuteNodes)
{
	// A dimension of 0 passed here leaves the node four-dimensional, as the next checks show.
	PParticleNodeSwizzle	node = CSwizzle::CreateInGraph(m_Graph.Get(), 0);
	PParticleNodePermute	permute = CParticleNodePermute::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(node != nullptr && permute != nullptr);
	EXPECT_EQ(node->m_Dimension, 4u);
	EXPECT_EQ(Utf8(node->Title()), "Swizzle Vector 4D");
	EXPECT_EQ(DisplayName(*node), "xyzw");
	// The words are the dimension and then the modes of X, Y, Z and W, where 0 to 3 pick a
	// component and 4 and 5 stand for the constants 0 and 1.
	EXPECT_EQ(Hash(node.Get()), ExpectedHash({ 4, 0, 1, 2, 3 }));
	EXPECT_EQ(PinNames(permute.Get(), true), (V{ "Value:auto", "Indices:auto" }));
	EXPECT_EQ(PinNames(permute.Get(), false), (V{ "Value:auto" }));
	// Permute has no settings that count, so its hash is that of an empty word list.
	EXPECT_EQ(Hash(permute.Get()), ExpectedHash({}));
	EXPECT_EQ(Utf8(permute->Title()), "Permute");
	EXPECT_EQ(Keywords(*permute), "permute shuffle swizzle vector");
	EXPECT_EQ(Keywords(*node), "swizzle shuffle permute vector");
	// The loop runs past the pins that exist: permute has two inputs and the swizzle one output.
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_TRUE(permute->PinDescription(i, true).Empty());
		EXPECT_TRUE(node->PinDescription(i, false).Empty());
	}

	// Dimension 2 hides Z and W, which leave the hash.
	ASSERT_TRUE(Set(node.Get(), "Dimension", u32(2)));
	EXPECT_EQ(DisplayName(*node), "xy");
	EXPECT_TRUE(Hidden(node.Get(), "Z") && Hidden(node.Get(), "W"));
	EXPECT_FALSE(Hidden(node.Get(), "Y") || Hidden(node.Get(), "X"));
	const std::string	two = Hash(node.Get());
	// The hidden components keep their places in the hash as zeros. Z and W still hold 2 and 3,
	// but the words are 2, 0, 1, 0, 0.
	EXPECT_EQ(two, ExpectedHash({ 2, 0, 1, 0, 0 }));
	ASSERT_TRUE(Set(node.Get(), "W", s32(CSwizzle::Mode_1)));
	EXPECT_EQ(Hash(node.Get()), two);
	// Puts W back to its own component after the check.
	ASSERT_TRUE(Set(node.Get(), "W", s32(CSwizzle::Mode_W)));

	// 3D with Y the constant 1: "x1z".
	ASSERT_TRUE(Set(node.Get(), "Dimension", u32(3)));
	ASSERT_TRUE(Set(node.Get(), "Y", s32(CSwizzle::Mode_1)));
	EXPECT_EQ(DisplayName(*node), "x1z");
	EXPECT_EQ(Utf8(node->Title()), "Swizzle Vector 3D");
	// X, Y and Z now pick components 2, 1 and 0, which reads "zyx".
	ASSERT_TRUE(Set(node.Get(), "X", s32(CSwizzle::Mode_Z)));
	ASSERT_TRUE(Set(node.Get(), "Y", s32(CSwizzle::Mode_Y)));
	ASSERT_TRUE(Set(node.Get(), "Z", s32(CSwizzle::Mode_X)));
	EXPECT_EQ(DisplayName(*node), "zyx");
	CStringLocalized	custom(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Mine"));
	ASSERT_TRUE(Set(node.Get(), "CustomName", custom));
	EXPECT_EQ(DisplayName(*node), "Mine");
	ASSERT_TRUE(Set(node.Get(), "CustomName", CStringLocalized()));

	// Damaged values read clamped for the display and the hash, and are kept.
	struct SDamaged { u32 m_Dimension; s32 m_Modes[4]; const char *m_Display; std::initializer_list<u32> m_Words; const char *m_Title; };
	// Dimensions above 4 read as 4, and modes outside 0 to 5, negative ones included, read as 5.
	// In the first row 9 becomes 4 and the modes 200, 0, -1, 5 become 5, 0, 5, 5, shown as "1x11".
	// In the third row just one component counts, so the 7s give zeros and not 5s. The title goes
	// by the stored dimension without clamping, so 9 gives no suffix.
	const SDamaged	damaged[] =
	{
		{ 9, { 200, 0, -1, 5 }, "1x11", { 4, 5, 0, 5, 5 }, "Swizzle " },
		{ 0, { 0, 1, 2, 3 }, "", { 0, 0, 0, 0, 0 }, "Swizzle Vector" },
		{ 1, { 4, 7, 7, 7 }, "0", { 1, 4, 0, 0, 0 }, "Swizzle Vector 1D" },
		{ 0xFFFFFFFFu, { s32(0x80000000), 3, 2, 1 }, "1wzy", { 4, 5, 3, 2, 1 }, "Swizzle " },
	};
	for (const SDamaged &d : damaged)
	{
		// Written straight to the members, past the field setter, so the link step and the hash
		// mark have to be called by hand below. Otherwise a hash kept from the row before could be
		// returned.
		node->m_Dimension = d.m_Dimension;
		for (u32 i = 0; i < 4; ++i)
			node->m_Modes[i] = CSwizzle::ESwizzleMode(d.m_Modes[i]);
		ASSERT_TRUE(node->VirtualLink());
		node->MarkHashDirty();
		EXPECT_EQ(DisplayName(*node), d.m_Display) << d.m_Dimension;
		EXPECT_EQ(Hash(node.Get()), ExpectedHash(d.m_Words)) << d.m_Dimension;
		EXPECT_EQ(Utf8(node->Title()), d.m_Title);
		// Clamping happens on reading, so the stored dimension is still the damaged one.
		EXPECT_EQ(node->m_Dimension, d.m_Dimension);
	}
	EXPECT_EQ(EnumNames(node.Get(), "Dimension"), (V{ "1D=1", "2D=2", "3D=3", "4D=4" }));
	EXPECT_EQ(EnumNames(node.Get(), "X"), (V{ "X=0", "Y=1", "Z=2", "W=3", "0=4", "1=5" }));
}

TEST_F(NodesTest, TypeNodes)
{
	PParticleNodeTypeCast		cast = CParticleNodeTypeCast::CreateInGraph(m_Graph.Get());
	PParticleNodeReinterpret	bits = CParticleNodeReinterpret::CreateInGraph(m_Graph.Get());
	ASSERT_TRUE(cast != nullptr && bits != nullptr);
	// 31 is float and 25 is int, as the names below list them. Reinterpret takes orientation, 36,
	// as well.
	EXPECT_EQ(cast->m_TargetType, 31);
	EXPECT_EQ(bits->m_TargetType, 31);
	EXPECT_EQ(EnumNames(cast.Get(), "TargetType"), (V{ "float=31", "int=25" }));
	EXPECT_EQ(EnumNames(bits.Get(), "TargetType"), (V{ "float=31", "int=25", "orientation=36" }));
	EXPECT_EQ(Utf8(cast->Title()), "Cast");
	EXPECT_EQ(Utf8(bits->Title()), "Reinterpret");
	EXPECT_EQ(Keywords(*cast), "type cast");
	EXPECT_EQ(Keywords(*bits), "type reinterpret");
	EXPECT_EQ(Utf8(cast->Documentation()), "This node converts a value to a different type.\nFor example, from `float` to `int`");
	EXPECT_EQ(PinNames(bits.Get(), true), (V{ "Value:auto" }));
	EXPECT_EQ(PinNames(bits.Get(), false), (V{ "Value:auto" }));
	// The target type is the only word in the hash.
	EXPECT_EQ(Hash(cast.Get()), ExpectedHash({ 31 }));
	ASSERT_TRUE(Set(cast.Get(), "TargetType", s32(25)));
	EXPECT_EQ(Hash(cast.Get()), ExpectedHash({ 25 }));
	ASSERT_TRUE(Set(bits.Get(), "TargetType", s32(36)));
	EXPECT_EQ(Hash(bits.Get()), ExpectedHash({ 36 }));
	EXPECT_TRUE(cast->PinDescription(0, true).Empty());
	EXPECT_TRUE(bits->PinDescription(0, false).Empty());
	EXPECT_EQ(DisplayName(*cast), "");
}

TEST(NodeLibraryIII, EveryClassRoundTripsThroughBothEncodings)
{
	// This test has no fixture, so it brings the library up itself. Declared first, the scope is
	// destroyed last, after the files and nodes that depend on it.
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	for (bool binary : { false, true })
	{
		std::vector<u8>		bytes;
		// Plain strings, because the source file and its nodes are gone at the end of the inner
		// block, before the loaded file is compared.
		std::vector<std::string>	expected;	// per node: class, display name, title, keywords and hash
		{
			CScratchFile		file("tests/library3_round_trip.qwfx");
			PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
			CParticleNodeGraph	*g = graph.Get();
			// The position in this list is also the node's index in the graph, which the settings
			// below and the checks after loading both use. For example, 18 is the compiler
			// introspection node, 19 the swizzle and 22 the reinterpret node.
			std::vector<PParticleNode>	made =
			{
				CParticleNodeEventPayloadClear::CreateInGraph(g), CParticleNodeEventPayloadCopy::CreateInGraph(g),
				CParticleNodeEventPayloadAppend::CreateInGraph(g), CParticleNodeEventPayloadAppendInterp::CreateInGraph(g, PayloadInterpolation_Cubic),
				CParticleNodeEventPayloadExtract::CreateInGraph(g), CParticleNodeEventPayloadExtractInterp::CreateInGraph(g, PayloadInterpolation_Linear),
				CParticleNodeTransform::CreateInGraph(g), CParticleNodeTransformOrientation::CreateInGraph(g),
				CParticleNodeMathFunction1::CreateInGraph(g, CParticleNodeMathFunction1::FastArcTan),
				CParticleNodeMathFunction2::CreateInGraph(g, CParticleNodeMathFunction2::Max),
				CParticleNodeMathFunction3::CreateInGraph(g, CParticleNodeMathFunction3::Within),
				CParticleNodeMathWaveform::CreateInGraph(g, CParticleNodeMathWaveform::Saw),
				CParticleNodeDiscretizationPoint::CreateInGraph(g), CParticleNodeEvaluateAtSpawn::CreateInGraph(g),
				CParticleNodeAssign::CreateInGraph(g), CParticleNodeDisableOptimizations::CreateInGraph(g),
				CParticleNodePartialDerivative::CreateInGraph(g, 2, false), CParticleNodeIntegrate::CreateInGraph(g, 1),
				CParticleNodeCompilerIntrospection::CreateInGraph(g), CSwizzle::CreateInGraph(g, 3), CParticleNodePermute::CreateInGraph(g),
				CParticleNodeTypeCast::CreateInGraph(g), CParticleNodeReinterpret::CreateInGraph(g),
			};
			for (const PParticleNode &n : made)
				ASSERT_NE(n, nullptr);
			// Values away from the defaults. Damaged ones only in binary: the text
			// reader refuses a number that is not one of an enumeration's values.
			Set(made[0].Get(), "ClearAll", false);
			Set(made[0].Get(), "PayloadName", CString("trail"));
			Set(made[2].Get(), "PayloadKind", s32(PayloadKind_XFormsOrientations));
			Set(made[2].Get(), "ForceOverride", true);
			// The escaped bytes are one accented letter in UTF-8, so the payload name is not plain
			// ASCII.
			Set(made[3].Get(), "PayloadName", CString("p\xC3\xA9"));
			Set(made[3].Get(), "HighQualityInterpolation", true);
			Set(made[5].Get(), "PayloadType", s32(T::DataType_Int3));
			Set(made[5].Get(), "ExtractEventMask", true);
			Set(made[6].Get(), "TransformMode", u32(T::TransformMode_Rotate));
			Set(made[6].Get(), "ApplyScale", true);
			Set(made[7].Get(), "InputSpace", u32(T::TransformSpace_WorldPrev));
			Set(made[8].Get(), "AngleUnit", s32(AngleUnit_Radians));
			Set(made[9].Get(), "InputCount", u32(4));
			Set(made[18].Get(), "Opcode", u32(83));
			Set(made[18].Get(), "MathFunc2", u32(45));
			if (binary)
			{
				Set(made[19].Get(), "X", s32(200));
				Set(made[22].Get(), "TargetType", s32(99));
				Set(made[18].Get(), "MathFunc3", u32(0x12345));
			}
			Set(made[19].Get(), "Y", s32(CSwizzle::Mode_0));
			Set(made[21].Get(), "TargetType", s32(25));
			// All nodes are built before any text is recorded. The loaded ones are built too
			// before they are compared, so both sides are in the same state.
			for (const PParticleNode &n : made)
				ASSERT_TRUE(n->Build());
			for (const PParticleNode &n : made)
				expected.push_back(std::string(n->GetClassDefinition()->Name()) + "|" + DisplayName(*n) + "|" + Utf8(n->Title()) + "|" + Keywords(*n) + "|" + Hash(n.Get()));
			bytes = WriteFile(file.Get(), binary);
			ASSERT_FALSE(bytes.empty());
		}
		// The path is the same for both encodings, so its extension does not tell them apart.
		PBaseObjectFile	loaded = LoadFile(bytes, "tests/library3_round_trip_loaded.qwfx");
		ASSERT_NE(loaded, nullptr) << binary;
		CParticleNodeGraph	*graph = nullptr;
		// Keeps the first graph found in the file and passes over the objects after it.
		for (const PBaseObject &object : loaded->Objects())
			graph = graph != nullptr ? graph : HBO::Cast<CParticleNodeGraph>(object.Get());
		ASSERT_NE(graph, nullptr);
		ASSERT_EQ(graph->NodeCount(), u32(expected.size()));
		for (u32 i = 0; i < graph->NodeCount(); ++i)
		{
			CParticleNode	*n = graph->Node(i);
			ASSERT_NE(n, nullptr);
			ASSERT_TRUE(n->Build());
			// The string is put together exactly as it was for the expected list; a part added to
			// one must be added to the other.
			EXPECT_EQ(std::string(n->GetClassDefinition()->Name()) + "|" + DisplayName(*n) + "|" + Utf8(n->Title()) + "|" + Keywords(*n) + "|" + Hash(n),
					  expected[i]) << binary;
		}
		if (binary)
		{
			// The damaged value comes back from the file as written, not clamped.
			EXPECT_EQ(s32(HBO::Cast<CSwizzle>(graph->Node(19))->m_Modes[0]), 200);
			// The 200 in X reads as the constant 1, Y was set to the constant 0, and Z still picks
			// its own component; with dimension 3 there is no fourth character.
			EXPECT_EQ(DisplayName(*graph->Node(19)), "10z");
			EXPECT_EQ(s32(HBO::Cast<CParticleNodeReinterpret>(graph->Node(22))->m_TargetType), 99);
		}
		loaded->Unload();
	}
}
