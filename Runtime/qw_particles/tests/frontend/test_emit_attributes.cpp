// Attribute exports of a layer graph: value attributes in the output's
// attribute list (type, default in the runtime frame, range, texts) and
// attribute samplers among the output's samplers, their symbols, and the
// warnings of conflicting declarations.
#include "nodegraph_data_frontend_emit.h"
#include "../holders_test_world.h"

#include "ps_effect_attributes.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_template_export.h"
#include "ps_particle_compiler_context.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"

#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include "ge_coordinate_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef CParticleNodeTemplateExport	CExport;

	// Switches the process-wide coordinate frame for one block. The member initialiser reads the
	// old frame before the constructor body sets the new one, and the destructor puts it back even
	// when an ASSERT leaves the test early.
	struct SGlobalFrameScope
	{
		ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
		explicit SGlobalFrameScope(ECoordinateFrame frame) { CCoordinateFrame::SetGlobalFrame(frame); }
		~SGlobalFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
	};

	// Calls the emitter directly on a list of nodes, without a front end around it. Messages land
	// in m_AST, generated statements in m_Scope, symbols in the context's registry, and attributes
	// and samplers in m_Output; the helpers below read each of these back for comparison.
	class CAttributeEmit : public HolderTest
	{
	protected:
		SCompilerEnvironment		m_Env;
		PBaseObjectFile				m_Main;
		PParticleNodeGraph			m_Root;
		CCompilerASTContext			m_AST;
		CCompilerASTNodeScope		*m_Scope = nullptr;
		Nodegraph::SFrontendStats	m_Stats;
		Nodegraph::CFrontendOutput	m_Output;
		SEffectBuildOptions			m_Options;
		SASTGenerationContext		m_Ctx;

		void	SetUp() override
		{
			HolderTest::SetUp();
			ASSERT_TRUE(Compiler::RegisterASTNodeClasses());
			// The particle context declares the sampler types.
			ASSERT_TRUE(Nodegraph::SetupParticleCompilerContext(m_Env));
			// Has to follow the context setup above, which the emitter's sampler types come from,
			// and precede the creation of the scope in this syntax-tree context.
			m_AST.SetTypeLibrary(m_Env.m_TypeLibrary);
			m_Main = m_World->NewFile("fx/main.qwfx");
			m_Root = CHolderWorld::Graph(m_Main.Get(), "Root");
			m_Scope = CCompilerASTNodeScope::Create(&m_AST, SCompilerLocation(), nullptr);
			ASSERT_NE(m_Scope, nullptr);
			ASSERT_TRUE(m_Ctx.InitLayer(&m_AST, m_Scope, &m_AST, m_Root.Get(), nullptr));
			// The context only points at the fixture's members, so they must stay alive and in
			// place for as long as a test emits.
			m_Ctx.m_Environment = &m_Env;
			m_Ctx.m_Stats = &m_Stats;
			m_Ctx.m_BuildOptions = &m_Options;
			m_Ctx.m_Outputs = &m_Output;
			// InitLayer may leave the context without a registry; the emitter's symbols and the
			// lookups in the tests need one, so an empty registry is supplied in that case.
			if (m_Ctx.m_Registry == nullptr)
				m_Ctx.m_Registry = CCompilerSymbolRegistry::Create();
			ASSERT_NE(m_Ctx.m_Registry, nullptr);
		}
		void	TearDown() override
		{
			// Output entries refer to exports and resource descriptors of the graph and its file,
			// so they are dropped first, then the graph, then the file, and the world that made
			// the file goes last.
			m_Output.Clear();
			m_Root = nullptr;
			m_Main = nullptr;
			HolderTest::TearDown();
		}

		TRefPtr<CExport>	Attribute(const char *name, Nodegraph::EDataType type)
		{
			// Creates the export in the root graph and turns it into an attribute. A failed
			// creation comes back as null, which the callers assert on before they use the node.
			TRefPtr<CExport>	e = CHolderWorld::Export(m_Root.Get(), name, false, type);
			if (e != nullptr)
				e->m_InputType = CExport::InputType_Attribute;
			return e;
		}
		bool	Emit(std::vector<const CParticleNode*> list)
		{
			// The view refers to the vector's own storage. Taking the list by value keeps that
			// storage alive for the whole call, also when a test passes a braced list.
			return _EmitASTNodesInScope(m_Ctx, TMemoryView<const CParticleNode*>(list.data(), u32(list.size())), CString());
		}
		std::vector<u32>	Codes() const
		{
			// Keeps the order in which the messages were reported, so comparing with a list checks
			// order and repeats as well as presence.
			std::vector<u32>	v;
			for (const SCompilerMessage &m : m_AST.Messages())
				v.push_back(m.m_Code);
			return v;
		}
		std::string	Text(u32 code) const
		{
			// Gives the text of the first message with this code; a later message with the same
			// code is not seen.
			for (const SCompilerMessage &m : m_AST.Messages())
				if (m.m_Code == code)
					return m.m_Text.Str();
			return "<none>";
		}
		// The symbol an output pin reads, through the local it was copied into.
		std::string	ReadSymbol(const CParticleNodePinOut *pin) const
		{
			std::string	local;
			// First step: the binding of the pin gives the name of the local that carries its
			// value. There is no early exit, so with several bindings of one pin the last one
			// counts.
			for (const SASTGenerationContext::SPinBinding &b : m_Ctx.m_PinBindings)
				if (b.m_Pin == pin)
					local.assign(b.m_Symbol->Name().Data(), b.m_Symbol->Name().Length());
			// Second step: the scope's statements are searched for the construction of that local,
			// and its first argument tells what it was initialised from. A pin without a binding
			// matches no local and ends in "<unbound>".
			for (u32 i = 0; i < m_Scope->StatementCount(); ++i)
			{
				const CCompilerASTNode	*s = m_Scope->Statement(i);
				if (s == nullptr || s->SubClass() != CCompilerASTNodeLocalConstruction::ASTNodeGUID())
					continue;
				const CCompilerASTNodeLocalConstruction	*c = static_cast<const CCompilerASTNodeLocalConstruction*>(s);
				const CCompilerASTNodeDataView	*view = static_cast<const CCompilerASTNodeDataView*>(c->Target());
				if (std::string(view->Name().Data(), view->Name().Length()) != local || c->ArgumentCount() == 0)
					continue;
				const CCompilerASTNode	*v = c->Argument(0);
				// The first matching local decides: if its value is anything but a plain symbol
				// name, the search stops here instead of trying further statements.
				if (v == nullptr || v->SubClass() != CCompilerASTNodeSymbolName::ASTNodeGUID())
					return "<not a symbol>";
				const CCompilerASTNodeSymbolName	*n = static_cast<const CCompilerASTNodeSymbolName*>(v);
				return std::string(n->Name().Data(), n->Name().Length());
			}
			return "<unbound>";
		}
		// Turns floats into their bit patterns, since the attribute entries store floats and
		// integers alike as 32-bit words. Comparing words makes the check exact, without a
		// tolerance.
		static std::vector<u32>	Floats(std::initializer_list<float> f)
		{
			std::vector<u32>	w;
			for (float x : f)
			{
				u32	u;
				std::memcpy(&u, &x, 4);
				w.push_back(u);
			}
			return w;
		}
		static std::vector<u32>	Words(const u32 (&w)[4], bool floats = false)
		{
			std::vector<u32>	v(w, w + 4);
			// 0x80000000 is the bit pattern of -0.0f, which negating a zero component produces. It
			// is folded to 0 for floats only, because in an integer lane the same word is a real
			// value.
			for (u32 &x : v)
				x = floats && x == 0x80000000u ? 0u : x;
			return v;
		}
		static float	F(u32 w) { float f; std::memcpy(&f, &w, 4); return f; }
	};

	TEST_F(CAttributeEmit, ValueAttributesCarryTheirDefaultInTheRuntimeFrame)
	{
		typedef Nodegraph::EDataType	T;
		// Declared before the emission and kept to the end of the test, because the expected lanes
		// below hold for this frame only.
		const SGlobalFrameScope	frame(Right_Handed_Z_Up);
		struct SCase
		{
			const char			*m_Name;
			T					m_Type;
			// A plain function pointer, which is enough as the lambdas capture nothing. Null
			// leaves the export as it was created.
			void				(*m_Setup)(CExport *e);
			std::vector<u32>	m_Default;
			std::vector<u32>	m_Min;
			std::vector<u32>	m_Max;
		};
		const SCase	cases[] =
		{
			// A default below the minimum that applies starts at it; the
			// maximum, not set, bounds nothing.
			{ "Speed", T::DataType_Float2, [](CExport *e) { e->m_DefaultF = CFloat4(1.5f, -2, 7, 7); e->m_HasMin = true; e->m_MinF = CFloat4(-1); e->m_MaxF = CFloat4(5); },
			  Floats({ 1.5f, -1, 7, 7 }), Floats({ -1, -1, -1, -1 }), Floats({ 5, 5, 5, 5 }) },
			{ "Count", T::DataType_Int4, [](CExport *e) { e->m_DefaultI = CInt4(1, -2, 3, 4); }, { 1, u32(-2), 3, 4 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
			// Only the components the type holds; bools have no range.
			{ "Flags", T::DataType_Bool3, [](CExport *e) { e->m_DefaultB = CBool4(true, false, true, true); e->m_HasMin = e->m_HasMax = true; },
			  { 1, 0, 1, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
			// A coordinate is permuted, its bounds kept in order where a
			// component changes sign; a float scale keeps magnitudes only.
			{ "Offset", T::DataType_Float3, [](CExport *e) { e->m_Semantic = CExport::Semantic_3DCoordinate; e->m_DefaultF = CFloat4(1, 2, 3, 0); e->m_HasMin = e->m_HasMax = true;
															  // In this frame x stays, the new y is the negated
															  // stored z, and the new z is the stored y, so (1, 2,
															  // 3) becomes (1, -3, 2). The stored z range of -3 to
															  // 30 turns into a y range of -30 to 3: negation
															  // swaps the two bounds as well as their signs.
															  e->m_MinF = CFloat4(-1, -2, -3, 0); e->m_MaxF = CFloat4(10, 20, 30, 0); },
			  Floats({ 1, -3, 2, 0 }), Floats({ -1, -30, -2, 0 }), Floats({ 10, 3, 20, 0 }) },
			// A lone minimum of a component the frame negates bounds it from
			// above: stored z >= 0.5 is y <= -0.5 here (its minimum lane holds
			// the negated maximum, which does not apply).
			{ "Depth", T::DataType_Float3, [](CExport *e) { e->m_Semantic = CExport::Semantic_3DCoordinate; e->m_DefaultF = CFloat4(1, -2, -3, 0); e->m_HasMin = true;
															 // The default (1, -2, -3) is first raised to the
															 // minimum in stored axes, giving (1, 0.5, 0.5), and
															 // then permuted to (1, -0.5, 0.5). Clamping the
															 // permuted value against the permuted minimum lanes
															 // would give another y.
															 e->m_MinF = CFloat4(0.5f, 0.5f, 0.5f, 0); e->m_MaxF = CFloat4(0); },
			  Floats({ 1, -0.5f, 0.5f, 0 }), Floats({ 0.5f, 0, 0.5f, 0 }), Floats({ 0, -0.5f, 0, 0 }) },
			{ "Size", T::DataType_Float3, [](CExport *e) { e->m_Semantic = CExport::Semantic_3DScale; e->m_DefaultF = CFloat4(1, 2, 3, 0); },
			  Floats({ 1, 3, 2, 0 }), Floats({ 0, 0, 0, 0 }), Floats({ 0, 0, 0, 0 }) },
			// An integer scale keeps magnitudes only too, as its declaration reads it.
			{ "Cells", T::DataType_Int3, [](CExport *e) { e->m_Semantic = CExport::Semantic_3DScale; e->m_DefaultI = CInt4(1, 2, 3, 0); }, { 1, 3, 2, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
			{ "Plain", T::DataType_Float3, [](CExport *e) { e->m_DefaultF = CFloat4(1, 2, 3, 0); }, Floats({ 1, 2, 3, 0 }), Floats({ 0, 0, 0, 0 }), Floats({ 0, 0, 0, 0 }) },
			// No angle is the identity quaternion.
			{ "Still", T::DataType_Orientation, nullptr, Floats({ 0, 0, 0, 1 }), Floats({ 0, 0, 0, 0 }), Floats({ 0, 0, 0, 0 }) },
		};
		// Holds a reference to each export so that the loop after the emission can compare the
		// entries with the nodes; the second list carries the plain pointers that Emit takes.
		std::vector<TRefPtr<CExport>>	exports;
		std::vector<const CParticleNode*>	list;
		for (const SCase &c : cases)
		{
			TRefPtr<CExport>	e = Attribute(c.m_Name, c.m_Type);
			ASSERT_NE(e, nullptr);
			if (c.m_Setup != nullptr)
				c.m_Setup(e.Get());
			exports.push_back(e);
			list.push_back(e.Get());
		}
		// Kept out of the table because its components come from trigonometric functions and are
		// compared with a tolerance, while the table's rows are compared bit for bit.
		TRefPtr<CExport>	turn = Attribute("Turn", T::DataType_Orientation);
		ASSERT_NE(turn, nullptr);
		turn->m_DefaultF = CFloat4(0, 0, 90, 0);		// degrees
		list.push_back(turn.Get());
		// An "auto" export with a mask declares a type of its mask.
		TRefPtr<CExport>	masked = Attribute("Masked", T::DataType_Auto);
		ASSERT_NE(masked, nullptr);
		// The mask has a single bit, so just one type can be picked and the entry is expected to
		// be Int2 although the export itself says "auto".
		masked->m_ExportedTypeMask = 1u << T::DataType_Int2;
		list.push_back(masked.Get());
		// All exports go through one call, so the entries share one list and the checks below find
		// theirs by symbol name instead of by position.
		ASSERT_TRUE(Emit(list));
		EXPECT_TRUE(Codes().empty()) << Codes().size() << " " << (Codes().empty() ? 0 : Codes()[0]);
		// The two beyond the table are "Turn" and "Masked".
		ASSERT_EQ(m_Output.m_Attributes.Count(), u32(std::size(cases)) + 2);
		EXPECT_EQ(m_Output.m_Attributes[m_Output.FindAttribute(CStringId("__a_Masked"))].m_Type, T::DataType_Int2);
		for (size_t i = 0; i < std::size(cases); ++i)
		{
			const SCase						&c = cases[i];
			SCOPED_TRACE(c.m_Name);
			const std::string				symbol = std::string("__a_") + c.m_Name;
			const u32						at = m_Output.FindAttribute(CStringId(symbol.c_str()));
			ASSERT_NE(at, kInvalidIndex);
			const Nodegraph::SFrontendAttribute	&a = m_Output.m_Attributes[at];
			EXPECT_EQ(a.m_Type, c.m_Type);
			EXPECT_EQ(a.m_Export, exports[i].Get());
			// Float lanes as numbers (a negated 0 is a 0).
			const bool	floats = Nodegraph::DataTypeInfo(c.m_Type).m_ScalarType == T::DataType_Float || c.m_Type == T::DataType_Orientation;
			// The flag covers orientations as well as float types, since their quaternion lanes
			// can also hold a negated zero.
			EXPECT_EQ(Words(a.m_Default, floats), c.m_Default);
			EXPECT_EQ(Words(a.m_Min, floats), c.m_Min);
			EXPECT_EQ(Words(a.m_Max, floats), c.m_Max);
			// The bool row sets both range flags on its export, yet the entry must come out
			// without a minimum; the other types carry the export's flag over unchanged.
			EXPECT_EQ(a.m_HasMin, exports[i]->m_HasMin && c.m_Type != T::DataType_Bool3 ? 1 : 0);
			// The export's output reads the attribute's symbol, declared read-only.
			EXPECT_EQ(ReadSymbol(exports[i]->OutputPin(0)), symbol);
			const u32	s = m_Ctx.m_Registry->FindSymbol(CStringId(symbol.c_str()));
			ASSERT_NE(s, kInvalidIndex);
		}
		// A quarter turn: unit length, w and one other component near sqrt(1/2).
		const Nodegraph::SFrontendAttribute	&q = m_Output.m_Attributes[m_Output.FindAttribute(CStringId("__a_Turn"))];
		float	sq = 0.0f;
		float	largest = 0.0f;
		for (u32 k = 0; k < 4; ++k)
		{
			// Sums the squares of all four lanes but looks for the largest magnitude among x, y
			// and z only. For 90 degrees both w and the axis lane are cos 45 = sin 45 = 0.7071.
			// Taking the magnitude leaves open which axis the frame maps the turn to, and its
			// sign.
			sq += F(q.m_Default[k]) * F(q.m_Default[k]);
			if (k < 3)
				largest = std::max(largest, std::fabs(F(q.m_Default[k])));
		}
		EXPECT_NEAR(sq, 1.0f, 1e-5f);
		EXPECT_NEAR(F(q.m_Default[3]), 0.70710677f, 1e-5f);
		EXPECT_NEAR(largest, 0.70710677f, 1e-5f);
	}

	TEST_F(CAttributeEmit, AttributesKeepTheirTextsAndMetaWord)
	{
		TRefPtr<CExport>	e = Attribute("Wind", Nodegraph::DataType_Float3);
		ASSERT_NE(e, nullptr);
		e->m_Semantic = CExport::Semantic_3DCoordinate;
		e->m_TransformSpace = CExport::TransformSpace_World;
		e->m_TransformMode = CExport::TransformMode_Position;
		ASSERT_TRUE(e->m_CategoryName.Set(0, CStringUnicode::FromUTF8("Forces")));
		ASSERT_TRUE(e->m_Description.Set(0, CStringUnicode::FromUTF8("Wind at the emitter")));
		ASSERT_TRUE(Emit({ e.Get() }));
		ASSERT_EQ(m_Output.m_Attributes.Count(), 1u);
		// The entry moves with its texts when the list grows.
		ASSERT_TRUE(m_Output.m_Attributes.Reserve(64));
		// The reference is taken after Reserve on purpose: growing the list can move its entries,
		// and a reference from before would then dangle.
		const Nodegraph::SFrontendAttribute	&a = m_Output.m_Attributes[0];
		EXPECT_TRUE(a.Category() == e->m_CategoryName);
		EXPECT_TRUE(a.Description() == e->m_Description);
		// Equality alone would also hold if both words were 0, so the next check makes sure that
		// the semantic, space and mode set above really reach the word.
		EXPECT_EQ(a.m_MetaWord, Nodegraph::CoordinateMetaWord(e.Get()));
		EXPECT_NE(a.m_MetaWord, 0u);
	}

	TEST_F(CAttributeEmit, ExportsOfOneNameShareOneDeclaration)
	{
		typedef Nodegraph::EDataType	T;
		struct SCase
		{
			// Each row declares two exports named "A", the first of type m_First and the second of
			// type m_Second. m_Codes lists the messages expected from both together, and m_Text,
			// when not null, is the text that belongs to the last code.
			const char			*m_Name;
			T					m_First;
			T					m_Second;
			std::vector<u32>	m_Codes;
			const char			*m_Text;
		};
		// 1365 is the mismatch reported when the second export is a value, 1311 when it is a
		// sampler. 1310, the warning about an unpinned sampler, appears once per row at most: in
		// "same sampler kind" the second export reuses the first declaration and does not warn
		// again.
		const SCase	cases[] =
		{
			{ "same value type", T::DataType_Float, T::DataType_Float, {}, nullptr },
			{ "other value type", T::DataType_Float, T::DataType_Int2, { 1365 },
			  "attribute node: mismatching types: \"A\" already registered with type 'float', this node declares it as 'int2'" },
			{ "same sampler kind", T::DataType_DataCurve, T::DataType_DataCurve, { 1310 }, nullptr },
			{ "other sampler kind", T::DataType_DataCurve, T::DataType_DataGeometry, { 1310, 1311 },
			  "attribute sampler node: mismatching types: \"A\" already registered with type 'dataCurve', this node declares it as 'dataGeometry'" },
			// A value and a sampler of one name: the first declaration stands.
			{ "sampler after value", T::DataType_Float, T::DataType_DataCurve, { 1311 },
			  "attribute sampler node: mismatching types: \"A\" already registered with type 'float', this node declares it as 'dataCurve'" },
			{ "value after sampler", T::DataType_DataCurve, T::DataType_Float4, { 1310, 1365 },
			  "attribute node: mismatching types: \"A\" already registered with type 'dataCurve', this node declares it as 'float4'" },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			// The rows share one fixture. Without these two calls, messages and entries of earlier
			// rows would be counted in the later ones, and the old "A" would pass for a first
			// declaration.
			static_cast<CCompilerMessageStream&>(m_AST).Clear();
			m_Output.Clear();
			TRefPtr<CExport>	a = Attribute("A", c.m_First);
			TRefPtr<CExport>	b = Attribute("A", c.m_Second);
			ASSERT_TRUE(a != nullptr && b != nullptr);
			ASSERT_TRUE(Emit({ a.Get(), b.Get() }));
			EXPECT_EQ(Codes(), c.m_Codes);
			if (c.m_Text != nullptr)
			{
				EXPECT_EQ(Text(c.m_Codes.back()), c.m_Text);
			}
			// The first declaration stands, so its type alone decides which list gets the single
			// entry. "value after sampler" thus leaves one sampler and no attribute, although its
			// second export is a float4.
			const bool	sampler = c.m_First == T::DataType_DataCurve;
			EXPECT_EQ(m_Output.m_Attributes.Count(), sampler ? 0u : 1u);
			EXPECT_EQ(m_Output.m_Samplers.Count(), sampler ? 1u : 0u);
			if (!sampler)
			{
				EXPECT_EQ(m_Output.m_Attributes[0].m_Type, c.m_First);
			}
			// Both read the one symbol.
			EXPECT_EQ(ReadSymbol(a->OutputPin(0)), "__a_A");
			// Holds for the conflicting rows too: the second export is still bound, to the symbol
			// of the first one, and its readers do not end up without a value.
			EXPECT_EQ(ReadSymbol(b->OutputPin(0)), "__a_A");
		}
	}

	TEST_F(CAttributeEmit, AttributeSamplersAndTheirDefaults)
	{
		typedef Nodegraph::EDataType	T;
		// Unwired: the path stored on the pin, an unpinned curve warns.
		TRefPtr<CExport>	path = Attribute("Ramp", T::DataType_DataCurve);
		ASSERT_NE(path, nullptr);
		// The default of a sampler attribute is its input pin. Text stored on the pin is taken as
		// a resource path and shows up in the entry's m_Path.
		path->InputPin(0)->m_ValueD = CString("fx/ramp.qwcv");
		// Wired to a curve node: the node declares the sampler, no warning.
		TRefPtr<CExport>	wired = Attribute("Fade", T::DataType_DataCurve);
		TRefPtr<CParticleNodeSamplerData_Curve>	curve = CParticleNodeSamplerData_Curve::CreateNode(m_Root.Get());
		ASSERT_TRUE(wired != nullptr && curve != nullptr);
		// This connection is the only difference from "Ramp" that matters for the warning: neither
		// attribute is pinned.
		ASSERT_TRUE(Connect(curve.Get(), 0, wired.Get(), 0));
		// Wired to an image node: the kinds differ.
		TRefPtr<CExport>	wrong = Attribute("Mask", T::DataType_DataCurve);
		TRefPtr<CParticleNodeSamplerData_Image>	image = CParticleNodeSamplerData_Image::CreateNode(m_Root.Get());
		ASSERT_TRUE(wrong != nullptr && image != nullptr);
		ASSERT_TRUE(Connect(image.Get(), 0, wrong.Get(), 0));

		ASSERT_TRUE(Emit({ path.Get(), wired.Get(), wrong.Get() }));
		// One 1310 belongs to "Ramp". "Mask" gives the other two: first the mismatch, 1366, and
		// then, with its default dropped, the same warning as an unwired attribute. "Fade" adds
		// nothing.
		EXPECT_EQ(Codes(), (std::vector<u32>{ 1310, 1366, 1310 }));
		EXPECT_EQ(Text(1310), "cannot reliably sample an unpinned 'curve' attribute sampler: make sure the attribute is pinned");
		EXPECT_EQ(Text(1366), "attribute sampler node: Node declares \"Mask\" as type 'dataCurve', but DefaultValue input is of type 'dataImage'");
		ASSERT_EQ(m_Output.m_Samplers.Count(), 3u);
		const char	*names[] = { "__a_Ramp", "__a_Fade", "__a_Mask" };
		const CExport	*exports[] = { path.Get(), wired.Get(), wrong.Get() };
		for (u32 i = 0; i < 3; ++i)
		{
			EXPECT_EQ(std::string(m_Output.m_Samplers[i].m_Name.Str()), names[i]);
			// "Mask" keeps the kind the export declares, not the kind of the image node wired to
			// it.
			EXPECT_EQ(m_Output.m_Samplers[i].m_Kind, u32(T::DataType_DataCurve));
			EXPECT_EQ(ReadSymbol(exports[i]->OutputPin(0)), names[i]);
		}
		EXPECT_EQ(std::string(m_Output.m_Samplers[0].m_Path.Str()), "fx/ramp.qwcv");
		// The entry refers to the curve node's own descriptor, compared by pointer.
		EXPECT_EQ(m_Output.m_Samplers[1].m_Key.Get(), curve->ResourceDesc());
		EXPECT_EQ(m_Output.m_Samplers[2].m_Key, nullptr);		// a default of another kind is dropped
		EXPECT_TRUE(m_Output.m_Attributes.Empty());
	}

	TEST_F(CAttributeEmit, PinnedAttributeSamplersDoNotWarn)
	{
		TRefPtr<CParticleAttributeSamplerDeclaration>	declaration = CHolderWorld::New<CParticleAttributeSamplerDeclaration>(m_Main.Get());
		TRefPtr<CResourceDescriptor_Curve>				desc = CHolderWorld::New<CResourceDescriptor_Curve>(m_Main.Get());
		ASSERT_TRUE(declaration != nullptr && desc != nullptr);
		declaration->m_AttribSamplerDefaultValue = desc.Get();
		SDescriptorBuildArgs	args;
		SDescriptorBuildArgs::SPinnedAttribute	pinned;
		// The pinned list is matched by the exported name, without the "__a_" prefix that the
		// symbol gets.
		pinned.m_Name = CString("Ramp");
		pinned.m_Declaration = declaration.Get();
		ASSERT_NE(args.m_PinnedAttributes.PushBack(pinned), kInvalidIndex);
		// Without build arguments in the context there are no pinned attributes and both exports
		// would warn. The arguments must be complete before Emit, which reads them.
		m_Ctx.m_BuildArgs = &args;

		TRefPtr<CExport>	pinnedExport = Attribute("Ramp", Nodegraph::DataType_DataCurve);
		TRefPtr<CExport>	loose = Attribute("Other", Nodegraph::DataType_DataCurve);
		ASSERT_TRUE(pinnedExport != nullptr && loose != nullptr);
		ASSERT_TRUE(Emit({ pinnedExport.Get(), loose.Get() }));
		EXPECT_EQ(Codes(), (std::vector<u32>{ 1310 }));		// the unpinned one only
		EXPECT_EQ(m_Output.m_Samplers.Count(), 2u);
		// Both are declared as sampler symbols, the pinned one with its curve's settings.
		EXPECT_NE(m_Ctx.m_Registry->FindSymbol(CStringId("__a_Ramp")), kInvalidIndex);
		EXPECT_NE(m_Ctx.m_Registry->FindSymbol(CStringId("__a_Other")), kInvalidIndex);
		// args is a local of this test and dies before TearDown runs, so the fixture's context
		// must not keep pointing at it.
		m_Ctx.m_BuildArgs = nullptr;
	}

	// The type the registry gave a symbol, by name; empty when undeclared.
	std::string	SymbolType(const CCompilerSymbolRegistry &registry, const CCompilerTypeLibrary &types, const char *name)
	{
		// The registry stores a type id, not a name, so the candidates below are looked up in the
		// type library one by one until an id agrees.
		const u32	slot = registry.FindSymbol(CStringId(name));
		if (slot == kInvalidIndex)
			return std::string();
		// Only these names can be recognised. A declared symbol of another type yields "<other>",
		// so a test that expects a further sampler type has to add its name here.
		for (const char *candidate : { "samplerCurve1", "samplerCurve3", "samplerTexture1", "samplerTexture4", "samplerGrid2DF3" })
			if (types.FindTypeId(CStringView(candidate)) == registry.GetSymbol(slot).m_Type)
				return candidate;
		return "<other>";
	}

	// A pinned attribute sampler is declared with the settings of its default
	// resource: the curve's dimension, the image's output type, the grid's shape.
	TEST_F(CAttributeEmit, PinnedAttributeSamplersTakeTheSettingsOfTheirDefaults)
	{
		TRefPtr<CResourceDescriptor_Curve>	curve = CHolderWorld::New<CResourceDescriptor_Curve>(m_Main.Get());
		TRefPtr<CResourceDescriptor_Image>	mono = CHolderWorld::New<CResourceDescriptor_Image>(m_Main.Get());
		TRefPtr<CResourceDescriptor_Image>	rgba = CHolderWorld::New<CResourceDescriptor_Image>(m_Main.Get());
		TRefPtr<CResourceDescriptor_Grid>	grid = CHolderWorld::New<CResourceDescriptor_Grid>(m_Main.Get());
		ASSERT_TRUE(curve != nullptr && mono != nullptr && rgba != nullptr && grid != nullptr);
		// Each setting shows up in the expected type name: value type 3 gives samplerCurve3, a
		// float output gives samplerTexture1, and order 2 with Float3 cells gives samplerGrid2DF3.
		// The rgba image is left at its defaults, which give samplerTexture4.
		curve->m_ValueType = 3;
		mono->m_OutputType = CResourceDescriptor_Image::OutputType_Float;
		grid->m_Order = 2;
		grid->m_Type = u32(Nodegraph::DataType_Float3);
		struct SCase { const char *m_Name; Nodegraph::EDataType m_Kind; CResourceDescriptor *m_Default; const char *m_Type; };
		const SCase	cases[] =
		{
			{ "Ramp", Nodegraph::DataType_DataCurve, curve.Get(), "samplerCurve3" },
			{ "Mask", Nodegraph::DataType_DataImage, mono.Get(), "samplerTexture1" },
			{ "Tint", Nodegraph::DataType_DataImage, rgba.Get(), "samplerTexture4" },
			{ "Cells", Nodegraph::DataType_DataGrid, grid.Get(), "samplerGrid2DF3" },
		};
		SDescriptorBuildArgs	args;
		std::vector<TRefPtr<CParticleAttributeSamplerDeclaration>>	declarations;
		std::vector<const CParticleNode*>							exports;
		// The declarations and these references are held until the end of the test, while the list
		// passed to Emit contains plain pointers only.
		std::vector<TRefPtr<CExport>>								kept;
		for (const SCase &c : cases)
		{
			declarations.push_back(CHolderWorld::New<CParticleAttributeSamplerDeclaration>(m_Main.Get()));
			ASSERT_NE(declarations.back(), nullptr);
			declarations.back()->m_AttribSamplerDefaultValue = c.m_Default;
			SDescriptorBuildArgs::SPinnedAttribute	pinned;
			pinned.m_Name = CString(c.m_Name);
			pinned.m_Declaration = declarations.back().Get();
			ASSERT_NE(args.m_PinnedAttributes.PushBack(pinned), kInvalidIndex);
			kept.push_back(Attribute(c.m_Name, c.m_Kind));
			ASSERT_NE(kept.back(), nullptr);
			exports.push_back(kept.back().Get());
		}
		m_Ctx.m_BuildArgs = &args;
		ASSERT_TRUE(Emit(exports));
		// No 1310 here: a pinned sampler does not warn, whatever its kind.
		EXPECT_EQ(Codes(), std::vector<u32>());
		for (const SCase &c : cases)
			EXPECT_EQ(SymbolType(*m_Ctx.m_Registry, *m_Env.m_TypeLibrary, (std::string("__a_") + c.m_Name).c_str()), c.m_Type) << c.m_Name;
		m_Ctx.m_BuildArgs = nullptr;
	}

	// Sampler-data nodes in the walk: anonymous samplers keyed by their
	// resource, so that equal resources share one; the base class, which has
	// no kind, is skipped with 399, and a node without its resource gets an
	// entry but declares nothing.
	TEST_F(CAttributeEmit, SamplerDataNodesShareSamplersOfEqualResources)
	{
		TRefPtr<CParticleNodeSamplerData_Curve>	a = CParticleNodeSamplerData_Curve::CreateNode(m_Root.Get());
		TRefPtr<CParticleNodeSamplerData_Curve>	b = CParticleNodeSamplerData_Curve::CreateNode(m_Root.Get());
		TRefPtr<CParticleNodeSamplerData_Curve>	other = CParticleNodeSamplerData_Curve::CreateNode(m_Root.Get());
		TRefPtr<CParticleNodeSamplerData_Curve>	bare = CParticleNodeSamplerData_Curve::CreateNode(m_Root.Get());
		TRefPtr<CParticleNodeSamplerData>		base = CHolderWorld::New<CParticleNodeSamplerData>(m_Main.Get());
		ASSERT_TRUE(a != nullptr && b != nullptr && other != nullptr && bare != nullptr && base != nullptr);
		const float	times[] = { 0.0f, 1.0f };
		const float	values[] = { 2.0f, 5.0f };
		// Gives this curve keys of its own, 2 at time 0 and 5 at time 1, so its resource no longer
		// equals the default ones of the first two nodes.
		other->ResourceDesc_Curve()->SetCurveKeys(TMemoryView<const float>(times, 2), TMemoryView<const float>(values, 2), TMemoryView<const float>());
		bare->m_ResourceDesc = nullptr;
		// The base class gets a pin by hand so that the check below has one to ask about; it must
		// stay unbound.
		ASSERT_NE(base->AddOutputPin(CStringView("Data"), Nodegraph::DataType_DataCurve, true), kInvalidIndex);

		ASSERT_TRUE(Emit({ a.Get(), b.Get(), other.Get(), bare.Get(), base.Get() }));
		EXPECT_EQ(Codes(), std::vector<u32>{ 399 });
		EXPECT_EQ(ReadSymbol(a->OutputPin(0)), "__sampler_0");
		// The second node shares the first one's sampler because their resources have equal
		// content, not because they are one object. The entry's key stays the descriptor of the
		// node that came first.
		EXPECT_EQ(ReadSymbol(b->OutputPin(0)), "__sampler_0");
		EXPECT_EQ(ReadSymbol(other->OutputPin(0)), "__sampler_1");
		// A missing resource equals none of the others, so the node gets a number and an entry of
		// its own with a null key. Its pin still reads the name.
		EXPECT_EQ(ReadSymbol(bare->OutputPin(0)), "__sampler_2");
		EXPECT_EQ(ReadSymbol(base->OutputPin(0)), "<unbound>");
		ASSERT_EQ(m_Output.m_Samplers.Count(), 3u);
		EXPECT_EQ(m_Output.m_Samplers[0].m_Key.Get(), a->ResourceDesc());
		EXPECT_EQ(m_Output.m_Samplers[1].m_Key.Get(), other->ResourceDesc());
		EXPECT_EQ(m_Output.m_Samplers[2].m_Key, nullptr);
		for (const Nodegraph::SFrontendSampler &entry : m_Output.m_Samplers)
			EXPECT_EQ(entry.m_Kind, u32(Nodegraph::DataType_DataCurve));
		EXPECT_EQ(SymbolType(*m_Ctx.m_Registry, *m_Env.m_TypeLibrary, "__sampler_0"), "samplerCurve1");
		EXPECT_EQ(SymbolType(*m_Ctx.m_Registry, *m_Env.m_TypeLibrary, "__sampler_1"), "samplerCurve1");
		// An empty type name means the registry has no such symbol: the entry exists in the
		// output, but nothing was declared for it.
		EXPECT_EQ(SymbolType(*m_Ctx.m_Registry, *m_Env.m_TypeLibrary, "__sampler_2"), "");
	}
}

#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_test_scope.h"

#include "cp_ir_debug.h"
#include "cp_ir_function.h"
#include "cp_parser.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// A layer whose life is an attribute times 3 lowers to one IR reading the
	// attribute's symbol.
	TEST(AttributeLowering, TheLayerIRReadsTheAttribute)
	{
		CParticlesScope	libs;
		ASSERT_TRUE(libs.m_Ok);
		ASSERT_TRUE(Compiler::RegisterASTNodeClasses());
		ASSERT_TRUE(CCompilerParser::BuildLookupTables());
		SCompilerEnvironment	env;
		env.m_TypeLibrary = CCompilerTypeLibrary::Create();
		ASSERT_NE(env.m_TypeLibrary, nullptr);
		ASSERT_TRUE(env.RegisterBuiltins());
		// The life node works with self.invLife, which the built-ins registered above need not
		// contain. It is added by hand, and only when the namespace does not have it yet.
		PCompilerSymbolRegistry	self = env.m_RootRegistry->FindOrCreateNamespace(CStringId("self"), CStringId("self"), nullptr);
		ASSERT_NE(self, nullptr);
		SCompilerSymbol	invLife;
		invLife.m_Name = CStringId("invLife");
		invLife.m_Type = env.m_TypeLibrary->TypeIdOfValueType(BaseType_Float);
		invLife.m_Size = 4;
		invLife.m_Frequency = u8(Compiler::Frequency_PerParticle);
		if (self->FindSymbol(invLife.m_Name) == kInvalidIndex)
		{
			ASSERT_NE(self->AddSymbol(invLife), kInvalidIndex);
		}
		CScratchFile		file;
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		ASSERT_NE(graph, nullptr);
		TRefPtr<CParticleNodeTemplateExport>	scale = CParticleNodeTemplateExport::CreateInGraph(graph.Get(), false, Nodegraph::DataType_Float);
		PParticleNodeConstant					three = CParticleNodeConstant::CreateInGraph(graph.Get(), Nodegraph::DataType_Float);
		PParticleNodeArithmetic					mul = CParticleNodeArithmetic::CreateInGraph(graph.Get(), CParticleNodeArithmetic::Op_Mul);
		TRefPtr<CParticleNodeSetLife>			life = CParticleNodeSetLife::CreateInGraph(graph.Get());
		ASSERT_TRUE(scale != nullptr && three != nullptr && mul != nullptr && life != nullptr);
		scale->m_ExportedName = CString("Scale");
		scale->m_InputType = CParticleNodeTemplateExport::InputType_Attribute;
		scale->m_DefaultF = CFloat4(2.0f);
		three->m_ValueF = CFloat4(3.0f);
		life->m_InfiniteLifeCheck = false;
		// The attribute and the constant feed the two inputs of the multiplication, and its result
		// feeds the life input. The graph is built only after all nodes and connections are in
		// place.
		ASSERT_TRUE(Connect(scale.Get(), 0, mul.Get(), 0));
		ASSERT_TRUE(Connect(three.Get(), 0, mul.Get(), 1));
		ASSERT_TRUE(Connect(mul.Get(), 0, life.Get(), 0));
		graph->Build();

		SDescriptorBuildArgs		args;
		args.m_Graph = graph.Get();
		args.m_CompilerContext = &env;
		args.m_EmitDebugInfo = true;
		SParticleDeclaration		declaration;
		Nodegraph::CFrontendOutput	output;
		Nodegraph::CFrontendDebugIRs	debug;
		Nodegraph::CFrontend			fe(&debug);
		Nodegraph::SFrontendPasses		passes;
		// Only two entries are set: the real graph-to-IR pass, which is under test, and a stub
		// that accepts the introspection step. The other entries stay as the table's constructor
		// leaves them.
		passes.m_NodegraphToIR = Nodegraph::DefaultFrontendPasses().m_NodegraphToIR;
		passes.m_CollapseIntrospection = [](Nodegraph::CFrontend &, Nodegraph::CFrontendBuildScope &, const PCompilerIR &) { return true; };
		fe.SetPasses(passes);
		// The answer is ignored, as the table is mostly unfilled. The test relies instead on the
		// messages, where a code below 2000 counts as a failure, and on the IR kept in the debug
		// object.
		fe.Build(args, declaration, output);
		for (const SCompilerMessage &m : fe.Messages().Messages())
			EXPECT_GE(m.m_Code, 2000u) << m.m_Code << ": " << m.m_Text.Str();
		CString	text;
		// The null check comes first in the condition, so the function is not touched when no IR
		// was compiled.
		ASSERT_TRUE(debug.m_Compiled != nullptr && IRDebug::FunctionListing(debug.m_Compiled.Get(), debug.m_Compiled->Function().Get(), text));
		const std::string	listing = text.Str();
		// Finding the symbol in the listing shows that the attribute is read at run time; had the
		// default of 2 been folded with the constant 3, the name would be gone.
		EXPECT_NE(listing.find("__a_Scale"), std::string::npos) << listing;
		ASSERT_EQ(output.m_Attributes.Count(), 1u);
		EXPECT_EQ(output.m_Attributes[0].m_NameId, CStringId("__a_Scale"));
		output.Clear();
	}
}
