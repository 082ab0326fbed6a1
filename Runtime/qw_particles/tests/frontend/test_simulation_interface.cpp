// Simulation interfaces: the definition's validity rules, the mapper's
// table (duplicates, removal inside probe chains, growth, change calls), the
// binding check against interface graphs and the declared functions.
#include "../holders_test_world.h"
#include "../nodes/nodes_test_util.h"

#include "ps_nodegraph_template_export.h"
#include "ps_particle_compiler_context.h"
#include "ps_simulation_interface.h"

#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "kr_assert.h"
#include "kr_hash_murmur3.h"
#include "kr_string_id.h"

#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef SSimulationInterfaceDefinition	SDef;
	typedef CParticleNodeTemplateExport		CExport;

	// The raised checks' messages, recorded instead of printed, and how many of
	// them hold a text.
	class CAssertCapture : public QwNodesTest::CAssertRecorder
	{
	public:
		// Counts messages, not occurrences: a message that holds the text twice adds one.
		u32		CountContaining(const char *text) const
		{
			u32	n = 0;
			for (const std::string &m : Messages())
				n += m.find(text) != std::string::npos ? 1 : 0;
			return n;
		}
	};

	// For ASCII text only, which is all the test names use.
	CStringUnicode	Wide(const char *text) { return CStringUnicode::FromAscii(text); }

	SDef	MakeDef(const char *name, u32 outputs, Nodegraph::EDataType handle)
	{
		// Outputs are floats named o0, o1 and so on. The result may be invalid on purpose, for
		// example two outputs with an Auto handle.
		SDef	def(CString(name), 0, handle, 0);
		for (u32 i = 0; i < outputs; ++i)
			def.m_Outputs.PushBack(SDef::SOutput(CString::Format("o%u", i), Nodegraph::DataType_Float));
		return def;
	}

	TEST(SimulationInterface, DefinitionValidity)
	{
		struct SCase
		{
			u32						m_Outputs;
			Nodegraph::EDataType	m_Handle;
			// -1 means no backtrack. Otherwise the value is an index into the inputs.
			s32						m_Backtrack;		// of output 0, with one input
			bool					m_Valid;
			const char				*m_Message;
		};
		// None or one output goes with an Auto handle, two or more need a real one. With a single
		// input only backtrack 0 is in range, so both 1 and -2 are refused.
		const SCase	cases[] =
		{
			{ 0, Nodegraph::DataType_Auto, -1, true, nullptr },
			{ 1, Nodegraph::DataType_Auto, -1, true, nullptr },
			{ 1, Nodegraph::DataType_Int, -1, false, "Single output does not require a handle" },
			{ 2, Nodegraph::DataType_Auto, -1, false, "Multiple outputs require a handle ('m_HandleType' must be set)" },
			{ 2, Nodegraph::DataType_Int, -1, true, nullptr },
			{ 1, Nodegraph::DataType_Auto, 0, true, nullptr },
			{ 1, Nodegraph::DataType_Auto, 1, false, "Incorrect DCTZ backtrack ID: overflows input array" },
			{ 1, Nodegraph::DataType_Auto, -2, false, "Incorrect DCTZ backtrack ID: overflows input array" },
		};
		for (const SCase &c : cases)
		{
			SDef	def = MakeDef("d", c.m_Outputs, c.m_Handle);
			def.m_Inputs.PushBack(SDef::SInput(CString("in")));
			// The first row has no output to hold the backtrack id.
			if (c.m_Outputs != 0)
				def.m_Outputs[0].m_DctzBacktrackId = c.m_Backtrack;
			// Created anew for each row, so messages from earlier rows do not count.
			CAssertCapture	capture;
			EXPECT_EQ(def.Valid(), c.m_Valid) << c.m_Outputs << " " << c.m_Backtrack;
			// An invalid definition raises exactly one message. The assert also protects the
			// access to the first message below.
			ASSERT_EQ(capture.Messages().size(), c.m_Valid ? 0u : 1u);
			if (!c.m_Valid)
			{
				EXPECT_NE(capture.Messages()[0].find(c.m_Message), std::string::npos) << capture.Messages()[0];
			}
		}
	}

	TEST(SimulationInterface, DuplicateNamesAndLookups)
	{
		SDef	def = MakeDef("d", 0, Nodegraph::DataType_Auto);
		// Three equal names still have to give a single message, so the check reports the list and
		// not each pair.
		for (u32 i = 0; i < 3; ++i)
			def.m_Inputs.PushBack(SDef::SInput(CString("same")));
		{
			CAssertCapture	capture;
			EXPECT_FALSE(def.Valid());
			ASSERT_EQ(capture.Messages().size(), 1u);
			EXPECT_EQ(capture.Messages()[0], "_AreValuesUniqueInArray(m_Inputs) | Simulation Interface: Input names must be unique in input list");
		}
		SDef	outs = MakeDef("d", 3, Nodegraph::DataType_Int);
		// The names are now o0, o1, o0. The duplicate is not next to its twin, so comparing
		// neighbours would miss it.
		outs.m_Outputs[2].m_Name = CString("o0");
		{
			CAssertCapture	capture;
			EXPECT_FALSE(outs.Valid());
			EXPECT_EQ(capture.CountContaining("Output names must be unique in output list"), 1u);
		}
		// With duplicates the lookup returns the first match, index 0 and not 2.
		EXPECT_EQ(outs.FindOutputIndex("o0"), 0);
		EXPECT_EQ(outs.FindOutputIndex("o1"), 1);
		// Names are compared with case, and a name that is not found gives -1.
		EXPECT_EQ(outs.FindOutputIndex("O1"), -1);
		EXPECT_EQ(def.FindInputIndex("same"), 0);
		EXPECT_EQ(def.FindInputIndex(""), -1);
		// Copies own their arrays.
		SDef	copy = outs;
		// Changing the copy must not reach the original, or two definitions would share one output
		// array.
		copy.m_Outputs[0].m_Name = CString("changed");
		EXPECT_EQ(outs.m_Outputs[0].m_Name, CString("o0"));
		EXPECT_EQ(copy.m_Outputs.Count(), 3u);
	}

	// Names whose keys start in the same bucket of a 32-bucket table.
	std::vector<std::string>	CollidingNames(const CString &path, u32 count)
	{
		// The hash of the path seeds the hash of the name, so the names found collide only under
		// this path.
		const u32	pathHash = CRawHasher_Murmur3::HashBytes(path.Data(), path.Length());
		std::vector<std::string>	names;
		u32			bucket = ~0u;
		// Stops after 100000 tries and may then return fewer names than asked for, which is why
		// the caller checks the size.
		for (u32 i = 0; names.size() < count && i < 100000; ++i)
		{
			const std::string		n = "graph" + std::to_string(i);
			const CStringUnicode	w = Wide(n.c_str());
			// The name is hashed as two-byte characters, hence twice the length. The mask 31 picks
			// one of 32 buckets.
			const u32	h = CRawHasher_Murmur3::Hash(w.Data(), s32(w.Length() * 2), pathHash) & 31u;
			// The first candidate fixes the bucket, so the first name returned is graph0, the one
			// SChangeCounter looks up.
			if (bucket == ~0u)
				bucket = h;
			if (h == bucket)
				names.push_back(n);
		}
		return names;
	}

	// Receives the mapper's change calls, counts them and records what a lookup of graph0 finds at
	// that moment.
	struct SChangeCounter
	{
		u32									m_Calls = 0;
		const SDef							*m_SeenInCall = nullptr;
		void	OnChange(CSimulationInterfaceMapper *mapper)
		{
			++m_Calls;
			// The lock is released: reading from the callback does not block.
			m_SeenInCall = mapper->Find(CString("fx/a.qwfx"), Wide("graph0"));
		}
	};

	// Walks one mapper through refusals, a chain of colliding keys, a removal, growth and a full
	// clear. The steps build on each other, so their order matters.
	TEST(SimulationInterface, MapperTable)
	{
		CSimulationInterfaceMapper	mapper;
		SChangeCounter	counter;
		ASSERT_TRUE(mapper.OnChanged().Add(CSimulationInterfaceMapper::CChangeChain::Make<SChangeCounter, &SChangeCounter::OnChange>(&counter)));
		const CString	path("fx/a.qwfx");
		const SDef		first = MakeDef("first", 1, Nodegraph::DataType_Auto);
		const SDef		second = MakeDef("second", 0, Nodegraph::DataType_Auto);
		EXPECT_EQ(mapper.Find(path, Wide("graph0")), nullptr);

		// Refusals change nothing and call nobody.
		{
			CAssertCapture	capture;
			// The refusals are an empty path, an empty name, an invalid definition with two
			// outputs and no handle, and an unknown key. Clearing an empty table is no change
			// either.
			EXPECT_FALSE(mapper.Register(CString(), Wide("graph0"), first));
			EXPECT_FALSE(mapper.Register(path, CStringUnicode(), first));
			EXPECT_FALSE(mapper.Register(path, Wide("graph0"), MakeDef("bad", 2, Nodegraph::DataType_Auto)));
			EXPECT_FALSE(mapper.Unregister(path, Wide("graph0")));
			mapper.UnregisterAll();
		}
		EXPECT_EQ(counter.m_Calls, 0u);

		const std::vector<std::string>	names = CollidingNames(path, 6);
		ASSERT_EQ(names.size(), 6u);
		ASSERT_EQ(names[0], "graph0");
		for (const std::string &n : names)
			ASSERT_TRUE(mapper.Register(path, Wide(n.c_str()), first)) << n;
		// One change call for each successful registration.
		EXPECT_EQ(counter.m_Calls, 6u);
		// The callback already finds graph0, so the entry is in the table before the change is
		// announced.
		EXPECT_NE(counter.m_SeenInCall, nullptr);
		// A key that is taken is refused and not overwritten, so the lookup below still gives the
		// first definition.
		EXPECT_FALSE(mapper.Register(path, Wide("graph0"), second));
		ASSERT_NE(mapper.Find(path, Wide("graph0")), nullptr);
		EXPECT_EQ(mapper.Find(path, Wide("graph0"))->m_Name, CString("first"));
		// The path is part of the key: the same graph name under another path is not found.
		EXPECT_EQ(mapper.Find(CString("fx/b.qwfx"), Wide("graph0")), nullptr);

		// Removing the head of the chain keeps the others found; the removed
		// bucket is reused.
		EXPECT_TRUE(mapper.Unregister(path, Wide(names[0].c_str())));
		EXPECT_EQ(counter.m_Calls, 7u);
		// The callback ran after the removal, so its lookup of graph0 found nothing.
		EXPECT_EQ(counter.m_SeenInCall, nullptr);
		EXPECT_EQ(mapper.Find(path, Wide(names[0].c_str())), nullptr);
		// The other five keys were placed past the removed one. A search that stopped at the freed
		// bucket would lose them.
		for (u32 i = 1; i < names.size(); ++i)
			EXPECT_NE(mapper.Find(path, Wide(names[i].c_str())), nullptr) << names[i];
		EXPECT_TRUE(mapper.Register(path, Wide(names[0].c_str()), second));
		EXPECT_EQ(mapper.Find(path, Wide(names[0].c_str()))->m_Name, CString("second"));
		// Removing one and adding one back leaves six, so the freed bucket is not counted twice.
		EXPECT_EQ(mapper.Count(), 6u);

		// Growth keeps every key.
		for (u32 i = 0; i < 100; ++i)
			ASSERT_TRUE(mapper.Register(CString::Format("fx/n%u.qwfx", i), Wide("g"), second));
		// The 6 colliding keys and 100 new ones, far more than 32 buckets can hold.
		EXPECT_EQ(mapper.Count(), 106u);
		for (u32 i = 0; i < 100; ++i)
			EXPECT_NE(mapper.Find(CString::Format("fx/n%u.qwfx", i), Wide("g")), nullptr) << i;
		for (const std::string &n : names)
			EXPECT_NE(mapper.Find(path, Wide(n.c_str())), nullptr) << n;

		const u32	before = counter.m_Calls;
		mapper.UnregisterAll();
		// Clearing 106 entries gives one change call, not one per entry.
		EXPECT_EQ(counter.m_Calls, before + 1);
		EXPECT_EQ(mapper.Count(), 0u);
		EXPECT_EQ(mapper.Find(path, Wide("graph1")), nullptr);
		// The table can still be used after a clear.
		EXPECT_TRUE(mapper.Register(path, Wide("graph1"), first));
	}

	// An interface graph "Iface" with a float3 input P (a world position) and
	// a float output R.
	class CSimulationInterfaceBinding : public HolderTest
	{
	protected:
		PBaseObjectFile		m_File;
		PParticleNodeGraph	m_Graph;

		void	SetUp() override
		{
			HolderTest::SetUp();
			m_File = m_World->NewFile("fx/iface.qwfx");
			m_Graph = CHolderWorld::Graph(m_File.Get(), "Iface");
			// The template is added before the exports are made on the graph.
			CHolderWorld::AddTemplate(m_File.Get(), m_Graph.Get());
			TRefPtr<CExport>	p = CHolderWorld::Export(m_Graph.Get(), "P", false, T::DataType_Float3);
			// A failed export must stop the setup here, since p is dereferenced next.
			ASSERT_NE(p, nullptr);
			p->m_Semantic = CExport::Semantic_3DCoordinate;
			p->m_TransformSpace = CExport::TransformSpace_World;
			p->m_TransformMode = CExport::TransformMode_Position;
			ASSERT_NE(CHolderWorld::Export(m_Graph.Get(), "R", true, T::DataType_Float), nullptr);
			CHolderWorld::Set(m_Graph.Get(), "SimulationInterface", true);
			// Built last, once the exports and the SimulationInterface property are in place.
			m_Graph->Build();
		}
		void	TearDown() override
		{
			// The graph and the file are released before the base class tears down its world.
			m_Graph = nullptr;
			m_File = nullptr;
			HolderTest::TearDown();
		}
		// A definition that agrees with the graph from SetUp. The metadata word of P stands for
		// the semantic, space and mode set there, and tests spoil one part at a time.
		static SDef	Matching()
		{
			SDef	def(CString("iface"), 0, Nodegraph::DataType_Auto, 0);
			def.m_Inputs.PushBack(SDef::SInput(CString("P"), T::DataType_Float3, 0, 0xC0000071u));
			def.m_Outputs.PushBack(SDef::SOutput(CString("R"), T::DataType_Float));
			return def;
		}
	};

	TEST_F(CSimulationInterfaceBinding, CheckBinding)
	{
		struct SCase
		{
			const char				*m_What;
			Nodegraph::EDataType	m_InputType;
			u32						m_InputMeta;
			Nodegraph::EDataType	m_OutputType;
			const char				*m_OutputName;
			std::vector<std::string>	m_Messages;		// fragments, one per expected message
		};
		// An Auto input accepts the float3 with its metadata, while an Auto output is compared
		// literally and fails. Renaming the output to Q fails in both directions: Q is not in the
		// graph, and the graph's R is not in the definition.
		const SCase	cases[] =
		{
			{ "matching", T::DataType_Float3, 0xC0000071u, T::DataType_Float, "R", {} },
			{ "auto input takes float3", T::DataType_Auto, 0, T::DataType_Float, "R", {} },
			{ "float against float3, other metadata", T::DataType_Float, 0, T::DataType_Float, "R",
			  { "Input value \"P\" has mismatching type for sim-interface \"iface\". Expected: 'float', got: 'float3'",
				"Input value \"P\" has mismatching metadata for sim-interface \"iface\". Expected: '[-,---]', got: '[W,TRS]'" } },
			{ "auto output is no wildcard", T::DataType_Float3, 0xC0000071u, T::DataType_Auto, "R",
			  { "Output value \"R\" has mismatching type for sim-interface \"iface\". Expected: 'auto', got: 'float'" } },
			{ "output missing in the graph", T::DataType_Float3, 0xC0000071u, T::DataType_Float, "Q",
			  { "Output value \"Q\" declared but not found in sim-interface graph  \"iface\"",
				"Output pin \"R\" not found in bound sim-interface \"iface\"" } },
		};
		for (const SCase &c : cases)
		{
			SDef	def = Matching();
			def.m_Inputs[0].m_Type = c.m_InputType;
			def.m_Inputs[0].m_MetaData = c.m_InputMeta;
			def.m_Outputs[0].m_Type = c.m_OutputType;
			def.m_Outputs[0].m_Name = CString(c.m_OutputName);
			CAssertCapture	capture;
			// The binding holds exactly when no message is expected.
			EXPECT_EQ(CSimulationInterfaceMapper::CheckBinding(*m_Graph, def), c.m_Messages.empty()) << c.m_What;
			// With the total checked here and each fragment found once below, an extra message
			// cannot slip through. Two mismatches on one input are both reported.
			EXPECT_EQ(capture.Messages().size(), c.m_Messages.size()) << c.m_What;
			for (const std::string &m : c.m_Messages)
				EXPECT_EQ(capture.CountContaining(m.c_str()), 1u) << c.m_What << ": " << m;
		}
		// An extra definition input the graph lacks.
		SDef	def = Matching();
		// The graph has only P as input, so the check must also go from the definition to the
		// graph.
		def.m_Inputs.PushBack(SDef::SInput(CString("Extra")));
		CAssertCapture	capture;
		EXPECT_FALSE(CSimulationInterfaceMapper::CheckBinding(*m_Graph, def));
		EXPECT_EQ(capture.CountContaining("Input value \"Extra\" declared but not found in sim-interface graph \"iface\""), 1u);
	}

	TEST_F(CSimulationInterfaceBinding, CheckBindingFromTheFile)
	{
		// The graph and the file object are released around the store, so the binding check has to
		// work from the stored file.
		m_Graph = nullptr;
		m_World->Store(m_File.Get());
		m_File = nullptr;
		struct SCase
		{
			const char	*m_Path;
			const char	*m_Name;
			// Selects whether the file is loaded in a context of its own or in the caller's. The
			// result is the same for both.
			bool		m_Private;
			bool		m_Bound;
			const char	*m_Message;
		};
		const SCase	cases[] =
		{
			{ "fx/iface.qwfx", "Iface", true, true, nullptr },
			{ "fx/iface.qwfx", "Iface", false, true, nullptr },
			{ "fx/iface.qwfx", "Other", true, false, "Simulation Interface: Cannot find sim interface \"Other\" in file \"fx/iface.qwfx\"" },
			{ "fx/none.qwfx", "Iface", true, false, "Simulation Interface: Cannot load file \"fx/none.qwfx\"" },
			{ "", "Iface", true, false, "Simulation Interface: Sim interface path cannot be empty" },
			{ "fx/iface.qwfx", "", true, false, "Simulation Interface: Sim interface name cannot be empty" },
		};
		for (const SCase &c : cases)
		{
			// Taken before the check, to detect files it leaves behind in the caller's context.
			const u32	filesBefore = m_World->Context()->FileCount();
			CAssertCapture	capture;
			EXPECT_EQ(CSimulationInterfaceMapper::_CheckBindingImpl(CString(c.m_Path), Wide(c.m_Name), Matching(), m_World->Context(), c.m_Private), c.m_Bound) << c.m_Path << " " << c.m_Name;
			// A failure to load or find the graph ends the check with one message, without reports
			// about its inputs and outputs.
			EXPECT_EQ(capture.Messages().size(), c.m_Message != nullptr ? 1u : 0u) << c.m_Path << " " << c.m_Name;
			if (c.m_Message != nullptr)
			{
				EXPECT_EQ(capture.CountContaining(c.m_Message), 1u) << c.m_Message;
			}
			// A private context leaves nothing loaded in the caller's.
			if (c.m_Private)
			{
				EXPECT_EQ(m_World->Context()->FileCount(), filesBefore) << c.m_Path;
			}
		}
	}

	// The declared functions, in a particle compiler context without the
	// sampler types (so that the interfaces make their own).
	class CSimulationInterfaceFunctions : public ::testing::Test
	{
	protected:
		CParticlesScope			m_Scope;
		SCompilerEnvironment	m_Env;
		CSimulationInterfaceMapper	m_Mapper;

		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			// Removes the sampler declarations and keeps the function that was registered.
			const ParticleScript::FDeclarationGroup	samplers = ParticleScript::SetDeclarationGroup(ParticleScript::DeclarationGroup_Samplers, nullptr);
			// The result is not tested, as some groups are expected to fail here. The two asserts
			// below check what the tests need.
			Nodegraph::SetupParticleCompilerContext(m_Env);		// groups that need samplers fail
			// Put back before the asserts, which can leave the function early. Otherwise later
			// users of the group would find it missing.
			ParticleScript::SetDeclarationGroup(ParticleScript::DeclarationGroup_Samplers, samplers);
			ASSERT_NE(m_Env.m_RootRegistry, nullptr);
			ASSERT_NE(Type("pCtxS"), Compiler::kInvalidTypeId);
		}
		// Returns null for an unknown name, so callers assert before they use the result.
		const SCompilerSymbol	*Symbol(const CString &name) const
		{
			const u32	slot = m_Env.m_RootRegistry->FindSymbol(CStringId(name.View()));
			return slot != kInvalidIndex ? &m_Env.m_RootRegistry->GetSymbol(slot) : nullptr;
		}
		u32		Type(const char *name) const { return m_Env.m_TypeLibrary->FindTypeId(CStringView(name)); }
		void	Register(const char *graph, const SDef &def) { ASSERT_TRUE(m_Mapper.Register(CString("fx/sim.qwfx"), Wide(graph), def)); }
	};

	TEST_F(CSimulationInterfaceFunctions, NamesOfAHandleInterface)
	{
		// The name holds a space, which becomes an underscore in function names.
		SDef	def(CString("ray cast"), 1u << 5, T::DataType_Int, SDef::Context_Scene | SDef::Context_ExtraInt);
		def.m_Inputs.PushBack(SDef::SInput(CString("any")));
		def.m_Inputs.PushBack(SDef::SInput(CString("start"), T::DataType_Float3));
		def.m_Inputs.PushBack(SDef::SInput(CString("shape"), T::DataType_DataGeometry));
		def.m_Outputs.PushBack(SDef::SOutput(CString("hit"), T::DataType_Bool, SDef::SOutput::Flag_VaryingResult));
		def.m_Outputs.PushBack(SDef::SOutput(CString("pos"), T::DataType_Float3, 0, 0xC0000071u));
		struct SCase { u32 m_Index; const char *m_Function, *m_Implementation, *m_Signature; };
		// Index 0 is the main function, and 1 and 2 are the getters of outputs 0 and 1. An index
		// past the outputs gives empty names. Implementation names append the parameter types,
		// inputs first and then contexts, and leave out the Auto input. Getters append only the
		// handle type.
		const SCase	cases[] =
		{
			{ 0, "_qwsi_ray_cast", "_qwsi_ray_cast_float3_samplerShape_SceneCtx_int", "__qwsi_ray_cast_f32x3_samplerShape_CX_s32x1" },
			{ 1, "_qwsi_ray_cast_gethit", "_qwsi_ray_cast_gethit_int", "__qwsi_ray_cast_gethit_s32x1" },
			{ 2, "_qwsi_ray_cast_getpos", "_qwsi_ray_cast_getpos_int", "__qwsi_ray_cast_getpos_s32x1" },
			{ 3, "", "", "" },
		};
		for (const SCase &c : cases)
		{
			EXPECT_EQ(SimulationInterface::FunctionName(def, c.m_Index), CString(c.m_Function)) << c.m_Index;
			EXPECT_EQ(SimulationInterface::ImplementationName(def, c.m_Index), CString(c.m_Implementation)) << c.m_Index;
			EXPECT_EQ(SimulationInterface::SignatureName(def, c.m_Index), CString(c.m_Signature)) << c.m_Index;
		}

		// The graph is called RayCast, but the functions take their names from the definition.
		Register("RayCast", def);
		EXPECT_TRUE(m_Mapper.DeclareFunctions(m_Env));
		const SCompilerSymbol	*main = Symbol(CString("_qwsi_ray_cast"));
		ASSERT_NE(main, nullptr);
		ASSERT_EQ(main->m_Overloads.Count(), 1u);
		const SCompilerFunctionDecl	&call = main->m_Overloads[0];
		// With several outputs the main function returns the handle, and the values come from the
		// getters.
		EXPECT_EQ(u32(call.m_ResultType), Type("int"));
		EXPECT_EQ(call.m_CallFlags, 1u << 5);
		// The auto input is left out; the sampler type was made for it.
		ASSERT_EQ(call.m_Params.Count(), 4u);
		EXPECT_EQ(u32(call.m_Params[0].m_Type), Type("float3"));
		EXPECT_EQ(u32(call.m_Params[1].m_Type), Type("samplerShape"));
		EXPECT_EQ(u32(call.m_Params[2].m_Type), Type("SceneCtx"));
		EXPECT_EQ(call.m_Params[2].m_Flags, 4u);
		EXPECT_EQ(u32(call.m_Params[3].m_Type), Type("int"));
		EXPECT_EQ(call.m_Params[3].m_Flags, 0u);

		struct SGetter { const char *m_Name; const char *m_Result; u32 m_Attributes; u32 m_Meta; };
		// The attribute words differ by 32, since 44 = 12 + 32. Of the two outputs only hit has
		// Flag_VaryingResult. The metadata of pos is carried over to its getter.
		const SGetter	getters[] = { { "_qwsi_ray_cast_gethit", "bool", 44, 0 }, { "_qwsi_ray_cast_getpos", "float3", 12, 0xC0000071u } };
		for (const SGetter &g : getters)
		{
			const SCompilerSymbol	*s = Symbol(CString(g.m_Name));
			ASSERT_NE(s, nullptr) << g.m_Name;
			ASSERT_EQ(s->m_Overloads.Count(), 1u);
			const SCompilerFunctionDecl	&d = s->m_Overloads[0];
			EXPECT_EQ(u32(d.m_ResultType), Type(g.m_Result)) << g.m_Name;
			EXPECT_EQ(d.m_SecondWord, g.m_Meta) << g.m_Name;
			EXPECT_EQ(d.m_CallFlags, g.m_Attributes) << g.m_Name;
			// A getter takes the handle and nothing else.
			ASSERT_EQ(d.m_Params.Count(), 1u);
			EXPECT_EQ(u32(d.m_Params[0].m_Type), Type("int"));
			EXPECT_EQ(d.m_Params[0].m_Flags, 4u);		// attribute bit 5 marks the handle
		}
		// Declaring again keeps one overload per function.
		EXPECT_TRUE(m_Mapper.DeclareFunctions(m_Env));
		EXPECT_EQ(Symbol(CString("_qwsi_ray_cast"))->m_Overloads.Count(), 1u);
	}

	TEST_F(CSimulationInterfaceFunctions, SingleResultAndSharedSamplerTypes)
	{
		// With nothing registered, declaring succeeds and adds no symbols.
		const u32	symbolsBefore = m_Env.m_RootRegistry->SymbolCount();
		EXPECT_TRUE(m_Mapper.DeclareFunctions(m_Env));
		EXPECT_EQ(m_Env.m_RootRegistry->SymbolCount(), symbolsBefore);

		SDef	probe(CString("probe"), 0, T::DataType_Auto, SDef::Context_Scene | SDef::Context_ParticleS);
		probe.m_Inputs.PushBack(SDef::SInput(CString("p"), T::DataType_Float3, 4, 0xC0000071u));
		probe.m_Outputs.PushBack(SDef::SOutput(CString("d"), T::DataType_Float, 0, 0x80000001u));
		// Marks one word of the second binding with a recognisable pointer, to follow where it
		// ends up in the declaration.
		probe.m_NativeBindings[1].m_Words[1] = &probe;
		Register("Probe", probe);
		SDef	shapeA(CString("shape a"), 0, T::DataType_Auto, 0);
		shapeA.m_Inputs.PushBack(SDef::SInput(CString("s"), T::DataType_DataGeometry));
		// Differs from the first only in name, so both need the same sampler type.
		SDef	shapeB = shapeA;
		shapeB.m_Name = CString("shape b");
		Register("A", shapeA);
		Register("B", shapeB);
		// Makes sure the type does not exist yet, so that declaring has to create it.
		ASSERT_EQ(Type("samplerShape"), Compiler::kInvalidTypeId);
		EXPECT_TRUE(m_Mapper.DeclareFunctions(m_Env));

		const SCompilerSymbol	*s = Symbol(CString("_qwsi_probe"));
		ASSERT_NE(s, nullptr);
		const SCompilerFunctionDecl	&d = s->m_Overloads[0];
		// A single output needs no handle: the function returns the value itself, along with the
		// output's metadata.
		EXPECT_EQ(u32(d.m_ResultType), Type("float"));
		EXPECT_EQ(d.m_SecondWord, 0x80000001u);
		// One input, then the two contexts in the order scene, particle.
		ASSERT_EQ(d.m_Params.Count(), 3u);
		const char	*types[3] = { "float3", "SceneCtx", "pCtxS" };
		const u32	metas[3] = { 0xC0000071u, 0, 0 };
		for (u32 i = 0; i < 3; ++i)
		{
			EXPECT_EQ(u32(d.m_Params[i].m_Type), Type(types[i])) << i;
			EXPECT_EQ(d.m_Params[i].m_Flags, 4u) << i;
			// Only the input has metadata; the context parameters have 0.
			EXPECT_EQ(d.m_Params[i].m_Word, metas[i]) << i;
		}
		// The bindings are laid out flat, two words each, so binding 1 word 1 becomes index 1 * 2
		// + 1 = 3.
		EXPECT_EQ(d.m_Binding[3], static_cast<void*>(&probe));
		EXPECT_EQ(d.m_Binding[0], nullptr);

		// Both shape interfaces take the one class type made for the first.
		const u32	shape = Type("samplerShape");
		ASSERT_NE(shape, Compiler::kInvalidTypeId);
		for (const char *name : { "_qwsi_shape_a", "_qwsi_shape_b" })
		{
			const SCompilerSymbol	*f = Symbol(CString(name));
			ASSERT_NE(f, nullptr) << name;
			ASSERT_EQ(f->m_Overloads[0].m_Params.Count(), 1u);
			// Comparing type ids proves that the second interface reused the type and did not make
			// another of the same name.
			EXPECT_EQ(u32(f->m_Overloads[0].m_Params[0].m_Type), shape) << name;
			// An interface without outputs declares a function that returns void.
			EXPECT_EQ(u32(f->m_Overloads[0].m_ResultType), Compiler::kVoidTypeId) << name;
		}
	}
}
