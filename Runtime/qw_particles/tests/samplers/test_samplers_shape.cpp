// The shape sampler kind: its node (title, content hash, resource check,
// symbols), the 140 members of "samplerShape" in order, and the hooks: folds
// on a degenerate bound shape, the constant-false ray, the fusion of a
// location draw and the merge of the two traces of one ray.
#include "sampler_script.h"
#include "samplers_test_support.h"

#include "ps_nodegraph_build_options.h"

#include "cp_ir_function_editor.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"
#include "kr_checksum.h"

#include <math.h>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// The expected order of the members, compared index by index in MembersInOrder. The first 104
	// entries are 26 attributes with four forms each: vertex, surface, volume and the general one.
	// So index 20 is sampleVertexTexcoord0 (group 5, form 0) and index 103 is sampleColor9. A
	// member inserted in the middle shifts all those after it.
	const char	*const kGoldenMembers[140] =
	{
		"sampleVertexPosition", "sampleSurfacePosition", "sampleVolumePosition", "samplePosition", "sampleVertexNormal", "sampleSurfaceNormal",
		"sampleVolumeNormal", "sampleNormal", "sampleVertexTangent", "sampleSurfaceTangent", "sampleVolumeTangent", "sampleTangent",
		"sampleVertexVelocity", "sampleSurfaceVelocity", "sampleVolumeVelocity", "sampleVelocity", "sampleVertexTexcoord", "sampleSurfaceTexcoord",
		"sampleVolumeTexcoord", "sampleTexcoord", "sampleVertexTexcoord0", "sampleSurfaceTexcoord0", "sampleVolumeTexcoord0", "sampleTexcoord0",
		"sampleVertexTexcoord1", "sampleSurfaceTexcoord1", "sampleVolumeTexcoord1", "sampleTexcoord1", "sampleVertexTexcoord2", "sampleSurfaceTexcoord2",
		"sampleVolumeTexcoord2", "sampleTexcoord2", "sampleVertexTexcoord3", "sampleSurfaceTexcoord3", "sampleVolumeTexcoord3", "sampleTexcoord3",
		"sampleVertexTexcoord4", "sampleSurfaceTexcoord4", "sampleVolumeTexcoord4", "sampleTexcoord4", "sampleVertexTexcoord5", "sampleSurfaceTexcoord5",
		"sampleVolumeTexcoord5", "sampleTexcoord5", "sampleVertexTexcoord6", "sampleSurfaceTexcoord6", "sampleVolumeTexcoord6", "sampleTexcoord6",
		"sampleVertexTexcoord7", "sampleSurfaceTexcoord7", "sampleVolumeTexcoord7", "sampleTexcoord7", "sampleVertexTexcoord8", "sampleSurfaceTexcoord8",
		"sampleVolumeTexcoord8", "sampleTexcoord8", "sampleVertexTexcoord9", "sampleSurfaceTexcoord9", "sampleVolumeTexcoord9", "sampleTexcoord9",
		"sampleVertexColor", "sampleSurfaceColor", "sampleVolumeColor", "sampleColor", "sampleVertexColor0", "sampleSurfaceColor0",
		"sampleVolumeColor0", "sampleColor0", "sampleVertexColor1", "sampleSurfaceColor1", "sampleVolumeColor1", "sampleColor1",
		"sampleVertexColor2", "sampleSurfaceColor2", "sampleVolumeColor2", "sampleColor2", "sampleVertexColor3", "sampleSurfaceColor3",
		"sampleVolumeColor3", "sampleColor3", "sampleVertexColor4", "sampleSurfaceColor4", "sampleVolumeColor4", "sampleColor4",
		"sampleVertexColor5", "sampleSurfaceColor5", "sampleVolumeColor5", "sampleColor5", "sampleVertexColor6", "sampleSurfaceColor6",
		"sampleVolumeColor6", "sampleColor6", "sampleVertexColor7", "sampleSurfaceColor7", "sampleVolumeColor7", "sampleColor7",
		"sampleVertexColor8", "sampleSurfaceColor8", "sampleVolumeColor8", "sampleColor8", "sampleVertexColor9", "sampleSurfaceColor9",
		"sampleVolumeColor9", "sampleColor9", "surface", "volume", "boundsMin", "boundsMax",
		"radius", "innerRadius", "height", "vertexCount", "triangleCount", "tetraCount",
		"meshScale", "boxDim", "type", "position", "axisSide", "axisVertical",
		"axisDepth", "axisLeft", "axisRight", "axisDown", "axisUp", "axisBackward",
		"axisForward", "sampleVertexPCoords", "sampleSurfacePCoords", "sampleVolumePCoords", "samplePCoords", "sampleSurfacePCoordsFromUV",
		"meshTriangleIDToVertexIDs", "meshTetraIDToVertexIDs", "sampleDistanceField", "contains", "intersect", "intersectPCoords",
		"project", "projectPCoords",
	};

	// Fixture that builds shape nodes, declares them to a script compiler under a name and
	// compiles one-line scripts against them. The tests then look at which calls are left and
	// which stored values have become constants.
	class ShapeSamplers : public SamplersTest
	{
	protected:
		// Once for the whole suite, before any test creates its compiler.
		static void	SetUpTestSuite() { CSamplerScript::SetUpProcess(); }

		void	SetUp() override
		{
			SamplersTest::SetUp();
			// The script's inputs and outputs. inP and outP are int3 because that is the type of
			// the shape's parametric coordinates, and outH is float4 for the result of a ray.
			ASSERT_TRUE(m_Compiler.Init({
				{ "inV", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "inD", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "inF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "inP", BaseType_Int3, Compiler::Frequency_PerParticle },
				{ "outF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "outV", BaseType_Float3, Compiler::Frequency_PerParticle },
				{ "outP", BaseType_Int3, Compiler::Frequency_PerParticle },
				{ "outB", BaseType_Bool, Compiler::Frequency_PerParticle },
				{ "outH", BaseType_Float4, Compiler::Frequency_PerParticle },
			}));
		}
		// The nodes were created in the graph of the base fixture, so they are released before the
		// base takes that down.
		void	TearDown() override { m_Nodes.clear(); SamplersTest::TearDown(); }

		// `translate` false: its samples do not take the position.
		CParticleNodeSamplerData_Shape	*MakeShape(const char *name, u32 type, const CFloat3 &dims, const CFloat3 &position, bool translate = true)
		{
			TRefPtr<CParticleNodeSamplerData_Shape>	node = CParticleNodeSamplerData_Shape::CreateNode(m_Graph.Get());
			EXPECT_NE(node, nullptr);
			if (node == nullptr)
				return nullptr;
			CResourceDescriptor_Shape	*desc = node->ResourceDesc_Shape();
			// One vector feeds all the size properties: the box takes it whole, the radius takes x
			// and the height y. A sphere made with CFloat3(1.0f) therefore has radius 1.
			desc->m_ShapeType = type;
			desc->m_BoxDimensions = dims;
			desc->m_Radius = dims.x();
			desc->m_Height = dims.y();
			desc->m_Position = position;
			desc->m_TransformTranslate = translate;
			// The descriptor is built before PostBuild() and the declaration, so that the script's
			// sampler is bound to a shape with the final properties.
			EXPECT_TRUE(desc->Build());
			node->PostBuild();
			SEffectBuildOptions	options;
			m_Compiler.Declare(*node, name, false, options);
			// This reference keeps the node alive after the function returns a bare pointer; the
			// pointer is good until TearDown().
			m_Nodes.push_back(node);
			return node.Get();
		}

		// By default the sampler switches are on, so properties of the bound shape may be folded
		// in. Tests that want only the rewrites independent of the bound shape pass kAllStages,
		// and 0 turns the switchable stages off.
		PCompilerIR	Compile(const char *script, u32 switches = kAllStagesAndSamplers)
		{
			EXPECT_TRUE(m_Compiler.Lower(script)) << script << "\n" << m_Compiler.MessageText();
			return m_Compiler.m_IR != nullptr ? m_Compiler.Optimized(switches) : PCompilerIR();
		}

		// The lanes stored to `field` with the float3 external `input` at `x`.
		std::array<u32, 4>	Run(const CCompilerIR &source, const char *input, const CFloat3 &x, const char *field)
		{
			// Read as floats these bits are NaN, which equals nothing, so a result that was never
			// written cannot pass a float comparison.
			std::array<u32, 4>	lanes = { ~0u, ~0u, ~0u, ~0u };
			// Works on a copy, so the caller's IR keeps its loads and can be used again.
			PCompilerIR	ir = CCompilerIR::Clone(source);
			u32			external = kInvalidIndex;
			// Loads refer to externals by index, so the name is resolved first.
			for (u32 i = 0; i < ir->Externals().Count(); ++i)
			{
				if (ir->Externals()[i].m_Name == CStringId(input))
					external = i;
			}
			EXPECT_NE(external, kInvalidIndex);
			SCompilerIRConstant	entry = {};
			// The three components repeat over all eight lanes: x, y, z, x, y, z, x, y.
			for (u32 l = 0; l < 8; ++l)
				entry.m_Lanes[l] = AsBits(x[l % 3]);
			CCompilerMessageStream		messages;
			CCompilerIRFunctionEditor	editor(&messages);
			const CCompilerIRFunctionEditor::SLoadConstant	load = { external, false, &entry };
			EXPECT_TRUE(editor.Begin(ir.Get(), ir->Function()));
			// This evaluates a script without running it: once the input is a constant, ordinary
			// folding reduces the rest to one.
			EXPECT_TRUE(editor.ReplaceLoadsByConstants(TMemoryView<const CCompilerIRFunctionEditor::SLoadConstant>(&load, 1)));
			// Ends the edit before the optimiser walks the same function.
			editor.CommitRegisterCounts();
			SIROptimizerOptions	options;
			// The sampler switches are left out, so what remains has to fold as plain arithmetic;
			// a shape call still present would keep the result from being constant.
			options.m_Switches = kAllStages;
			ir->Optimize(options, false);
			EXPECT_TRUE(ConstantLanes(*ir, StoredValue(*ir, field), lanes));
			return lanes;
		}

		CSamplerScript	m_Compiler;
		// Keeps the nodes made by MakeShape() alive for the length of a test.
		std::vector<TRefPtr<CParticleNodeSamplerData_Shape>>	m_Nodes;
	};

	// Returns the sixteen digest bytes as they are, not as hex text, which is all that an equality
	// check needs.
	std::string	Digest(CParticleNode &n)
	{
		CMD5	md5;
		md5.Init();
		n.HashSpecificData(md5);
		SDigest128	d;
		md5.Finalize(d);
		return std::string(reinterpret_cast<const char*>(&d), sizeof(d));
	}
}

// The hash part first shows that each transform switch matters, then rebuilds the exact byte
// sequence of a box and compares digests. A change in field order or width therefore fails here.
TEST_F(ShapeSamplers, TitlesAndHash)
{
	TRefPtr<CParticleNodeSamplerData_Shape>	node = CParticleNodeSamplerData_Shape::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_Shape	*desc = node->ResourceDesc_Shape();
	// A new node starts as a sphere, type 1.
	EXPECT_EQ(desc->m_ShapeType, 1u);
	EXPECT_EQ(Utf8(node->Title()), "Shape Sphere");
	EXPECT_EQ(node->SamplerDataType(), 15u);
	desc->m_ShapeType = 6;
	EXPECT_EQ(Utf8(node->Title()), "Shape Mesh");
	// A type past the known shapes falls back to the bare title.
	desc->m_ShapeType = 7;
	EXPECT_EQ(Utf8(node->Title()), "Shape");
	// Type 0, the box, is used for the rest of the test.
	desc->m_ShapeType = 0;

	const std::string	both = Digest(*node);
	// The switches are turned off one at a time, each restored before the next, so every digest
	// differs from the first by one property.
	desc->m_TransformRotate = false;
	const std::string	noRotate = Digest(*node);
	desc->m_TransformRotate = true;
	desc->m_TransformTranslate = false;
	const std::string	noTranslate = Digest(*node);
	EXPECT_NE(both, noRotate);
	EXPECT_NE(both, noTranslate);
	// Also different from each other: a hash that only counted the disabled switches would pass
	// the two checks above and fail this one.
	EXPECT_NE(noRotate, noTranslate);
	desc->m_TransformTranslate = true;
	// The bytes of a box: the header words, then its dimensions.
	desc->m_BoxDimensions = CFloat3(1.0f, 2.0f, 3.0f);
	desc->m_Position = CFloat3(4.0f, 5.0f, 6.0f);
	// Goes into the top byte of the first header word, as the expected bytes below show.
	desc->m_SampleDimensionality = 2;
	std::vector<u8>	bytes;
	// With type 0 and dimensionality 2 the first word is 0x02000000. The second is 3 with both
	// transform switches on.
	AppendWords(bytes, { (2u << 24) | 0u, 3u });
	// Position, three zeros and the box dimensions. Nine floats take 36 bytes, which with the two
	// header words makes 44.
	const float	floats[9] = { 4.0f, 5.0f, 6.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f };
	AppendBytes(bytes, floats, sizeof(floats));
	CMD5	md5;
	md5.Init();
	// The first 32 bytes are the header and six floats, the other 12 the dimensions. MD5 depends
	// only on the joined bytes, so splitting the input here does not affect the digest.
	md5.Update(bytes.data(), 32);
	md5.Update(bytes.data() + 32, 12);
	SDigest128	d;
	md5.Finalize(d);
	EXPECT_EQ(Digest(*node), std::string(reinterpret_cast<const char*>(&d), sizeof(d)));

	// Without a descriptor: the plain title, nothing hashed.
	{
		CAssertCatcher	catcher;
		// From here on the node has nothing to read its type or properties from.
		node->m_ResourceDesc = nullptr;
		EXPECT_EQ(Utf8(node->Title()), "Shape");
		CMD5	empty;
		empty.Init();
		// The digest of no input at all, which is what a node that hashes nothing must produce.
		SDigest128	nothing;
		empty.Finalize(nothing);
		EXPECT_EQ(Digest(*node), std::string(reinterpret_cast<const char*>(&nothing), sizeof(nothing)));
		// The node cannot be built without its descriptor, and has to say so by returning false.
		EXPECT_FALSE(node->Build());
	}
}

// Walks one descriptor through its states in order: no path, a path that does not load, a resource
// with an index out of range, and finally a shape that uses no mesh. Each step builds on the
// properties left by the one before.
TEST_F(ShapeSamplers, MeshResourceWarnings)
{
	TRefPtr<CParticleNodeSamplerData_Shape>	node = CParticleNodeSamplerData_Shape::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_Shape	*desc = node->ResourceDesc_Shape();
	desc->m_ShapeType = 6;
	// Rebuilds the descriptor first, so the property just changed takes effect, and collects the
	// messages in a fresh stream. Each result therefore holds only its own step's warnings, as
	// code and text.
	auto	check = [&]()
	{
		desc->Build();
		CCompilerMessageStream	messages;
		node->_CheckResource(messages);
		std::vector<std::string>	texts;
		for (u32 i = 0; i < messages.Count(); ++i)
			texts.push_back(std::to_string(messages[i].m_Code) + " " + std::string(messages[i].m_Text.Str()));
		return texts;
	};
	// A mesh shape with no path set is incomplete but not an error, so nothing is reported.
	EXPECT_TRUE(check().empty());		// no MeshResource
	desc->m_MeshResource = CString("meshes/rock.ruvo");
	// The path is set but no resource was loaded for it, which is reported with the path as
	// written.
	EXPECT_EQ(check(), std::vector<std::string>{ "1611 could not load mesh asset \"meshes/rock.ruvo\"" });
	// A resource whose only batch holds no mesh: the index is clamped to it and
	// the mesh shape gets no mesh.
	PResourceMesh	resource = Mem::New<CResourceMesh>();
	ASSERT_NE(resource->AddBatch(Mem::New<CResourceMeshBatch>(PMeshNew()), 0), kInvalidIndex);
	desc->SetMeshResource(resource.Get());
	// The resource has a single batch, so index 0 is the only valid one.
	desc->m_SubMeshIndex = 3;
	CAssertCatcher	catcher;
	EXPECT_EQ(check(), std::vector<std::string>{ "1609 'SubMeshIndex' property is out of range for asset \"meshes/rock.ruvo\"" });
	desc->m_SubMeshMode = 1;
	// The other sub-mesh mode reports the same range warning.
	EXPECT_EQ(check(), std::vector<std::string>{ "1609 'SubMeshIndex' property is out of range for asset \"meshes/rock.ruvo\"" });
	// The index is still out of range and the resource still set, but a box has no use for either.
	desc->m_ShapeType = 0;
	EXPECT_TRUE(check().empty());
}

// Checks the member table against kGoldenMembers, then how calls are keyed in the IR with and
// without the optimiser.
TEST_F(ShapeSamplers, MembersInOrder)
{
	const CCompilerTypeLibrary	&lib = *m_Compiler.m_Env.m_TypeLibrary;
	const u32	type = lib.FindTypeId(CStringView("samplerShape"));
	ASSERT_LE(type, 0x3FFFFFFFu);
	const CCompilerTypeClass	*cls = lib.TypeClass(type);
	ASSERT_EQ(cls->MemberFunctions().Count(), 140u);
	for (u32 i = 0; i < 140; ++i)
	{
		const CCompilerTypeClass::SMemberFunction	&f = cls->MemberFunctions()[i];
		EXPECT_STREQ(f.m_Name.Str(), kGoldenMembers[i]);
		// The second word is the length of the member's help text, so each member has to have one.
		// The first word is the pointer to it, as the two text checks below use them.
		EXPECT_NE(f.m_Words[1], 0u) << kGoldenMembers[i];
		// The 104 sampling members have two overloads: one that draws its own location and one
		// that takes the coordinates. The rest have a single form.
		const u32	overloads = i < 104 ? 2 : 1;
		ASSERT_EQ(f.m_Overloads.Count(), overloads) << kGoldenMembers[i];
		if (i < 104)
		{
			// The flags of the two overloads differ in one bit, 0x04, which only the first has.
			EXPECT_EQ(f.m_Overloads[0].m_CallFlags, 0x2Cu);
			EXPECT_EQ(f.m_Overloads[1].m_CallFlags, 0x28u);
		}
	}
	// The text is rebuilt from pointer and length, so it need not end in a zero. Member 20 is
	// sampleVertexTexcoord0.
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(cls->MemberFunctions()[20].m_Words[0]), cls->MemberFunctions()[20].m_Words[1]),
			  "Like `sampleTexcoord()`.\nSamples UV stream 0.");
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(cls->MemberFunctions()[103].m_Words[0]), cls->MemberFunctions()[103].m_Words[1]),
			  "Like `sampleColor()`.\nSamples UV stream 9.");
	// Declaring again changes nothing.
	EXPECT_TRUE(CParticleNodeSamplerData_Shape::DeclareScriptType(m_Compiler.m_Env));
	// The class pointer fetched before the second declaration is used on purpose: the table it
	// refers to must not have grown.
	EXPECT_EQ(cls->MemberFunctions().Count(), 140u);

	MakeShape("shape", 1, CFloat3(1.0f), CFloat3(0.0f));
	// With no switches on, the calls still look as lowered. The script gives intersect three
	// arguments, and the key shows the two defaulted bools and the context after them.
	PCompilerIR	ir = Compile("outH = shape.intersect(inV, inD, inF); outB = shape.contains(inV);", 0);
	EXPECT_EQ(CallKeys(*ir), (std::vector<std::string>{ "samplerShape:intersect_float3_float3_float_bool_bool_pCtxI", "samplerShape:contains_float3_pCtxI" }));
	ir = Compile("outB = shape.contains(inV);");
	// With the optimiser on, contains no longer takes the context argument, and its key becomes
	// shorter.
	EXPECT_EQ(CallKeys(*ir), std::vector<std::string>{ "samplerShape:contains_float3" });
}

