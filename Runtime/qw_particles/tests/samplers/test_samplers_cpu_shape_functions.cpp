// The shape sampler's script functions: the 104 attribute names and their 416
// forms, the 504 bindings in registration order, the runs that overrides cut
// a batch into, the zero and miss fills, the properties, the coordinate
// sampling and queries, and the global "shape." coordinate functions.
#include "ps_sampler_test_context.h"
#include "sampler_script.h"
#include "shape_resource_test.h"

#include "ps_samplers_curve.h"
#include "ps_samplers_shape.h"
#include "ps_scripts_cpu.h"

#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_mesh.h"
#include "ge_shape_sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace QwSamplersTest;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// The attribute names in table order.
	const char	*const kAttributeNames[104] =
	{
		"sampleVertexPosition", "sampleSurfacePosition", "sampleVolumePosition", "samplePosition",
		"sampleVertexNormal", "sampleSurfaceNormal", "sampleVolumeNormal", "sampleNormal",
		"sampleVertexTangent", "sampleSurfaceTangent", "sampleVolumeTangent", "sampleTangent",
		"sampleVertexVelocity", "sampleSurfaceVelocity", "sampleVolumeVelocity", "sampleVelocity",
		"sampleVertexTexcoord", "sampleSurfaceTexcoord", "sampleVolumeTexcoord", "sampleTexcoord",
		"sampleVertexTexcoord0", "sampleSurfaceTexcoord0", "sampleVolumeTexcoord0", "sampleTexcoord0",
		"sampleVertexTexcoord1", "sampleSurfaceTexcoord1", "sampleVolumeTexcoord1", "sampleTexcoord1",
		"sampleVertexTexcoord2", "sampleSurfaceTexcoord2", "sampleVolumeTexcoord2", "sampleTexcoord2",
		"sampleVertexTexcoord3", "sampleSurfaceTexcoord3", "sampleVolumeTexcoord3", "sampleTexcoord3",
		"sampleVertexTexcoord4", "sampleSurfaceTexcoord4", "sampleVolumeTexcoord4", "sampleTexcoord4",
		"sampleVertexTexcoord5", "sampleSurfaceTexcoord5", "sampleVolumeTexcoord5", "sampleTexcoord5",
		"sampleVertexTexcoord6", "sampleSurfaceTexcoord6", "sampleVolumeTexcoord6", "sampleTexcoord6",
		"sampleVertexTexcoord7", "sampleSurfaceTexcoord7", "sampleVolumeTexcoord7", "sampleTexcoord7",
		"sampleVertexTexcoord8", "sampleSurfaceTexcoord8", "sampleVolumeTexcoord8", "sampleTexcoord8",
		"sampleVertexTexcoord9", "sampleSurfaceTexcoord9", "sampleVolumeTexcoord9", "sampleTexcoord9",
		"sampleVertexColor", "sampleSurfaceColor", "sampleVolumeColor", "sampleColor",
		"sampleVertexColor0", "sampleSurfaceColor0", "sampleVolumeColor0", "sampleColor0",
		"sampleVertexColor1", "sampleSurfaceColor1", "sampleVolumeColor1", "sampleColor1",
		"sampleVertexColor2", "sampleSurfaceColor2", "sampleVolumeColor2", "sampleColor2",
		"sampleVertexColor3", "sampleSurfaceColor3", "sampleVolumeColor3", "sampleColor3",
		"sampleVertexColor4", "sampleSurfaceColor4", "sampleVolumeColor4", "sampleColor4",
		"sampleVertexColor5", "sampleSurfaceColor5", "sampleVolumeColor5", "sampleColor5",
		"sampleVertexColor6", "sampleSurfaceColor6", "sampleVolumeColor6", "sampleColor6",
		"sampleVertexColor7", "sampleSurfaceColor7", "sampleVolumeColor7", "sampleColor7",
		"sampleVertexColor8", "sampleSurfaceColor8", "sampleVolumeColor8", "sampleColor8",
		"sampleVertexColor9", "sampleSurfaceColor9", "sampleVolumeColor9", "sampleColor9",
	};

	// The order is part of the expectation: the golden key list appends these names in this
	// sequence and is compared with the registered entries index by index. A property takes no
	// arguments, so its key is the bare name, with "_pCtxI" added for the form that gets the
	// particle context.
	const char	*const kProperties[23] =
	{
		"surface", "volume", "boundsMin", "boundsMax", "radius", "innerRadius", "height", "vertexCount", "triangleCount", "tetraCount",
		"meshScale", "boxDim", "type", "axisSide", "axisVertical", "axisDepth", "axisLeft", "axisRight", "axisDown", "axisUp",
		"axisBackward", "axisForward", "position",
	};

	// These names already end in their argument types, so the golden list only adds the prefix and
	// the context suffix. The attribute names are different: "_RandCtx" or "_int3" is appended to
	// them first.
	const char	*const kSamplerFunctions[13] =
	{
		"samplePCoords_RandCtx", "sampleVertexPCoords_RandCtx", "sampleSurfacePCoords_RandCtx", "sampleVolumePCoords_RandCtx",
		"sampleSurfacePCoordsFromUV_float2", "meshTriangleIDToVertexIDs_int", "meshTetraIDToVertexIDs_int", "sampleDistanceField_float3",
		"contains_float3", "intersect_float3_float3_float_bool_bool", "intersectPCoords_float3_float3_float_bool_bool", "project_float3",
		"projectPCoords_float3",
	};

	// These are complete keys. They belong to no sampler, so they get neither the "samplerShape:"
	// prefix nor a "_pCtxI" twin, and they come first in the registration order.
	const char	*const kGlobalFunctions[16] =
	{
		"shape.buildPCoordsBox_int_float2", "shape.buildPCoordsBoxRegular_int_int", "shape.buildPCoordsSphere_float2_float",
		"shape.buildPCoordsSphereRegular_int_int", "shape.buildPCoordsCylinder_float_float_float", "shape.buildPCoordsCylinderRegular_int_int",
		"shape.buildPCoordsCapsule_float_float_float", "shape.buildPCoordsCone_float_float", "shape.buildPCoordsCone_float_float_float",
		"shape.buildPCoordsConeRegular_int_int", "shape.buildPCoordsMesh_int_float3", "shape.disassemblePCoordsBoxSurface_int3",
		"shape.disassemblePCoordsSphere_int3", "shape.disassemblePCoordsCylinder_int3", "shape.disassemblePCoordsCapsule_int3",
		"shape.disassemblePCoordsCone_int3",
	};

	// What an attribute name asks for, read from the name itself.
	struct SNameMeaning
	{
		// Stays 0 when the name holds no known attribute word; the table test asserts that it is
		// not 0 before it trusts the other fields.
		s32		m_Attribute = 0;
		// A name without a digit keeps kInvalidIndex, so "sampleColor" and "sampleColor0" ask for
		// different things: no stream named, and stream 0.
		u32		m_Stream = kInvalidIndex;
		s32		m_Dimensionality = 0;	// 0: the sampler's setting
		// Serves as the stride of packed outputs and, divided by 4, as the component count: 16
		// bytes are 4 floats.
		u32		m_Bytes = 0;			// of one result element
	};

	// Peels the name from both ends. "sampleVertexTexcoord3" loses "sample", then "Vertex" gives
	// dimensionality 1, then the digit gives stream 3, and the remaining "Texcoord" gives kind 4
	// with 8 bytes. "sampleVelocity" starts with none of the three dimensionality words, so its
	// dimensionality stays 0.
	SNameMeaning	Meaning(const std::string &name)
	{
		SNameMeaning	m;
		std::string		rest = name.substr(6);	// after "sample"
		const struct { const char *m_Word; s32 m_Dim; } dims[] = { { "Vertex", 1 }, { "Surface", 2 }, { "Volume", 3 } };
		// rfind with position 0 can match only at the start, which makes it a prefix test. What
		// remains after a match is a plain attribute word, and none of those begins with one of
		// the three words, so no second word is stripped.
		for (const auto &d : dims)
			if (rest.rfind(d.m_Word, 0) == 0)
			{
				m.m_Dimensionality = d.m_Dim;
				rest = rest.substr(strlen(d.m_Word));
			}
		// A single digit is enough, because the numbered streams in the table run from 0 to 9.
		if (!rest.empty() && rest.back() >= '0' && rest.back() <= '9')
		{
			m.m_Stream = u32(rest.back() - '0');
			rest.pop_back();
		}
		const struct { const char *m_Word; s32 m_Kind; u32 m_Bytes; } kinds[] =
		{
			{ "Position", 1, 12 }, { "Normal", 2, 12 }, { "Tangent", 3, 16 }, { "Texcoord", 4, 8 }, { "Color", 5, 16 }, { "Velocity", 6, 12 },
		};
		// The whole remainder has to match. A leftover piece of an unknown name leaves the
		// attribute at 0 instead of being taken for the nearest word.
		for (const auto &k : kinds)
			if (rest == k.m_Word)
			{
				m.m_Attribute = k.m_Kind;
				m.m_Bytes = k.m_Bytes;
			}
		return m;
	}

	// A shape descriptor recording its attribute calls and writing `m_Value`
	// into the first float of every element it is asked for.
	class CRecordingShape : public CParticleSamplerDescriptor_Shape_Default
	{
	public:
		// Holds addresses, not contents, so a test can check that the binding handed on its own
		// output, coordinates and random context rather than copies. The pointers are compared,
		// never followed.
		struct SCall
		{
			s32			m_Attribute;
			u32			m_Stream;
			s32			m_Dimensionality;
			const void	*m_Out;
			u32			m_Count;
			const void	*m_PCoords;
			u32			m_PCoordsCount;
			u32			m_PCoordsStride;
			const CParticleRandomContext	*m_Random;
			bool		m_Translate;
			bool		m_Rotate;
		};

		// With `succeeds` false the descriptor still records each call but writes nothing and
		// returns false, which stands for a shape that refuses the request.
		explicit CRecordingShape(float value, bool succeeds = true) : m_Value(value), m_Succeeds(succeeds) {}

		bool	SampleAttribute(const SStridedView &out, const TStridedMemoryView<const CFloat3> &pcoords, s32 attribute, u32 streamIndex, s32 dimensionality,
								const CParticleRandomContext *random, bool translate, bool rotate) const override
		{
			// Recorded before the success check, so refused calls are counted as well.
			m_Calls.push_back({ attribute, streamIndex, dimensionality, out.m_Data, out.m_Count, pcoords.Data(), pcoords.Count(), pcoords.Stride(), random, translate, rotate });
			if (!m_Succeeds)
				return false;
			// At steps by the view's stride. Only the first float of an element is written, so the
			// other components keep what the caller put there, and the run tests compare first
			// floats only.
			for (u32 i = 0; i < out.m_Count; ++i)
				*out.At<float>(i) = m_Value;
			return true;
		}

		// Mutable because the overridden sampling method is const yet has to log its calls. Tests
		// clear it before a call they want to count.
		mutable std::vector<SCall>	m_Calls;
		float	m_Value;
		bool	m_Succeeds;
	};
	typedef TRefPtr<CRecordingShape>	PRecordingShape;

	PParticleSamplerDescriptor_Shape_Default	ShapeDesc(CShapeDescriptor *shape) { return Mem::New<CParticleSamplerDescriptor_Shape_Default>(shape); }

	// Binding slots are untyped, so one float view carries results of every kind here, including
	// ints, bools and packed coordinates. The stride is in bytes and must be that of the real
	// element type; 0 means one element shared by the whole count.
	typedef TStridedMemoryView<float>	COut;

	// Bytes of `buffer` a call changed from the 0xAB pattern.
	u32		ChangedBytes(const std::vector<u8> &buffer)
	{
		u32	n = 0;
		// A byte written with the value 0xAB itself would not be noticed; the calls measured this
		// way write zeros.
		for (u8 b : buffer)
			n += b != 0xAB ? 1u : 0u;
		return n;
	}

	// A miss is exactly (1, 0, 0, +infinity): a placeholder normal and an unreachable distance.
	// The sign of the infinity is tested too, since isinf accepts both.
	bool	IsMiss(const float *e) { return e[0] == 1.0f && e[1] == 0.0f && e[2] == 0.0f && std::isinf(e[3]) && e[3] > 0.0f; }

	// Gives each test two effect instances and the registered shape functions. Instance indices 0
	// and 1 are therefore the valid ones for Override and SetParticles in these tests; a test that
	// needs more instances sets up its own context.
	class ShapeSamplerFunctions : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Ctx.Setup(2)); }

		// A sampler fed by attribute sampler 0 (so instances may override it).
		PParticleSamplerCPU_Shape	Sampler(CParticleSamplerDescriptor *own, u32 index = 0)
		{
			// The index decides whether overrides count. With 0 an instance may replace the
			// descriptor; tests that want `own` used for all particles pass kInvalidIndex.
			PParticleSamplerCPU_Shape	s = Mem::New<CParticleSamplerCPU_Shape>(nullptr, nullptr, index, 0u);
			s->m_SamplerDescriptor = own;
			return s;
		}

		static std::string	Key(const char *name) { return std::string("samplerShape:") + name; }

		CSamplerTestContext	m_Ctx;
		// Declared after m_Ctx, so it is built after the context and destroyed before it.
		CBindingTableScope	m_Bindings{ &CPUFn::RegisterShapeSamplerFunctions };
	};
}

