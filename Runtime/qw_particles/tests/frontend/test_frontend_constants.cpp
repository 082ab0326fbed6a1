// Constants from stored pin values (the all-zero rule, orientations, the
// default constant of each row), the plain-value constructors with and
// without a syntax-tree context, reading a constant back, cloning, and the
// degree and absolute-value conversions.
#include "ps_test_scope.h"
#include "ps_nodegraph_frontend_constants.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_markers.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace QwParticlesTest;

namespace
{
	class FrontendConstants : public testing::Test
	{
	protected:
		// Each base type is registered under its own name so that T() can find its id. Both
		// contexts get the same library, which lets a type id from one be compared with a node in
		// the other, as the clone test does.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
			ASSERT_NE(m_Env.m_TypeLibrary, nullptr);
			for (s32 t = BaseType_Bool; t <= BaseType_Last; ++t)
				m_Env.m_TypeLibrary->RegisterType(CStringView(Compiler::BaseTypeName(t)), CCompilerTypeClass::Create(t), nullptr);
			m_Ctx.SetTypeLibrary(m_Env.m_TypeLibrary);
			m_Other.SetTypeLibrary(m_Env.m_TypeLibrary);
		}
		u32		T(s32 baseType) const { return m_Env.m_TypeLibrary->TypeIdOfValueType(baseType); }
		// Four words are returned whatever the node's component count, and the tests expect 0 in
		// the lanes the constant lacks. The environment is passed for nodes that were made without
		// a context of their own.
		static std::vector<u32>	Words(const CCompilerASTNode *node, const SCompilerEnvironment *env = nullptr)
		{
			u32	w[4];
			Nodegraph::ReadConstantValue(node, w, env);
			return { w[0], w[1], w[2], w[3] };
		}
		// Comparing bit patterns is stricter than comparing floats: it tells -0 from +0 and
		// catches a difference of one float step.
		static u32	Bits(float f) { u32 u; memcpy(&u, &f, 4); return u; }