// A box of zero size is a single point, so sampling it, testing against it and measuring the
// distance to it have answers that need no runtime call. The same scripts on a real box act as the
// counter-example, followed by the value ranges that a real box gives.
TEST_F(ShapeSamplers, DegenerateBoundShapeFolds)
{
	const CFloat3	at(1.0f, -2.0f, 3.0f);
	MakeShape("point", 0, CFloat3(0.0f), at);
	MakeShape("box", 0, CFloat3(1.0f), at);
	// The coordinates come from an input and are unknown at compile time, yet the result is
	// constant, because every location on a point is the same.
	PCompilerIR	ir = Compile("outV = point.samplePosition(inP);");
	EXPECT_TRUE(CallKeys(*ir).empty());
	std::array<u32, 4>	lanes;
	ASSERT_TRUE(ConstantLanes(*ir, StoredValue(*ir, "outV"), lanes));
	// The folded value is the node's position, since this point does take the translation.
	EXPECT_EQ(AsFloat(lanes[0]), at.x());
	EXPECT_EQ(AsFloat(lanes[1]), at.y());
	EXPECT_EQ(AsFloat(lanes[2]), at.z());
	ir = Compile("outB = point.contains(inV);");
	ASSERT_TRUE(ConstantLanes(*ir, StoredValue(*ir, "outB"), lanes));
	// A point has no inside, so the answer is false for any input.
	EXPECT_EQ(lanes[0], 0u);
	ir = Compile("outF = point.sampleDistanceField(inV);");
	EXPECT_TRUE(CallKeys(*ir).empty());
	// Relative to the point this is (3, 4, -4), whose squared length is 9 + 16 + 16 = 41.
	const CFloat3	x(4.0f, 2.0f, -1.0f);
	// The expected value equals sqrt(41), about 6.403. It is written as 5 * sqrt(41 / 25) because
	// the comparison is exact and another form could round differently in the last bit.
	EXPECT_EQ(AsFloat(Run(*ir, "inV", x, "outF")[0]), 5.0f * sqrtf(41.0f / 25.0f));
	// A real box, or no static-resource bit: the calls stay.
	for (const auto &[script, switches] : { std::pair{ "outV = box.samplePosition(inP);", kAllStagesAndSamplers }, std::pair{ "outV = point.samplePosition(inP);", kAllStages },
											std::pair{ "outF = point.sampleDistanceField(inV);", kAllStages } })
		EXPECT_EQ(CallKeys(*Compile(script, switches)).size(), 1u) << script;
	// The position range is the box's bounds, where its samples are: about
	// the origin for a box that takes no translation; a point that takes none
	// folds to the origin.
	MakeShape("unmoved", 0, CFloat3(1.0f), at, false);
	// Zero size and no translation: the node still has a position, but its samples ignore it.
	MakeShape("unmovedPoint", 0, CFloat3(0.0f), at, false);
	ir = Compile("outV = unmovedPoint.samplePosition(inP);");
	ASSERT_TRUE(ConstantLanes(*ir, StoredValue(*ir, "outV"), lanes));
	// The position is (1, -2, 3), so a zero in x and z shows that the translation was left out.
	EXPECT_EQ(AsFloat(lanes[0]), 0.0f);
	EXPECT_EQ(AsFloat(lanes[2]), 0.0f);
	// Each script is paired with the centre that its samples should lie around: the node's
	// position or, without translation, the origin.
	for (const auto &[script, centre] : { std::pair{ "outV = box.samplePosition(inP);", at }, std::pair{ "outV = unmoved.samplePosition(inP);", CFloat3(0.0f) } })
	{
		SCOPED_TRACE(script);
		// Only lowered, not optimised, so the sampling call is still there to be asked for its
		// range.
		ASSERT_TRUE(m_Compiler.Lower(script));
		CCompilerMessageStream		messages;
		CCompilerIRFunctionEditor	editor(&messages);
		ASSERT_TRUE(editor.Begin(m_Compiler.m_IR.Get(), m_Compiler.m_IR->Function()));
		CCompilerIRRangesBuilder	ranges(&editor);
		SIROptimizerOptions	options;
		// The sampler switches are needed here because the range comes from the dimensions of the
		// bound box.
		options.m_Switches = kAllStagesAndSamplers;
		ASSERT_TRUE(ranges.Analyze(options));
		for (u32 p = 0; p < m_Compiler.m_IR->Function()->Count(); ++p)
		{
			// Only the sampling call is of interest; the loads and stores around it are passed
			// over.
			if (m_Compiler.m_IR->Function()->At(p).m_Opcode != Opcode_FunctionCall)
				continue;
			// Starts as null, so a call for which no range was found fails the assertion instead
			// of reading an unset pointer.
			const SValueRange	*r = nullptr;
			ranges.GetRange(m_Compiler.m_IR->Function()->At(p).m_Result, r);
			ASSERT_NE(r, nullptr);
			// The box has side 1, so it reaches 0.5 each way. Around (1, -2, 3) that gives a
			// lowest x of 0.5, a highest y of -1.5 and a highest z of 3.5.
			EXPECT_EQ(r->MinFloat(0), centre.x() - 0.5f);
			EXPECT_EQ(r->MaxFloat(1), centre.y() + 0.5f);
			EXPECT_EQ(r->MaxFloat(2), centre.z() + 0.5f);
		}
	}
}