// Checks each table row against what its name says, then collects the function pointers of all
// forms in a set. 104 names with 4 forms each make 416, and two forms sharing one function would
// make the set smaller.
TEST_F(ShapeSamplerFunctions, AttributeTableIsTheGoldenListOf416DistinctFunctions)
{
	const TMemoryView<const CPUFn::SShapeAttributeRow>	rows = CPUFn::ShapeAttributeRows();
	ASSERT_EQ(rows.Count(), 104u);
	std::set<void*>	functions;
	for (u32 i = 0; i < rows.Count(); ++i)
	{
		EXPECT_STREQ(rows[i].m_Name, kAttributeNames[i]) << i;
		const SNameMeaning	m = Meaning(kAttributeNames[i]);
		ASSERT_NE(m.m_Attribute, 0) << kAttributeNames[i];
		// For example "sampleTexcoord2" has 8 bytes, so its row must announce 2 components, and a
		// tangent with 16 bytes must announce 4.
		EXPECT_EQ(rows[i].m_ResultComponents, m.m_Bytes / 4) << kAttributeNames[i];
		EXPECT_EQ(rows[i].m_PCoordsComponents, 3u);
		for (const Compiler::SCPUBinding &b : rows[i].m_Forms)
		{
			EXPECT_NE(b.m_CallStub, nullptr);
			functions.insert(b.m_Function);
		}
	}
	EXPECT_EQ(functions.size(), 416u);
}

// Rebuilds the expected keys from the name tables and compares them by position. The count is 16
// global keys plus 2 x (104 x 2 + 23 + 13) = 488 sampler keys, 504 in all.
TEST_F(ShapeSamplerFunctions, BindingsAreTheGoldenKeyListInRegistrationOrder)
{
	std::vector<std::string>	golden(std::begin(kGlobalFunctions), std::end(kGlobalFunctions));
	// The suffix is the outer loop, so the whole context-free block comes before the first
	// "_pCtxI" key. Swapping the loops would give the same set of keys in another order, and the
	// comparison by index would fail.
	for (const char *suffix : { "", "_pCtxI" })
	{
		for (const char *name : kAttributeNames)
		{
			golden.push_back(Key(name) + "_RandCtx" + suffix);
			golden.push_back(Key(name) + "_int3" + suffix);
		}
		for (const char *name : kProperties)
			golden.push_back(Key(name) + suffix);
		for (const char *name : kSamplerFunctions)
			golden.push_back(Key(name) + suffix);
	}
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::ShapeFunctionEntries();
	ASSERT_EQ(golden.size(), 504u);
	ASSERT_EQ(entries.Count(), 504u);
	EXPECT_STREQ(entries[0].m_Name, "shape.buildPCoordsBox_int_float2");
	std::set<void*>	functions;
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		// An entry with an empty prefix is a global function whose name is already the full key;
		// others are joined as "prefix:name".
		const std::string	key = entries[i].m_Prefix[0] != '\0' ? std::string(entries[i].m_Prefix) + ":" + entries[i].m_Name : std::string(entries[i].m_Name);
		EXPECT_EQ(key, golden[i]) << i;
		Compiler::SCPUBinding	b;
		// Having an entry is not enough: the key must also be found in the compiler's binding
		// table and lead to the same function as the entry.
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(golden[i].c_str()), b)) << golden[i];
		EXPECT_EQ(b.m_Function, entries[i].m_Binding.m_Function) << golden[i];
		EXPECT_EQ(b.m_Word, -1);
		functions.insert(entries[i].m_Binding.m_Function);
	}
	EXPECT_EQ(functions.size(), 504u);
	// Registered once; a second registration is refused but still tries every row.
	EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
	EXPECT_FALSE(CPUFn::RegisterShapeSamplerFunctions());
}

// Calls all 416 forms on a recording shape and compares the arguments that arrive with those read
// from the name. This catches a form wired to the wrong attribute, stream or dimensionality even
// though its key and result size look right.
TEST_F(ShapeSamplerFunctions, EveryAttributeFormPassesItsOwnConstants)
{
	PRecordingShape				desc = Mem::New<CRecordingShape>(1.0f);
	PParticleSamplerCPU_Shape	sampler = Sampler(desc.Get(), kInvalidIndex);
	// The two flags get different values on purpose; with equal values a form that passed them in
	// the wrong order would go unnoticed.
	sampler->m_TransformTranslate = false;
	sampler->m_TransformRotate = true;
	u32						lanes[3] = { 1, 2, 3 };
	CParticleRandomContext	random(nullptr, lanes, 3);
	const CFloat3			pcoords[3] = {};
	// Packed int3 coordinates travel as a float view with a stride of 12. The recording shape
	// never reads them, so zeros will do.
	TStridedMemoryView<const float>	pc(&pcoords[0].x(), 3, 12);
	for (const char *name : kAttributeNames)
	{
		const SNameMeaning	m = Meaning(name);
		// The names without a dimensionality word read the sampler's setting at each call.
		for (s32 setting : { 3, 1 })
		{
			// Names that carry their own dimensionality word are run with both settings too, which
			// shows that the sampler's setting does not leak into them.
			sampler->m_SampleDimensionality = setting;
			for (const char *form : { "_RandCtx", "_RandCtx_pCtxI", "_int3", "_int3_pCtxI" })
			{
				// The character after the underscore tells the forms apart: 'R' for the random
				// ones, 'i' for those that take coordinates.
				const bool	random0 = form[1] == 'R';
				// Room for 3 elements of the largest result, 3 x 16 bytes = 12 floats; smaller
				// types use the front of it.
				std::vector<float>	out(12, -1.0f);
				COut	rv(out.data(), 3, m.m_Bytes);
				desc->m_Calls.clear();
				const std::string	key = Key(name) + form;
				// Slots are the output, the sampler, the random context or the coordinates, and
				// then the particle context. The last one is passed to the context-free forms as
				// well, so that one argument list serves all four.
				ASSERT_TRUE(CallBinding(key.c_str(), { &rv, sampler.Get(), random0 ? static_cast<void*>(&random) : static_cast<void*>(&pc), m_Ctx.Context() })) << key;
				ASSERT_EQ(desc->m_Calls.size(), 1u) << key;
				const CRecordingShape::SCall	&c = desc->m_Calls[0];
				EXPECT_EQ(c.m_Attribute, m.m_Attribute) << key;
				EXPECT_EQ(c.m_Stream, m.m_Stream) << key;
				EXPECT_EQ(c.m_Dimensionality, m.m_Dimensionality != 0 ? m.m_Dimensionality : setting) << key;
				// The shape must write straight into the caller's memory; an intermediate buffer
				// would show up here as another address.
				EXPECT_EQ(c.m_Out, out.data()) << key;
				EXPECT_EQ(c.m_Count, 3u) << key;
				// Exactly one source is handed on: the random context with an empty coordinate
				// view, or the coordinates with a null random context.
				EXPECT_EQ(c.m_Random, random0 ? &random : nullptr) << key;
				EXPECT_EQ(c.m_PCoords, random0 ? nullptr : static_cast<const void*>(pcoords)) << key;
				EXPECT_EQ(c.m_PCoordsCount, random0 ? 0u : 3u) << key;
				EXPECT_FALSE(c.m_Translate);
				EXPECT_TRUE(c.m_Rotate);
			}
		}
	}
}