		CParticlesScope			m_Scope;
		SCompilerEnvironment	m_Env;
		CCompilerASTContext		m_Ctx;
		CCompilerASTContext		m_Other;
	};

	// A stored value and what its builder makes of it.
	struct SBuilderCase
	{
		Nodegraph::EDataType	m_Row;
		char					m_Builder;		// 'f' float, 'i' int, 'b' bool vector
		u32						m_Values[4];	// the stored words (floats by their bits)
		bool					m_None;			// a none-constant, else a constant
		s32						m_Type;
		// For a row with m_None set, this count and the words below are not checked, because the
		// loop moves on after the subclass test.
		u32						m_Count;		// of the constant
		u32						m_Words[4];		// read back
	};

	TEST_F(FrontendConstants, BuildersFromStoredValues)
	{
		// negZero has only the sign bit set, so it is a nonzero word but equals 0 as a float. The
		// Float4 row expects a none-constant for it, so the all-zero rule must compare float
		// values, not words.
		const u32		negZero = 0x80000000u, one = 0x3F800000u;
		const SBuilderCase	cases[] =
		{
			// The words beyond the type's count are ignored, zero or not.
			{ Nodegraph::DataType_Int2, 'i', { 0, 5, 9, 9 }, false, BaseType_Int2, 2, { 0, 5, 0, 0 } },
			{ Nodegraph::DataType_Int2, 'i', { 0, 0, 9, 9 }, true, BaseType_Int2, 0, {} },
			{ Nodegraph::DataType_Float4, 'f', { 0, 0, 0, negZero }, true, BaseType_Float4, 0, {} },
			{ Nodegraph::DataType_Float, 'f', { 0, one, one, one }, true, BaseType_Float, 0, {} },
			{ Nodegraph::DataType_Float3, 'f', { 0, 0, one, 0 }, false, BaseType_Float3, 3, { 0, 0, one, 0 } },
			{ Nodegraph::DataType_Int, 'i', { u32(-7), 0, 0, 0 }, false, BaseType_Int, 1, { u32(-7), 0, 0, 0 } },
			{ Nodegraph::DataType_Auto, 'f', { one, one, one, one }, true, BaseType_Bool, 0, {} },
			{ Nodegraph::DataType_Orientation, 'f', { 0, 0, 0, one }, true, BaseType_Quaternion, 0, {} },
		};
		for (const SBuilderCase &c : cases)
		{
			const Nodegraph::SDataTypeInfo	&row = Nodegraph::DataTypeInfo(c.m_Row);
			CCompilerASTNode	*node = nullptr;
			if (c.m_Builder == 'f')
			{
				float	f[4];
				// The words are copied bit for bit, not converted: 0x3F800000 has to arrive as
				// 1.0f and not as the integer's value.
				memcpy(f, c.m_Values, sizeof(f));
				node = Nodegraph::MakeFloatConstant(&m_Ctx, SCompilerLocation(), row, f);
			}
			else
				node = Nodegraph::MakeIntConstant(&m_Ctx, SCompilerLocation(), row, reinterpret_cast<const s32*>(c.m_Values));
			ASSERT_NE(node, nullptr) << row.m_Name;
			EXPECT_EQ(node->Type(), T(c.m_Type)) << row.m_Name;
			if (c.m_None)
			{
				EXPECT_EQ(node->SubClass(), CCompilerASTNodeConstantNone::ASTNodeGUID()) << row.m_Name;
				continue;
			}
			ASSERT_EQ(node->SubClass(), CCompilerASTNodeConstantBase::ASTNodeGUID()) << row.m_Name;
			EXPECT_EQ(static_cast<CCompilerASTNodeConstantBase*>(node)->ComponentCount(), c.m_Count) << row.m_Name;
			EXPECT_EQ(Words(node), std::vector<u32>(c.m_Words, c.m_Words + 4)) << row.m_Name;
		}
		// Bool vectors, and rows that have no constant at all.
		const u8	b3[4] = { 1, 0, 1, 1 }, zeros[4] = {};
		// The fourth byte of b3 is 1, but a Bool3 has three lanes, so the read back is 1, 0, 1, 0.
		CCompilerASTNode	*bools = Nodegraph::MakeBoolVectorConstant(&m_Ctx, SCompilerLocation(), Nodegraph::DataTypeInfo(Nodegraph::DataType_Bool3), b3);
		ASSERT_NE(bools, nullptr);
		EXPECT_EQ(bools->Type(), T(BaseType_Bool3));
		EXPECT_EQ(Words(bools), (std::vector<u32>{ 1, 0, 1, 0 }));
		EXPECT_EQ(Nodegraph::MakeBoolVectorConstant(&m_Ctx, SCompilerLocation(), Nodegraph::DataTypeInfo(Nodegraph::DataType_Bool2), zeros)->SubClass(),
				  CCompilerASTNodeConstantNone::ASTNodeGUID());
		// These values are nonzero, so a null result comes from the row having no constant type
		// and not from the all-zero rule.
		const float	f4[4] = { 1, 2, 3, 4 };
		for (Nodegraph::EDataType row : { Nodegraph::DataType_DataCurve, Nodegraph::DataType_SpatialLayer, Nodegraph::DataType_Event })
			EXPECT_EQ(Nodegraph::MakeFloatConstant(&m_Ctx, SCompilerLocation(), Nodegraph::DataTypeInfo(row), f4), nullptr) << int(row);
		CCompilerASTNode	*flag = Nodegraph::MakeBoolConstant(&m_Ctx, SCompilerLocation(), true);
		ASSERT_NE(flag, nullptr);
		EXPECT_EQ(flag->Type(), T(BaseType_Bool));
		EXPECT_EQ(Words(flag), (std::vector<u32>{ 1, 0, 0, 0 }));
	}

	TEST_F(FrontendConstants, OrientationFromEulerAngles)
	{
		// The builder takes radians here: the third angle is half of pi. The degrees of a stored
		// pin are converted before this point, as DegreesToRadians3 does.
		const float	angles[4] = { 0.0f, 0.0f, 1.5707964f, 0.0f };
		const Nodegraph::SDataTypeInfo	&row = Nodegraph::DataTypeInfo(Nodegraph::DataType_Orientation);
		for (bool asInt : { false, true })
		{
			// The integer builder gets the same memory, so for this row it has to take the words
			// as float bits. Converting them as integers would give a huge angle and a different
			// quaternion.
			CCompilerASTNode	*node = asInt ? Nodegraph::MakeIntConstant(&m_Ctx, SCompilerLocation(), row, reinterpret_cast<const s32*>(angles)) :
												Nodegraph::MakeFloatConstant(&m_Ctx, SCompilerLocation(), row, angles);
			ASSERT_NE(node, nullptr);
			ASSERT_EQ(node->SubClass(), CCompilerASTNodeConstantBase::ASTNodeGUID());
			EXPECT_EQ(node->Type(), T(BaseType_Quaternion));
			const auto	*q = static_cast<CCompilerASTNodeConstant<float>*>(node);
			EXPECT_EQ(q->ComponentCount(), 4u);
			// A quarter turn: two components near sqrt(1/2), two near zero.
			float	sq = 0.0f;
			for (u32 i = 0; i < 4; ++i)
				sq += q->Value(i) * q->Value(i);
			EXPECT_NEAR(sq, 1.0f, 1e-5f);
			// The scalar part is the last component. For a quarter turn it is the cosine of 45
			// degrees, about 0.7071.
			EXPECT_NEAR(q->Value(3), 0.70710677f, 1e-5f);
			// The quaternion type is not read back.
			EXPECT_EQ(Words(node), (std::vector<u32>{ 0, 0, 0, 0 }));
		}
	}

	TEST_F(FrontendConstants, ConstructorsWithAndWithoutContext)
	{
		// The squares of quat add up to 0.95, not 1, so the exact comparison further down also
		// shows that CreateQuaternion stores its input without normalising it.
		const float	zeros[4] = {}, quat[4] = { 0.1f, 0.2f, 0.3f, 0.9f };
		const s32	ints[2] = { -4, 6 };
		const u8	bytes[2] = { 1, 0 };
		const SCompilerLocation	at = SCompilerLocation();
		for (CCompilerASTContext *ctx : { &m_Ctx, static_cast<CCompilerASTContext*>(nullptr) })
		{
			// A node needs a type library to get its type id. It comes from the context if there
			// is one, and otherwise from the environment, so each round supplies only one of the
			// two.
			const SCompilerEnvironment	*env = ctx == nullptr ? &m_Env : nullptr;
			struct SMade { CCompilerASTNodeConstantBase *m_Node; s32 m_Type; u32 m_Count; std::vector<u32> m_Words; };
			const SMade	made[] =
			{
				{ CCompilerASTNodeConstant<float>::CreateSplat(ctx, at, 3, 1.0f, env), BaseType_Float3, 3, { 0x3F800000u, 0x3F800000u, 0x3F800000u, 0 } },
				// Zeros stay a constant: no none-constant here.
				{ CCompilerASTNodeConstant<s32>::CreateSplat(ctx, at, 1, 0, env), BaseType_Int, 1, { 0, 0, 0, 0 } },
				{ CCompilerASTNodeConstant<float>::CreateFromArray(ctx, at, zeros, 4, env), BaseType_Float4, 4, { 0, 0, 0, 0 } },
				{ CCompilerASTNodeConstant<s32>::CreateFromArray(ctx, at, ints, 2, env), BaseType_Int2, 2, { u32(-4), 6, 0, 0 } },
				{ CCompilerASTNodeConstant<bool>::CreateFromBytes(ctx, at, bytes, 2, env), BaseType_Bool2, 2, { 1, 0, 0, 0 } },
				{ CCompilerASTNodeConstant<s32>::CreateScalar(ctx, at, 42, env), BaseType_Int, 1, { 42, 0, 0, 0 } },
				{ CCompilerASTNodeConstant<float>::CreateScalar(ctx, at, -0.0f, env), BaseType_Float, 1, { 0x80000000u, 0, 0, 0 } },
				{ CCompilerASTNodeConstant<bool>::CreateScalar(ctx, at, true, env), BaseType_Bool, 1, { 1, 0, 0, 0 } },
				{ CCompilerASTNodeConstant<float>::CreateQuaternion(ctx, at, quat, env), BaseType_Quaternion, 4, { 0, 0, 0, 0 } },
				// Counts outside 1-4 store nothing.
				{ CCompilerASTNodeConstant<float>::CreateSplat(ctx, at, 5, 2.0f, env), BaseType_Float, 0, { 0, 0, 0, 0 } },
				{ CCompilerASTNodeConstant<s32>::CreateFromArray(ctx, at, ints, 0, env), BaseType_Int, 0, { 0, 0, 0, 0 } },
			};
			for (u32 i = 0; i < sizeof(made) / sizeof(made[0]); ++i)
			{
				const SMade	&m = made[i];
				ASSERT_NE(m.m_Node, nullptr) << i;
				EXPECT_EQ(m.m_Node->Context(), ctx) << i;
				EXPECT_EQ(m.m_Node->Type(), T(m.m_Type)) << i;
				EXPECT_EQ(m.m_Node->ComponentCount(), m.m_Count) << i;
				EXPECT_EQ(m.m_Node->SubClass(), CCompilerASTNodeConstantBase::ASTNodeGUID()) << i;
				EXPECT_TRUE(m.m_Node->IsConstant()) << i;
				// The environment is passed in both rounds, since nodes made with a null context
				// have no library of their own to read their type through.
				EXPECT_EQ(Words(m.m_Node, &m_Env), m.m_Words) << i;
			}
			// Index 8 is the CreateQuaternion row, so a row inserted above it has to move this
			// index too. The values are read lane by lane because the word read back gives zeros
			// for a quaternion.
			const auto	*q = static_cast<CCompilerASTNodeConstant<float>*>(made[8].m_Node);
			for (u32 c = 0; c < 4; ++c)
				EXPECT_EQ(q->Value(c), quat[c]);
			// Nodes made without a context belong to the caller and have to be destroyed by hand.
			// Those made in m_Ctx are not destroyed here.
			if (ctx == nullptr)
			{
				for (const SMade &m : made)
					CCompilerASTNode::Destroy(m.m_Node);
			}
		}
	}

	TEST_F(FrontendConstants, CloneKeepsBoolBytesAndType)
	{
		const u8	bytes[3] = { 1, 0, 1 };
		auto		*source = CCompilerASTNodeConstant<bool>::CreateFromBytes(&m_Ctx, SCompilerLocation(), bytes, 3);
		ASSERT_NE(source, nullptr);
		CCompilerASTNode	*clone = source->Clone(&m_Other);
		ASSERT_NE(clone, nullptr);
		EXPECT_EQ(clone->Context(), &m_Other);
		EXPECT_EQ(clone->Type(), T(BaseType_Bool3));
		EXPECT_EQ(static_cast<CCompilerASTNodeConstantBase*>(clone)->ComponentCount(), 3u);
		// Bool lanes are stored as one byte each, so three raw bytes cover the whole Bool3 value.
		EXPECT_EQ(memcmp(static_cast<CCompilerASTNodeConstantBase*>(clone)->RawLanes(), bytes, 3), 0);
	}

	TEST_F(FrontendConstants, Conversions)
	{
		// The expected values are each one float step above the floats nearest to pi and half pi.
		// The comparison by bits therefore fixes the exact result, and a more accurate conversion
		// factor would fail it.
		const CFloat3	r = Nodegraph::DegreesToRadians3(CFloat3(180.0f, 90.0f, 0.0f));
		EXPECT_EQ(Bits(r.x()), Bits(3.141593f));
		EXPECT_EQ(Bits(r.y()), Bits(1.5707965f));
		EXPECT_EQ(Bits(r.z()), Bits(0.0f));
		// The magnitude of INT_MIN is one more than INT_MAX and does not fit in 32 bits, so that
		// lane is expected back unchanged and still negative.
		const CInt3	a = Nodegraph::AbsInt3(CInt3(-3, 0, INT_MIN));
		EXPECT_EQ(a.x(), 3);
		EXPECT_EQ(a.y(), 0);
		EXPECT_EQ(a.z(), INT_MIN);
	}
}