// Three rewrites that do not depend on the bound shape's properties, each followed by a case that
// comes close to qualifying and must be left alone where its values are needed elsewhere.
TEST_F(ShapeSamplers, RayFoldFusionAndMerge)
{
	MakeShape("shape", 1, CFloat3(1.0f), CFloat3(0.0f));
	// No ray where the switch is the constant false, bound shape or not: the
	// runtime's miss, (1, 0, 0, +inf), in both forms.
	for (u32 switches : { kAllStages, kAllStagesAndSamplers })
	{
		// intersectPCoords returns an int4; asfloat keeps its bits, so both forms can be stored in
		// outH and compared with the same lanes.
		for (const char *source : { "outH = shape.intersect(inV, inD, inF, false);", "outH = asfloat(shape.intersectPCoords(inV, inD, inF, false));" })
		{
			PCompilerIR	ir = Compile(source, switches);
			std::array<u32, 4>	lanes;
			ASSERT_TRUE(ConstantLanes(*ir, StoredValue(*ir, "outH"), lanes)) << source;
			// Compared as bits: 0x3F800000 is 1.0 and 0x7F800000 is positive infinity.
			EXPECT_EQ(lanes, (std::array<u32, 4>{ 0x3F800000u, 0, 0, 0x7F800000u })) << source;
		}
	}
	// A location drawn for one call only: that call draws it itself.
	PCompilerIR	ir = Compile("outV = shape.sampleVolumeNormal(shape.sampleSurfacePCoords());", kAllStages);
	// The separate draw is gone and the call has changed to its overload that takes the random
	// context. It keeps its own name, although the location came from the surface draw.
	EXPECT_EQ(CallKeys(*ir), std::vector<std::string>{ "samplerShape:sampleVolumeNormal_RandCtx" });
	ir = Compile("int3 pc = shape.sampleSurfacePCoords(); outV = shape.sampleVolumeNormal(pc); outP = pc;", kAllStages);
	// The coordinates are also stored in outP. Fusing would draw a second location and leave outP
	// describing a different point from the normal, so both calls stay.
	EXPECT_EQ(CallKeys(*ir), (std::vector<std::string>{ "samplerShape:sampleSurfacePCoords_RandCtx", "samplerShape:sampleVolumeNormal_int3" }));
	// Two draws each fused stay two draws.
	ir = Compile("outV = shape.samplePosition(shape.samplePCoords()) + shape.samplePosition(shape.samplePCoords());", kAllStages);
	// The two terms are written alike, but each has its own random location. Folding them into one
	// call would make the sum twice a single sample.
	EXPECT_EQ(CallKeys(*ir).size(), 2u);

	// The two traces of one ray, in both orders: one trace left.
	const char	*const merged[2] =
	{
		"float4 hit = shape.intersect(inV, inD, inF); int4 pc = shape.intersectPCoords(inV, inD, inF); outV = shape.sampleNormal(pc.xyz) + hit.xyz; outF = asfloat(pc.w);",
		"int4 pc = shape.intersectPCoords(inV, inD, inF); float4 hit = shape.intersect(inV, inD, inF); outV = shape.sampleNormal(pc.xyz) + hit.xyz; outF = asfloat(pc.w);",
	};
	// In both scripts the coordinates serve only to look up the normal at the hit, and pc.w is the
	// only other part used.
	for (const char *script : merged)
	{
		ir = Compile(script, kAllStages);
		// Neither the second trace nor the sampleNormal call remains, so the normal and the w
		// component both have to come from the result of intersect.
		EXPECT_EQ(CallKeys(*ir), std::vector<std::string>{ "samplerShape:intersect_float3_float3_float_bool_bool" }) << script;
	}
	// Coordinates that leave the ray's data: no merge.
	ir = Compile("float4 hit = shape.intersect(inV, inD, inF); int4 pc = shape.intersectPCoords(inV, inD, inF); outH = hit; outP = pc.xyz;", kAllStages);
	// outP needs the coordinates themselves, which the result of intersect does not contain, so
	// the second trace cannot be dropped.
	EXPECT_EQ(CallKeys(*ir).size(), 2u);
}