TEST_F(ShapeSamplerFunctions, FailedStrideZeroOutputsClearOneElementOfTheResultType)
{
	// Without any descriptor every form fails: the zero fill of a stride-0
	// output covers exactly one element of the function's result type
	// (16 bytes for every colour, tangent).
	PParticleSamplerCPU_Shape	sampler = Sampler(nullptr, kInvalidIndex);
	CParticleRandomContext		random;
	const CFloat3				pcoords[1] = {};
	TStridedMemoryView<const float>	pc(&pcoords[0].x(), 1, 0);
	for (const char *name : kAttributeNames)
		for (const char *form : { "_RandCtx", "_RandCtx_pCtxI", "_int3", "_int3_pCtxI" })
		{
			// 32 bytes leave at least 16 untouched behind the largest element, so a fill that runs
			// too far is counted.
			std::vector<u8>	out(32, 0xAB);
			// Count 4 with stride 0. Clearing count x stride bytes would clear nothing, and
			// clearing 4 elements would write too much; the check below accepts one element only.
			COut	rv(reinterpret_cast<float*>(out.data()), 4, 0);
			const std::string	key = Key(name) + form;
			ASSERT_TRUE(CallBinding(key.c_str(), { &rv, sampler.Get(), form[1] == 'R' ? static_cast<void*>(&random) : static_cast<void*>(&pc), m_Ctx.Context() }));
			EXPECT_EQ(ChangedBytes(out), Meaning(name).m_Bytes) << key;
			EXPECT_EQ(out[0], 0u) << key;
		}
	// A packed output of n elements is cleared over n x stride bytes.
	std::vector<float>	out(8, -1.0f);
	// Two elements of 16 bytes cover all 8 floats, so nothing of the -1 fill may remain.
	COut	rv(out.data(), 2, 16);
	ASSERT_TRUE(CallBinding("samplerShape:sampleColor3_RandCtx", { &rv, sampler.Get(), &random }));
	EXPECT_EQ(out, std::vector<float>(8, 0.0f));
}

// Tells by value which descriptor served each particle (1 for `own`, 5 for `other`, 0 for a failed
// run), and by the recorded calls of `own` how the batch was cut.
TEST_F(ShapeSamplerFunctions, RunsFollowTheInstancesShapeOverrides)
{
	PRecordingShape				own = Mem::New<CRecordingShape>(1.0f);
	PRecordingShape				other = Mem::New<CRecordingShape>(5.0f);
	PRecordingShape				failing = Mem::New<CRecordingShape>(7.0f, false);
	PParticleSamplerCPU_Shape	sampler = Sampler(own.Get());
	// One coordinate for every particle: each run keeps stride 0 with its own count.
	const CFloat3				pcoords[1] = {};
	// The view announces 5 elements, the size of the longest case. Shorter batches and runs must
	// still pass their own count on, which is checked on each recorded call.
	TStridedMemoryView<const float>	pc(&pcoords[0].x(), 5, 0);

	struct SCase
	{
		const char					*m_Name;
		std::vector<u32>			m_Instances;
		PParticleSamplerDescriptor	m_Override;		// of instance 1
		std::vector<float>			m_Expected;		// first float of each element
		// Only the calls of `own` are listed; runs served by the override show in m_Expected
		// instead.
		std::vector<u32>			m_OwnRuns;		// counts of the calls of `own`
	};
	// Runs are cut where the descriptor changes, not where the instance does. Instances 0 0 1 1 0
	// without an override give one call of 5, while 0 1 0 with an override on 1 gives two calls of
	// 1 to `own`. An override of another sampler kind leaves all on `own`, hence one call of 3.
	const SCase	cases[] =
	{
		{ "A A B B A, no override: one call", { 0, 0, 1, 1, 0 }, nullptr, { 1, 1, 1, 1, 1 }, { 5 } },
		{ "one particle", { 1 }, nullptr, { 1 }, { 1 } },
		{ "A B A, B overrides: three calls", { 0, 1, 0 }, other, { 1, 5, 1 }, { 1, 1 } },
		{ "an override of another kind is ignored", { 0, 1, 0 }, Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Curve)), { 1, 1, 1 }, { 3 } },
		{ "a failing run is zeroed alone", { 0, 1, 1, 0 }, failing, { 1, 0, 0, 1 }, { 1, 1 } },
	};
	for (const SCase &k : cases)
	{
		// Each case sets instance 1 anew, with null meaning no override, so nothing carries over
		// from the case before.
		ASSERT_TRUE(m_Ctx.Override(1, k.m_Override)) << k.m_Name;
		m_Ctx.m_EffectIDs.clear();
		for (u32 i : k.m_Instances)
			m_Ctx.m_EffectIDs.push_back(m_Ctx.ID(i));
		// The view is made again after the IDs are filled in, because push_back may move the
		// vector's storage and leave an older view dangling.
		m_Ctx.m_Scene.m_EffectIDs = TStridedMemoryView<const u32>(m_Ctx.m_EffectIDs.data(), u32(m_Ctx.m_EffectIDs.size()));
		own->m_Calls.clear();
		other->m_Calls.clear();
		const u32			n = u32(k.m_Instances.size());
		std::vector<float>	out(n * 3, -1.0f);
		COut				rv(out.data(), n, 12);
		ASSERT_TRUE(CallBinding("samplerShape:sampleSurfacePosition_int3_pCtxI", { &rv, sampler.Get(), &pc, m_Ctx.Context() }));
		std::vector<float>	firsts;
		for (u32 i = 0; i < n; ++i)
			firsts.push_back(out[i * 3]);
		EXPECT_EQ(firsts, k.m_Expected) << k.m_Name;
		std::vector<u32>	runs;
		for (const CRecordingShape::SCall &c : own->m_Calls)
		{
			runs.push_back(c.m_Count);
			// With stride 0 a later run must not advance the coordinate pointer: particle 2 of "A
			// B A" still reads the first and only coordinate.
			EXPECT_EQ(c.m_PCoords, static_cast<const void*>(pcoords));
			EXPECT_EQ(c.m_PCoordsStride, 0u);
			EXPECT_EQ(c.m_PCoordsCount, c.m_Count);
		}
		EXPECT_EQ(runs, k.m_OwnRuns) << k.m_Name;
		// The form without context never reads the effect IDs.
		own->m_Calls.clear();
		// Without a particle context there is nothing to cut by, so one call reaches `own` even
		// where instance 1 has an override.
		ASSERT_TRUE(CallBinding("samplerShape:sampleSurfacePosition_int3", { &rv, sampler.Get(), &pc, m_Ctx.Context() }));
		EXPECT_EQ(own->m_Calls.size(), 1u) << k.m_Name;
	}
	// Neither own nor default descriptor: zeros over count x stride bytes.
	PParticleSamplerCPU_Shape	none = Sampler(nullptr);
	// Removes the last case's override; otherwise the middle particle would still be served by it,
	// or fail for a different reason.
	ASSERT_TRUE(m_Ctx.Override(1, nullptr));
	m_Ctx.SetParticles({ 0, 1, 0 });
	std::vector<float>	out(9, -1.0f);
	COut				rv(out.data(), 3, 12);
	ASSERT_TRUE(CallBinding("samplerShape:sampleSurfacePosition_int3_pCtxI", { &rv, none.Get(), &pc, m_Ctx.Context() }));
	EXPECT_EQ(out, std::vector<float>(9, 0.0f));
}

TEST_F(ShapeSamplerFunctions, PropertiesOfTheEffectiveShape)
{
	// A quarter turn about z with scale 2, moved to (4, 5, 6). The rows are the images of the
	// axes, so x goes to (0, 2, 0) and y to (-2, 0, 0), and the axis properties below return these
	// rows with their length of 2.
	CFloat4x4	placed;
	placed[0] = CFloat4(0.0f, 2.0f, 0.0f, 0.0f);
	placed[1] = CFloat4(-2.0f, 0.0f, 0.0f, 0.0f);
	placed[2] = CFloat4(0.0f, 0.0f, 2.0f, 0.0f);
	placed[3] = CFloat4(4.0f, 5.0f, 6.0f, 1.0f);
	TRefPtr<CShapeDescriptor>	box = Mem::New<CShapeDescriptor_Box>(CFloat3(1.0f, 2.0f, 3.0f));
	PParticleSamplerDescriptor_Shape_Default	desc = ShapeDesc(box.Get());
	// The descriptor keeps a pointer to the local matrix, which therefore has to outlive the
	// calls.
	desc->m_Transforms = &placed;
	PParticleSamplerCPU_Shape	sampler = Sampler(desc.Get(), kInvalidIndex);
	struct SCase { const char *m_Name; std::vector<float> m_Expected; };
	// Sizes are those of the box before its transform: the surface is 2 x (1x2 + 2x3 + 1x3) = 22
	// and the volume 1x2x3 = 6, although the matrix scales by 2. The negative zeros only mirror
	// the negation, since EXPECT_EQ treats -0 and 0 as equal.
	const SCase	cases[] =
	{
		{ "surface", { 22.0f } },
		{ "volume", { 6.0f } },
		{ "boxDim", { 1.0f, 2.0f, 3.0f } },
		{ "radius", { 0.0f } },						// not a box's: zeros
		{ "height", { 0.0f } },
		{ "position", { 4.0f, 5.0f, 6.0f } },
		{ "axisSide", { 0.0f, 2.0f, 0.0f } },
		{ "axisLeft", { -0.0f, -2.0f, -0.0f } },	// the negated side row (+x side axis)
		{ "axisUp", { -2.0f, 0.0f, 0.0f } },
		{ "axisForward", { -0.0f, -0.0f, -2.0f } },	// the negated depth row (+z backward)
	};
	// Which row, and which sign, answers to "left" or "forward" depends on the global frame, so
	// the expectations hold for this frame alone.
	ASSERT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up);
	for (const SCase &k : cases)
		for (const char *suffix : { "", "_pCtxI" })
		{
			// The size of the expected list is also the component count. Three particles are asked
			// for, and the index modulo n compares each of them with the same value.
			const u32			n = u32(k.m_Expected.size());
			std::vector<float>	out(n * 3, -1.0f);
			COut				rv(out.data(), 3, n * 4);
			const std::string	key = Key(k.m_Name) + suffix;
			ASSERT_TRUE(CallBinding(key.c_str(), { &rv, sampler.Get(), m_Ctx.Context() })) << key;
			for (u32 i = 0; i < out.size(); ++i)
				EXPECT_EQ(out[i], k.m_Expected[i % n]) << key << " " << i;
		}
	// "type" answers as an int; a stride-0 result is one element.
	s32	type[2] = { -1, -1 };
	// A count of 2 with stride 0 must write type[0] alone; type[1] keeps its -1 as proof.
	TStridedMemoryView<float>	tv(reinterpret_cast<float*>(type), 2, 0);
	ASSERT_TRUE(CallBinding("samplerShape:type", { &tv, sampler.Get() }));
	EXPECT_EQ(type[0], s32(ShapeType_Box));
	EXPECT_EQ(type[1], -1);
}

TEST_F(ShapeSamplerFunctions, PropertiesAndCoordinatesOfAnOverrideWithoutDefault)
{
	// Instance 0 overrides with a sphere, instance 1 has nothing.
	TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(2.0f, 0.0f);
	ASSERT_TRUE(m_Ctx.Override(0, ShapeDesc(sphere.Get())));
	PParticleSamplerCPU_Shape	sampler = Sampler(nullptr);
	// Two runs: a pair on the sphere and a single particle for which no descriptor is found.
	m_Ctx.SetParticles({ 0, 0, 1 });
	std::vector<float>	radius(3, -1.0f);
	COut				rv(radius.data(), 3);
	ASSERT_TRUE(CallBinding("samplerShape:radius_pCtxI", { &rv, sampler.Get(), m_Ctx.Context() }));
	// A property fails run by run: the pair reads radius 2 and the last particle reads 0. The
	// coordinate call below behaves differently and clears the whole output.
	EXPECT_EQ(radius, (std::vector<float>{ 2.0f, 2.0f, 0.0f }));
	// One failed run clears every coordinate of the call.
	u32						lanes[3] = { 1, 2, 3 };
	CParticleRandomContext	random(nullptr, lanes, 3);
	std::vector<float>		pcoords(9, -1.0f);
	COut					pv(pcoords.data(), 3, 12);
	// The first two particles do have a shape, yet their coordinates must be zero as well, because
	// the third one failed.
	ASSERT_TRUE(CallBinding("samplerShape:sampleSurfacePCoords_RandCtx_pCtxI", { &pv, sampler.Get(), &random, m_Ctx.Context() }));
	EXPECT_EQ(pcoords, std::vector<float>(9, 0.0f));
	// All particles on the sphere: coordinates that the sphere reads back on its surface.
	m_Ctx.SetParticles({ 0, 0, 0 });
	ASSERT_TRUE(CallBinding("samplerShape:sampleSurfacePCoords_RandCtx_pCtxI", { &pv, sampler.Get(), &random, m_Ctx.Context() }));
	std::vector<float>	positions(9, -1.0f);
	COut				ov(positions.data(), 3, 12);
	TStridedMemoryView<const float>	pc(pcoords.data(), 3, 12);
	// The words written by the previous call are read back unchanged as int3 coordinates; the
	// float type of the buffer only provides the storage.
	ASSERT_TRUE(CallBinding("samplerShape:sampleSurfacePosition_int3_pCtxI", { &ov, sampler.Get(), &pc, m_Ctx.Context() }));
	for (u32 i = 0; i < 3; ++i)
		EXPECT_NEAR(std::sqrt(positions[i * 3] * positions[i * 3] + positions[i * 3 + 1] * positions[i * 3 + 1] + positions[i * 3 + 2] * positions[i * 3 + 2]), 2.0f, 4e-3f) << i;
}

TEST_F(ShapeSamplerFunctions, PlainFormsSampleInTheSamplersCurrentDimensionality)
{
	TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	PParticleSamplerDescriptor_Shape_Default	desc = ShapeDesc(sphere.Get());
	PParticleSamplerCPU_Shape	sampler = Sampler(desc.Get(), kInvalidIndex);
	constexpr u32			kN = 32;
	u32						lanes[kN];
	// Gives each particle its own lane (5, 982, 1959 and so on), so that the 32 samples differ.
	for (u32 i = 0; i < kN; ++i)
		lanes[i] = 977u * i + 5u;
	CParticleRandomContext	random(nullptr, lanes, kN);
	// Goes to 2 and back to 3 on the same sampler, so a dimensionality remembered from an earlier
	// call would be noticed in either direction.
	for (s32 dimensionality : { 3, 2, 3 })
	{
		sampler->m_SampleDimensionality = dimensionality;
		std::vector<float>	out(kN * 3, -1.0f);
		COut				rv(out.data(), kN, 12);
		ASSERT_TRUE(CallBinding("samplerShape:samplePosition_RandCtx", { &rv, sampler.Get(), &random }));
		u32	inside = 0;
		for (u32 i = 0; i < kN; ++i)
		{
			const float	r = std::sqrt(out[i * 3] * out[i * 3] + out[i * 3 + 1] * out[i * 3 + 1] + out[i * 3 + 2] * out[i * 3 + 2]);
			EXPECT_LE(r, 1.0f + 2e-3f);
			// Separates volume from surface samples. Points spread evenly through the unit ball
			// lie below radius 0.99 in about 97% of cases (0.99 cubed), far more than the half
			// asked for, while surface samples must give none.
			inside += r < 0.99f ? 1u : 0u;
		}
		if (dimensionality == 2)
			EXPECT_EQ(inside, 0u);
		else
			EXPECT_GT(inside, kN / 2);
	}
	// Random forms without a random context write zeros rather than draw from nothing.
	{
		std::vector<float>	out(6, -1.0f);
		COut				rv(out.data(), 2, 12);
		// The null stands in the random context's slot; the sampler itself is valid here, so the
		// zeros come from the missing context alone.
		ASSERT_TRUE(CallBinding("samplerShape:samplePosition_RandCtx", { &rv, sampler.Get(), nullptr }));
		ASSERT_TRUE(CallBinding("samplerShape:sampleVolumePCoords_RandCtx", { &rv, sampler.Get(), nullptr }));
		EXPECT_EQ(out, std::vector<float>(6, 0.0f));
	}
	// An unknown dimensionality fails: zeros.
	sampler->m_SampleDimensionality = 7;
	std::vector<float>	out(6, -1.0f);
	COut				rv(out.data(), 2, 12);
	ASSERT_TRUE(CallBinding("samplerShape:samplePosition_RandCtx", { &rv, sampler.Get(), &random }));
	ASSERT_TRUE(CallBinding("samplerShape:samplePCoords_RandCtx", { &rv, sampler.Get(), &random }));
	EXPECT_EQ(out, std::vector<float>(6, 0.0f));
}

TEST_F(ShapeSamplerFunctions, QueriesAndRayCasts)
{
	TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	PParticleSamplerDescriptor_Shape_Default	desc = ShapeDesc(sphere.Get());
	PParticleSamplerCPU_Shape	shape = Sampler(desc.Get(), kInvalidIndex);
	PParticleSamplerCPU_Shape	none = Sampler(nullptr, kInvalidIndex);
	// One point outside and one inside the unit sphere. (3, 0, 0) is 2 away from the surface; (0,
	// 0.5, 0) lies 0.5 below it, which the distance field reports as -0.5.
	const float	positions[6] = { 3.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f };
	TStridedMemoryView<const float>	pv(positions, 2, 12);

	std::vector<float>	distance(2, -1.0f);
	COut				dv(distance.data(), 2);
	ASSERT_TRUE(CallBinding("samplerShape:sampleDistanceField_float3", { &dv, shape.Get(), &pv }));
	EXPECT_NEAR(distance[0], 2.0f, 1e-5f);
	EXPECT_NEAR(distance[1], -0.5f, 1e-5f);
	s32					inside[2] = { 7, 7 };
	// The bool result is a 32-bit word. Only zero against nonzero matters, so the check does not
	// depend on which bit pattern stands for true.
	COut				cv(reinterpret_cast<float*>(inside), 2);
	ASSERT_TRUE(CallBinding("samplerShape:contains_float3_pCtxI", { &cv, shape.Get(), &pv, m_Ctx.Context() }));
	EXPECT_EQ(inside[0], 0);
	EXPECT_NE(inside[1], 0);
	std::vector<float>	projection(8, -1.0f);
	COut				jv(projection.data(), 2, 16);
	// The result is the vector from the point to its projection, with the distance in w: from (3,
	// 0, 0) to (1, 0, 0) that is (-2, 0, 0) and 2.
	ASSERT_TRUE(CallBinding("samplerShape:project_float3", { &jv, shape.Get(), &pv }));
	EXPECT_NEAR(projection[0], -2.0f, 1e-5f);
	EXPECT_NEAR(projection[3], 2.0f, 1e-5f);
	// The mesh conversions are refused by a sphere: zeros.
	const s32			ids[2] = { 0, 1 };
	// Integer IDs go through the float view by their bits; no conversion takes place.
	TStridedMemoryView<const float>	iv(reinterpret_cast<const float*>(ids), 2, 4);
	std::vector<s32>	vertices(8, -1);
	COut				vv(reinterpret_cast<float*>(vertices.data()), 2, 16);
	ASSERT_TRUE(CallBinding("samplerShape:meshTetraIDToVertexIDs_int", { &vv, shape.Get(), &iv }));
	EXPECT_EQ(vertices, std::vector<s32>(8, 0));

	// Rays: one from -x through the sphere, one pointing away.
	alignas(16) float	result[8];
	// The first ray starts at x = -5 and meets the unit sphere at x = -1, after 4 units and with
	// the normal (-1, 0, 0). The second starts at the same place and points away, so it must miss.
	const float	starts[6] = { -5.0f, 0.0f, 0.0f, -5.0f, 0.0f, 0.0f };
	const float	directions[6] = { 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f };
	const float	length = 10.0f;
	const s32	enabled = -1, disabled = 0;
	// The length and the flags are single values shared by both rays through stride 0.
	TStridedMemoryView<const float>	sv(starts, 2, 12), rdv(directions, 2, 12), lv(&length, 2, 0);
	TStridedMemoryView<const float>	on(reinterpret_cast<const float*>(&enabled), 2, 0), off(reinterpret_cast<const float*>(&disabled), 2, 0);
	COut	rv(result, 2, 16);
	for (const char *suffix : { "", "_pCtxI" })
	{
		const std::string	key = Key("intersect_float3_float3_float_bool_bool") + suffix;
		std::fill(std::begin(result), std::end(result), -1.0f);
		// The slots follow the names in the key: starts, directions, lengths, then the two bools.
		// The second bool's slot is left null here, and the particle context comes last.
		ASSERT_TRUE(CallBinding(key.c_str(), { &rv, shape.Get(), &sv, &rdv, &lv, &on, nullptr, m_Ctx.Context() }));
		EXPECT_NEAR(result[0], -1.0f, 1e-5f);
		EXPECT_NEAR(result[3], 4.0f, 1e-5f);
		EXPECT_TRUE(IsMiss(result + 4));
		// A uniform false flag, or no descriptor: every result is a miss, in both modes.
		for (const char *fn : { "intersect_float3_float3_float_bool_bool", "intersectPCoords_float3_float3_float_bool_bool" })
			for (const auto &run : { std::make_pair(shape.Get(), &off), std::make_pair(none.Get(), &on) })
			{
				const std::string	k = Key(fn) + suffix;
				std::fill(std::begin(result), std::end(result), -1.0f);
				ASSERT_TRUE(CallBinding(k.c_str(), { &rv, run.first, &sv, &rdv, &lv, run.second, nullptr, m_Ctx.Context() }));
				EXPECT_TRUE(IsMiss(result) && IsMiss(result + 4)) << k;
			}
	}
	// Without a descriptor every query writes zeros.
	for (const char *fn : { "sampleDistanceField_float3", "contains_float3", "project_float3", "projectPCoords_float3", "sampleSurfacePCoordsFromUV_float2" })
	{
		// The results have from 1 to 4 components, but a stride of 16 suits them all: the elements
		// start at out[0] and out[4], and those first words are checked.
		std::vector<float>	out(8, -1.0f);
		COut				ov(out.data(), 2, 16);
		ASSERT_TRUE(CallBinding(Key(fn).c_str(), { &ov, none.Get(), &pv }));
		EXPECT_EQ(out[0], 0.0f) << fn;
		EXPECT_EQ(out[4], 0.0f) << fn;
	}
}

// Runs the script functions next to the shape classes' own encoders on the same values and
// compares the bytes, so the expectation follows the shapes if their encoding changes.
TEST_F(ShapeSamplerFunctions, GlobalCoordinateFunctionsUseTheShapesEncodings)
{
	typedef TStridedMemoryView<CFloat3>	C3;
	const s32		faces[3] = { -2, 1, 3 };
	const CFloat2	uvs[3] = { CFloat2(0.25f, 0.75f), CFloat2(0.5f, 0.5f), CFloat2(1.0f, 0.0f) };
	const float		a[3] = { 0.1f, 0.5f, 0.9f }, b[3] = { 0.3f, 0.6f, 0.0f }, c[3] = { 1.0f, 0.25f, 0.5f };
	const s32		indices[3] = { 0, 5, 11 }, count = 12;
	const CFloat3	coords[3] = { CFloat3(0.2f, 0.3f, 0.5f), CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f) };
	// Two sets of views lie over the same arrays: untyped float views for the binding slots, and
	// typed ones below for the direct calls. Both must describe the same data, or the comparison
	// means nothing.
	TStridedMemoryView<const float>	fv(reinterpret_cast<const float*>(faces), 3), uv(&uvs[0].x(), 3, 8), av(a, 3), bv(b, 3), cv(c, 3),
									iv(reinterpret_cast<const float*>(indices), 3), nv(reinterpret_cast<const float*>(&count), 3, 0), mv(&coords[0].x(), 3, 12);
	const TStridedMemoryView<const s32>	fs(faces, 3), is(indices, 3), ns(&count, 3, 0);
	const TStridedMemoryView<const float>	as(a, 3), bs(b, 3), cs(c, 3);
	// The capsule's encoder is called on an instance and depends on its dimensions, so the direct
	// call needs a capsule with the dimensions that the script function assumes.
	const CShapeDescriptor_Capsule	unitCapsule(1.0f, 1.0f, 0.0f);
	struct SCase
	{
		const char				*m_Key;
		std::vector<void*>		m_Args;
		// A plain function pointer. The lambdas below convert to it only because they capture
		// nothing.
		void					(*m_Direct)(const C3 &out, const SCase &k);
	};
	// Each call, then the shape kind's own encoding over the same values.
	struct SIn { TStridedMemoryView<const s32> f, i, n; TStridedMemoryView<const CFloat2> u; TStridedMemoryView<const float> a, b, c; TStridedMemoryView<const CFloat3> m; const CShapeDescriptor_Capsule *cap; };
	// Static so that the lambdas can name it without a capture. It is filled again each time the
	// test runs, because its views and the capsule pointer refer to locals of that run.
	static SIn	in;
	in = { fs, is, ns, TStridedMemoryView<const CFloat2>(uvs, 3), as, bs, cs, TStridedMemoryView<const CFloat3>(coords, 3), &unitCapsule };
	// Covers 15 of the 16 global functions. Taking box surface coordinates apart is checked
	// further down, by a round trip through the box encoder.
	const SCase	cases[] =
	{
		{ "shape.buildPCoordsBox_int_float2", { &fv, &uv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Box::BuildPCoordsBox(o, in.f, in.u); } },
		{ "shape.buildPCoordsBoxRegular_int_int", { &iv, &nv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Box::BuildPCoordsBoxRegular(o, in.i, in.n); } },
		{ "shape.buildPCoordsSphere_float2_float", { &uv, &av }, [](const C3 &o, const SCase &) { CShapeDescriptor_Sphere::BuildPCoords(o, in.u, in.a); } },
		{ "shape.buildPCoordsSphereRegular_int_int", { &iv, &nv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Sphere::BuildPCoordsRegular(o, in.i, in.n); } },
		{ "shape.buildPCoordsCylinder_float_float_float", { &av, &bv, &cv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Cylinder::BuildPCoords(o, in.a, in.b, in.c); } },
		{ "shape.buildPCoordsCylinderRegular_int_int", { &iv, &nv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Cylinder::BuildPCoordsRegular(o, in.i, in.n); } },
		{ "shape.buildPCoordsCapsule_float_float_float", { &av, &bv, &cv }, [](const C3 &o, const SCase &) { in.cap->BuildPCoords(o, in.a, in.b, in.c); } },
		{ "shape.buildPCoordsCone_float_float", { &av, &bv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Cone::BuildPCoords(o, in.a, in.b); } },
		{ "shape.buildPCoordsCone_float_float_float", { &av, &bv, &cv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Cone::BuildPCoords(o, in.a, in.b, in.c); } },
		{ "shape.buildPCoordsConeRegular_int_int", { &iv, &nv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Cone::BuildPCoordsRegular(o, in.i, in.n); } },
		{ "shape.buildPCoordsMesh_int_float3", { &iv, &mv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Mesh::BuildPCoords(o, in.i, in.m); } },
		{ "shape.disassemblePCoordsSphere_int3", { &mv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Sphere::DisassemblePCoords(o, in.m); } },
		{ "shape.disassemblePCoordsCylinder_int3", { &mv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Cylinder::DisassemblePCoords(o, in.m); } },
		{ "shape.disassemblePCoordsCapsule_int3", { &mv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Capsule::DisassemblePCoords(o, in.m); } },
		{ "shape.disassemblePCoordsCone_int3", { &mv }, [](const C3 &o, const SCase &) { CShapeDescriptor_Cone::DisassemblePCoords(o, in.m); } },
	};
	for (const SCase &k : cases)
	{
		// `got` has a fourth element that no call may touch; it guards against writing past the
		// count of 3.
		CFloat3	got[4], expected[3];
		// Both buffers start with the same pattern, so bytes that neither side writes compare
		// equal and the rest must match exactly.
		memset(static_cast<void*>(got), 0xAB, sizeof(got));
		memset(static_cast<void*>(expected), 0xAB, sizeof(expected));
		COut	rv(&got[0].x(), 3, 12);
		std::vector<void*>	slots = { &rv };
		slots.insert(slots.end(), k.m_Args.begin(), k.m_Args.end());
		Compiler::SCPUBinding	binding;
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(k.m_Key), binding)) << k.m_Key;
		// Calls through the stub by hand, with the output in slot 0 and the arguments after it in
		// the order of the key.
		reinterpret_cast<Compiler::FCPUCallStub>(binding.m_CallStub)(slots.data(), u32(slots.size()), binding.m_Function, nullptr);
		k.m_Direct(C3(expected, 3), k);
		// Compares bytes because the coordinates are packed integers; read as floats, some words
		// could be NaN and never equal themselves.
		EXPECT_EQ(memcmp(got, expected, sizeof(expected)), 0) << k.m_Key;
		const u8	*past = reinterpret_cast<const u8*>(&got[3]);
		EXPECT_EQ(past[0], 0xAB) << k.m_Key;
	}
	// The capsule coordinates are those of the fixed capsule, not of another one.
	{
		CFloat3	unit[3], other[3];
		C3		uo(unit, 3), oo(other, 3);
		COut	rv(&unit[0].x(), 3, 12);
		ASSERT_TRUE(CallBinding("shape.buildPCoordsCapsule_float_float_float", { &rv, &av, &bv, &cv }));
		const CShapeDescriptor_Capsule	wide(3.0f, 0.5f, 1.0f);
		wide.BuildPCoords(oo, as, bs, cs);
		// A capsule of other dimensions must encode the same inputs differently. If it did not,
		// the match with the unit capsule above would say nothing about which capsule is used.
		EXPECT_NE(memcmp(unit, other, sizeof(unit)), 0);
	}
	// Box surfaces: UV back in x y, the face id's bits in z; a stride-0 result is one element.
	CFloat3	pcoords[3], parts[4];
	memset(static_cast<void*>(parts), 0xAB, sizeof(parts));
	COut	pv(&pcoords[0].x(), 3, 12), dv(&parts[0].x(), 3, 12);
	TStridedMemoryView<const float>	pin(&pcoords[0].x(), 3, 12);
	ASSERT_TRUE(CallBinding("shape.buildPCoordsBox_int_float2", { &pv, &fv, &uv }));
	ASSERT_TRUE(CallBinding("shape.disassemblePCoordsBoxSurface_int3", { &dv, &pin }));
	for (u32 i = 0; i < 3; ++i)
	{
		// UVs come back within a tolerance, while the face ID below has to return exactly,
		// including the negative face -2.
		EXPECT_NEAR(parts[i].x(), uvs[i].x(), 1e-6f) << i;
		EXPECT_NEAR(parts[i].y(), uvs[i].y(), 1e-6f) << i;
		s32	face;
		// The ID lies in z as raw integer bits, so it is copied out rather than converted from a
		// float.
		memcpy(&face, &parts[i].z(), 4);
		EXPECT_EQ(face, faces[i]) << i;
	}
	memset(static_cast<void*>(parts), 0xAB, sizeof(parts));
	COut	one(&parts[0].x(), 3, 0);
	// Three inputs but one output element: the result is that of the first input, face -2, and the
	// byte pattern in parts[1] has to survive.
	ASSERT_TRUE(CallBinding("shape.disassemblePCoordsBoxSurface_int3", { &one, &pin }));
	s32	face;
	memcpy(&face, &parts[0].z(), 4);
	EXPECT_EQ(face, faces[0]);
	EXPECT_EQ(reinterpret_cast<const u8*>(&parts[1])[0], 0xAB);
}

TEST_F(ShapeSamplerFunctions, EveryKeyTheCompilerEmitsIsBound)
{
	// The scripts' calls as the compiler names them, with and without the
	// particle context, all find their binding.
	ASSERT_TRUE(CSamplerScript::SetUpProcess());
	CSamplerScript	script;
	ASSERT_TRUE(script.Init({
		{ "inP", BaseType_Int3, Compiler::Frequency_PerParticle }, { "inV", BaseType_Float3, Compiler::Frequency_PerParticle },
		{ "inUV", BaseType_Float2, Compiler::Frequency_PerParticle }, { "inF", BaseType_Float, Compiler::Frequency_PerParticle },
		{ "inI", BaseType_Int, Compiler::Frequency_PerParticle }, { "outV", BaseType_Float3, Compiler::Frequency_PerParticle },
		{ "outH", BaseType_Float4, Compiler::Frequency_PerParticle }, { "outP", BaseType_Int3, Compiler::Frequency_PerParticle },
		{ "outQ", BaseType_Int4, Compiler::Frequency_PerParticle }, { "outF", BaseType_Float, Compiler::Frequency_PerParticle },
		{ "outI", BaseType_Int, Compiler::Frequency_PerParticle }, { "outB", BaseType_Bool, Compiler::Frequency_PerParticle },
		{ "outUV", BaseType_Float2, Compiler::Frequency_PerParticle }, { "outC", BaseType_Float4, Compiler::Frequency_PerParticle },
	}));
	// No descriptor is needed, because the script is only compiled here and never run.
	PParticleSamplerCPU_Shape	sampler = Sampler(nullptr, kInvalidIndex);
	// The two samplers differ only in the last argument. The same script text is compiled for
	// both, which brings in keys with and without the particle context.
	ASSERT_TRUE(script.AddSampler("fixed", "samplerShape", sampler.Get(), false));
	ASSERT_TRUE(script.AddSampler("fed", "samplerShape", sampler.Get(), true));
	std::string	body;
	for (const char *s : { "fixed", "fed" })
	{
		const std::string	n(s);
		// The sums merely pack several calls into one statement, each operand having the type of
		// its output. The text makes 20 calls per sampler, and with the 4 global ones below that
		// is 44.
		body += "outV = " + n + ".sampleSurfacePosition(inP) + " + n + ".sampleVelocity() + " + n + ".boundsMin() + " + n + ".axisLeft();"
				"outC = " + n + ".sampleColor7(inP) + " + n + ".sampleVolumeTangent();"
				"outUV = " + n + ".sampleVertexTexcoord3(inP);"
				"outP = " + n + ".samplePCoords() + " + n + ".sampleSurfacePCoordsFromUV(inUV) + " + n + ".meshTriangleIDToVertexIDs(inI) + " + n + ".projectPCoords(inV);"
				"outQ = " + n + ".meshTetraIDToVertexIDs(inI) + " + n + ".intersectPCoords(inV, inV, inF);"
				"outH = " + n + ".intersect(inV, inV, inF) + " + n + ".project(inV);"
				"outF = " + n + ".sampleDistanceField(inV) + " + n + ".radius();"
				"outI = " + n + ".vertexCount() + " + n + ".type();"
				"outB = " + n + ".contains(inV);";
	}
	body += "outP = shape.buildPCoordsBox(inI, inUV) + shape.buildPCoordsCone(inF, inF, inF);"
			"outV = shape.disassemblePCoordsBoxSurface(inP) + shape.disassemblePCoordsCapsule(inP);";
	ASSERT_TRUE(script.Lower(body.c_str())) << script.MessageText();
	// Lowered and optimised (which may drop unused contexts).
	std::vector<std::string>	keys = CallKeys(*script.m_IR);
	const PCompilerIR			optimized = script.Optimized(kAllStages);
	ASSERT_NE(optimized, nullptr);
	const std::vector<std::string>	plain = CallKeys(*optimized);
	keys.insert(keys.end(), plain.begin(), plain.end());
	// Guards against a loop over an empty or short list, which would pass without checking
	// anything.
	EXPECT_GE(keys.size(), 40u);
	u32	withContext = 0;
	for (const std::string &key : keys)
	{
		Compiler::SCPUBinding	b;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), b)) << key;
		withContext += key.find("_pCtxI") != std::string::npos ? 1u : 0u;
	}
	EXPECT_GT(withContext, 20u);
}

TEST_F(ShapeSamplerFunctions, BothProjectionsAndTheCheckedAttributeRuns)
{
	TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	PParticleSamplerCPU_Shape	shape = Sampler(ShapeDesc(sphere.Get()).Get(), kInvalidIndex);
	PParticleSamplerCPU_Shape	none = Sampler(nullptr, kInvalidIndex);
	const float	positions[6] = { 3.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f };
	TStridedMemoryView<const float>	pv(positions, 2, 12);
	// Both at once give what the two projections give one by one.
	std::vector<float>	vector(8, -1.0f), pcoords(6, -1.0f), vector1(8, -1.0f), pcoords1(6, -1.0f);
	COut	v(vector1.data(), 2, 16), p(pcoords1.data(), 2, 12);
	ASSERT_TRUE(CallBinding("samplerShape:project_float3", { &v, shape.Get(), &pv }));
	ASSERT_TRUE(CallBinding("samplerShape:projectPCoords_float3", { &p, shape.Get(), &pv }));
	// The same two points as the single projections above, wrapped in the buffer type that the
	// direct method takes.
	const SParticleEvaluationBuffer	in(pv, BaseType_Float3);
	shape->_ProjectBoth(nullptr, SParticleEvaluationBuffer(vector.data(), 2, 16, BaseType_Float4), SParticleEvaluationBuffer(pcoords.data(), 2, 12, BaseType_Int3), in);
	EXPECT_EQ(vector, vector1);
	EXPECT_EQ(memcmp(pcoords.data(), pcoords1.data(), 24), 0);		// words, not floats
	// Reuses the buffers filled by the call before, so zeros here prove that both outputs are
	// cleared, not merely left alone.
	none->_ProjectBoth(nullptr, SParticleEvaluationBuffer(vector.data(), 2, 16, BaseType_Float4), SParticleEvaluationBuffer(pcoords.data(), 2, 12, BaseType_Int3), in);
	EXPECT_EQ(vector, std::vector<float>(8, 0.0f));
	EXPECT_EQ(pcoords, std::vector<float>(6, 0.0f));

	// The checked twin answers whether every run was sampled.
	PRecordingShape	own = Mem::New<CRecordingShape>(1.0f);
	PRecordingShape	failing = Mem::New<CRecordingShape>(7.0f, false);
	PParticleSamplerCPU_Shape	sampler = Sampler(own.Get());
	m_Ctx.SetParticles({ 0, 1, 0 });
	std::vector<float>	out(9, -1.0f);
	// `random` is an empty coordinate buffer: passing it along with a random context asks for
	// random samples instead of given coordinates.
	const SParticleEvaluationBuffer	o(out.data(), 3, 12, BaseType_Float3), random(nullptr, 0, 0, BaseType_Float3);
	const CParticleRandomContext	rc;
	EXPECT_TRUE(sampler->_SampleAttributeChecked(m_Ctx.Context(), &rc, 1, kInvalidIndex, o, random, 2));
	ASSERT_TRUE(m_Ctx.Override(1, failing));
	// A false answer does not undo the runs that worked: the first and third particles keep 1 and
	// only the failing middle run is zero.
	EXPECT_FALSE(sampler->_SampleAttributeChecked(m_Ctx.Context(), &rc, 1, kInvalidIndex, o, random, 2));
	EXPECT_EQ(out[0], 1.0f);
	EXPECT_EQ(out[3], 0.0f);
	EXPECT_EQ(out[6], 1.0f);
	EXPECT_FALSE(none->_SampleAttributeChecked(nullptr, &rc, 1, kInvalidIndex, o, random, 2));
	// An empty batch has no run that could fail, so the answer is true even without a descriptor.
	EXPECT_TRUE(none->_SampleAttributeChecked(nullptr, &rc, 1, kInvalidIndex, SParticleEvaluationBuffer(out.data(), 0, 12, BaseType_Float3), random, 2));
}

TEST(ShapeSamplerRuns, InterleavedInstancesKeepTheirOwnDescriptors)
{
	// 66 instances: IDs 64 apart share a slot of the per-call lookup memory.
	CSamplerTestContext	ctx;
	ASSERT_TRUE(ctx.Setup(66));
	// The test rests on these collisions. If the IDs were handed out differently, it would still
	// pass below but no longer exercise two instances sharing a slot, so they are asserted first.
	ASSERT_EQ(ctx.ID(64) % 64, ctx.ID(0) % 64);
	ASSERT_EQ(ctx.ID(65) % 64, ctx.ID(1) % 64);
	CBindingTableScope	bindings(&CPUFn::RegisterShapeSamplerFunctions);
	PRecordingShape		own = Mem::New<CRecordingShape>(1.0f);
	PRecordingShape		odd = Mem::New<CRecordingShape>(2.0f);
	PRecordingShape		last = Mem::New<CRecordingShape>(3.0f);
	ASSERT_TRUE(ctx.Override(1, odd));
	ASSERT_TRUE(ctx.Override(65, last));
	PParticleSamplerCPU_Shape	sampler = Mem::New<CParticleSamplerCPU_Shape>(nullptr, nullptr, 0u, 0u);
	sampler->m_SamplerDescriptor = own;
	std::vector<u32>	instances;
	std::vector<float>	expected;
	// Puts colliding instances next to each other (0 and 64, 1 and 65) and comes back to earlier
	// ones. Only 1 and 65 have overrides, so the expected values are 2 and 3 for them and 1 for
	// the rest; a slot read without checking its ID would show the neighbour's value.
	const u32			pattern[] = { 0, 64, 1, 65, 0, 1, 64, 65, 65, 2, 1 };
	const float			values[] = { 1, 1, 2, 3, 1, 2, 1, 3, 3, 1, 2 };
	// Repeats the pattern 30 times, giving 330 particles, so that slots are taken over and
	// refilled many times within one call.
	for (u32 r = 0; r < 30; ++r)
		for (u32 k = 0; k < 11; ++k)
		{
			ctx.m_EffectIDs.push_back(ctx.ID(pattern[k]));
			expected.push_back(values[k]);
		}
	const u32	n = u32(expected.size());
	// Set after the IDs are complete, since the vector may have moved its storage while growing.
	ctx.m_Scene.m_EffectIDs = TStridedMemoryView<const u32>(ctx.m_EffectIDs.data(), n);
	std::vector<float>	out(n * 3, -1.0f);
	TStridedMemoryView<float>	rv(out.data(), n, 12);
	const CParticleRandomContext	random;
	ASSERT_TRUE(CallBinding("samplerShape:sampleSurfaceNormal_RandCtx_pCtxI", { &rv, sampler.Get(), const_cast<CParticleRandomContext*>(&random), ctx.Context() }));
	for (u32 i = 0; i < n; ++i)
		EXPECT_EQ(out[i * 3], expected[i]) << i;
}

namespace
{
	typedef CParticleSamplerDescriptor_Shape_Default	CShapeDefault;

	// Overload that also places the shape. The matrix is borrowed by pointer, so it has to live as
	// long as the descriptor is used.
	TRefPtr<CShapeDefault>	ShapeDesc(CShapeDescriptor *shape, const CFloat4x4 *transform)
	{
		TRefPtr<CShapeDefault>	d = Mem::New<CShapeDefault>(shape);
		d->m_Transforms = transform;
		return d;
	}

	u32		Bits(float f) { u32 u; memcpy(&u, &f, 4); return u; }
	// Stricter than comparing floats: -0 and 0 count as different, and a NaN equals one with the
	// same bits.
	bool	SameBits(const CFloat4 &a, const CFloat4 &b) { return memcmp(&a, &b, sizeof(CFloat4)) == 0; }

	// Random rays, most towards the origin: some without direction, some
	// without length, some flagged off, and their particles' instances in
	// runs of 1 to 9 (or all of instance 0).
	struct SRandomRays
	{
		std::vector<CFloat3>	m_Starts, m_Directions;
		std::vector<float>		m_Lengths;
		std::vector<u32>		m_Flags, m_Instances;

		SRandomRays(u32 n, u32 seed, bool oneInstance)
		{
			// A fixed seed repeats the same rays on each run. The standard fixes the engine's
			// output but not that of the distributions, so another standard library may produce
			// other rays.
			std::mt19937	rng(seed);
			std::uniform_real_distribution<float>	pos(-3.0f, 3.0f), dir(-1.0f, 1.0f), len(0.0f, 6.0f);
			std::uniform_int_distribution<u32>		pick(0, 19), run(1, 9);
			u32	instance = 0, left = 0;
			for (u32 i = 0; i < n; ++i)
			{
				// One draw from 0 to 19 picks the ray's peculiarity: 0 has no direction, 1 no
				// length, 2 its flag off, 3 a direction of length 1.5. Draws 4 to 13 are unit rays
				// towards the origin's surroundings, and 14 to 19 use the raw random vector as
				// direction.
				const u32	p = pick(rng);
				const CFloat3	start(pos(rng), pos(rng), pos(rng));
				// Most rays aim near the origin, a few of them not normalised.
				const CFloat3	aim(dir(rng), dir(rng), dir(rng));
				const CFloat3	to = aim - start;
				// `to` leads from the start to a point in the cube from -1 to 1, and the scale
				// brings it to length 1, or to 1.5 when p is 3.
				const float		scale = (p == 3 ? 1.5f : 1.0f) / std::sqrt(to.x() * to.x() + to.y() * to.y() + to.z() * to.z());
				const CFloat3	toward = p < 14 ? to * scale : aim;
				m_Starts.push_back(start);
				m_Directions.push_back(p == 0 ? CFloat3(0.0f) : toward);
				m_Lengths.push_back(p == 1 ? 0.0f : len(rng));
				m_Flags.push_back(p == 2 ? 0u : 1u);
				// Starts a new run when the last one is used up. Since `instance` begins at 0 and
				// is flipped first, the first run belongs to instance 1, unless everything stays
				// on instance 0.
				if (left == 0)
				{
					instance = oneInstance ? 0 : 1 - instance;
					left = run(rng);
				}
				--left;
				m_Instances.push_back(instance);
			}
		}
	};
}

// The ray casts cut a batch into runs of one descriptor inside each packet of
// 128 rays and trace every run as a packet of its own: on random rays, each
// result equals the cast of its ray alone with its instance's descriptor, and
// a run without a shape gets the entry's misses. The packet run splitter,
// called directly, leaves those runs as they were.
TEST_F(ShapeSamplerFunctions, RayCastsThroughTheRunSplitterMatchThePerRayCasts)
{
	// A quarter turn about z that scales x and y by 1.2 but leaves z alone, plus an offset, so the
	// casts also go through a transform that is not uniform.
	CFloat4x4	moved = CFloat4x4::Identity();
	moved[0] = CFloat4(0.0f, 1.2f, 0.0f, 0.0f);
	moved[1] = CFloat4(-1.2f, 0.0f, 0.0f, 0.0f);
	moved[3] = CFloat4(0.5f, -0.25f, 1.0f, 1.0f);
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.5f, 0.5f);
	const TRefPtr<CShapeDescriptor>	box = Mem::New<CShapeDescriptor_Box>(CFloat3(2.0f, 1.0f, 3.0f));
	const TRefPtr<CShapeDescriptor>	capsule = Mem::New<CShapeDescriptor_Capsule>(0.75f, 2.0f, 0.25f);
	const TRefPtr<CShapeDescriptor>	cylinder = Mem::New<CShapeDescriptor_Cylinder>(1.0f, 2.0f, 0.0f);
	// A strip of 4 quads, 4 x 1 in the plane z = 0, centred (its kd-tree
	// culls by the packet's bounds).
	CFloat4x4	centred = CFloat4x4::Identity();
	centred[3] = CFloat4(-2.0f, -0.5f, 0.0f, 1.0f);
	const TRefPtr<CShapeDescriptor>	strip = Mem::New<CShapeDescriptor_Mesh>(QwShapeTest::MakeStrip(4, 4).Get(), CFloat3(1.0f), 1u, 0u, 0u);
	// Differs from having no descriptor: the lookup succeeds but the cast then fails. Both
	// situations must end in the same misses.
	const TRefPtr<CShapeDefault>	shapeless = ShapeDesc(nullptr, nullptr);
	struct SCase
	{
		const char					*m_Name;
		TRefPtr<CShapeDefault>		m_Own;			// instance 0 (and every particle without context)
		TRefPtr<CShapeDefault>		m_Override;		// instance 1
		bool						m_OneInstance;
		bool						m_Flag;			// the mesh's two-sided hits
	};
	const SCase	cases[] =
	{
		{ "sphere and moved box", ShapeDesc(sphere.Get(), nullptr), ShapeDesc(box.Get(), &moved), false, false },
		{ "moved capsule and cylinder", ShapeDesc(capsule.Get(), &moved), ShapeDesc(cylinder.Get(), nullptr), false, false },
		{ "two-sided mesh and sphere", ShapeDesc(strip.Get(), &centred), ShapeDesc(sphere.Get(), &moved), false, true },
		{ "no own descriptor", nullptr, ShapeDesc(sphere.Get(), nullptr), false, false },
		{ "a descriptor without shape", shapeless, ShapeDesc(box.Get(), nullptr), false, false },
		{ "one instance: whole packets", ShapeDesc(box.Get(), &moved), nullptr, true, false },
		{ "one instance: a whole mesh packet", ShapeDesc(strip.Get(), &centred), nullptr, true, true },
	};
	const u32	n = 300;	// packets of 128, 128 and 44
	const float	inf = std::numeric_limits<float>::infinity();
	// What the entry writes for a run that no shape could trace; it is compared bit for bit with
	// the output.
	const CFloat4	entryMiss(1.0f, 0.0f, 0.0f, inf);
	for (const SCase &c : cases)
	{
		PParticleSamplerCPU_Shape	sampler = Sampler(c.m_Own.Get());
		ASSERT_TRUE(m_Ctx.Override(1, c.m_Override));
		const SRandomRays	rays(n, 17, c.m_OneInstance);
		m_Ctx.m_EffectIDs.clear();
		for (u32 i : rays.m_Instances)
			m_Ctx.m_EffectIDs.push_back(m_Ctx.ID(i));
		m_Ctx.m_Scene.m_EffectIDs = TStridedMemoryView<const u32>(m_Ctx.m_EffectIDs.data(), n);
		// Repeats the sampler's choice without its fallback to the own descriptor. This works
		// because each case that uses instance 1 also gives it an override; a mixed case with a
		// null override would need that fallback here.
		auto	descOf = [&](u32 i) { return rays.m_Instances[i] == 0 ? c.m_Own.Get() : c.m_Override.Get(); };

		for (const bool pcoords : { false, true })
		{
			SCOPED_TRACE(std::string(c.m_Name) + (pcoords ? ", coordinates" : ", normals"));
			// -7 occurs in no proper result, so an element that was never written stands out in
			// the comparison.
			std::vector<CFloat4>	out(n, CFloat4(-7.0f));
			CParticleSamplerCPU_Shape::SShapeRays	batch;
			batch.m_Result = SParticleEvaluationBuffer(out.data(), n, 16, BaseType_Float4);
			// The buffer type takes non-const pointers for inputs and outputs alike, hence the
			// casts on the const ray data.
			batch.m_Starts = SParticleEvaluationBuffer(const_cast<CFloat3*>(rays.m_Starts.data()), n, 12, BaseType_Float3);
			batch.m_Directions = SParticleEvaluationBuffer(const_cast<CFloat3*>(rays.m_Directions.data()), n, 12, BaseType_Float3);
			batch.m_Lengths = SParticleEvaluationBuffer(const_cast<float*>(rays.m_Lengths.data()), n, 4, BaseType_Float);
			batch.m_Flags = SParticleEvaluationBuffer(const_cast<u32*>(rays.m_Flags.data()), n, 4, BaseType_Int);
			batch.m_Flag = c.m_Flag;
			if (pcoords)
				sampler->IntersectPCoords(m_Ctx.Context(), batch);
			else
				sampler->Intersect(m_Ctx.Context(), batch);
			u32	hits = 0;
			for (u32 i = 0; i < n; ++i)
			{
				CFloat4	alone(-7.0f);
				const CShapeDefault	*d = descOf(i);
				// Casts the ray as a batch of one. If there is no descriptor, or the cast returns
				// false for want of a shape, the expected value is the entry's miss.
				if (d == nullptr || !d->Intersect(TStridedMemoryView<CFloat4>(&alone, 1, 16), TStridedMemoryView<const CFloat3>(&rays.m_Starts[i], 1, 12),
												  TStridedMemoryView<const CFloat3>(&rays.m_Directions[i], 1, 12), TStridedMemoryView<const float>(&rays.m_Lengths[i], 1, 4),
												  TStridedMemoryView<const u32>(&rays.m_Flags[i], 1, 4), c.m_Flag, pcoords))
					alone = entryMiss;
				// Bit equality is intended: a ray's result must not depend on which other rays
				// share its packet.
				ASSERT_TRUE(SameBits(out[i], alone)) << "ray " << i << ": (" << out[i].x() << ", " << out[i].y() << ", " << out[i].z() << ", " << out[i].w()
													 << ") alone (" << alone.x() << ", " << alone.y() << ", " << alone.z() << ", " << alone.w() << ")";
				// Counts finite distances, so that a case in which nearly all rays miss cannot
				// pass as a match.
				hits += out[i].w() != inf ? 1 : 0;
			}
			EXPECT_GT(hits, 30u) << "the rays must hit the shapes";
		}

		// The packet splitter: unit directions and lengths as the shapes take
		// them, one record of distances and normals; the runs traced one by one.
		std::vector<CFloat4>	origins(n), elements(n), normals(n, CFloat4(-7.0f));
		std::vector<float>		distances(n);
		for (u32 i = 0; i < n; ++i)
		{
			const CFloat3	d = rays.m_Directions[i];
			const float		l = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
			origins[i] = CFloat4(rays.m_Starts[i].x(), rays.m_Starts[i].y(), rays.m_Starts[i].z(), 0.0f);
			// The shapes expect a unit direction in x y z and the length in w. A ray without
			// direction becomes all zeros, which also avoids a division by zero.
			elements[i] = l > 0.0f ? CFloat4(d.x() / l, d.y() / l, d.z() / l, rays.m_Lengths[i]) : CFloat4(0.0f);
			// Goes in as the ray's full length and is replaced by the hit distance; an unchanged
			// value therefore means that nothing was hit.
			distances[i] = rays.m_Lengths[i];
		}
		SRayPacket	packet;
		packet.Build(TMemoryView<const CFloat4>(origins.data(), n), TMemoryView<const CFloat4>(elements.data(), n), TMemoryView<const u32>());
		SRayTraceResults	results;
		results.m_Count = n;
		results.m_Distances = distances.data();
		results.m_Normals = normals.data();
		sampler->RayTracePacket(m_Ctx.Context(), packet, results, c.m_Flag);
		for (u32 i = 0; i < n; ++i)
		{
			float	distance = rays.m_Lengths[i];
			CFloat4	normal(-7.0f);
			// Without a descriptor nothing is traced, and the splitter too must leave that ray's
			// distance as it came in.
			if (const CShapeDefault *d = descOf(i))
			{
				SRayPacket	one;
				one.Build(TMemoryView<const CFloat4>(&origins[i], 1), TMemoryView<const CFloat4>(&elements[i], 1), TMemoryView<const u32>());
				SRayTraceResults	r;
				r.m_Count = 1;
				r.m_Distances = &distance;
				r.m_Normals = &normal;
				// The return value says whether there was a shape to trace, not whether the ray
				// hit it.
				EXPECT_EQ(d->RayTracePacket(one, r, c.m_Flag), d->m_Shape != nullptr);
			}
			ASSERT_EQ(Bits(distances[i]), Bits(distance)) << c.m_Name << " ray " << i;
			// Normals are compared only where the distance changed, that is for hits; what the
			// array holds for other rays is not part of the expectation.
			if (Bits(distance) != Bits(rays.m_Lengths[i]))
			{
				ASSERT_TRUE(SameBits(normals[i], normal)) << c.m_Name << " ray " << i;
			}
		}
	}
	ASSERT_TRUE(m_Ctx.Override(1, nullptr));
}
