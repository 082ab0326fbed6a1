/*
 * Checks the shared table of intrinsic signatures and the driver that fills it from group
 * callbacks. Signatures built by Make go in through FindOrAddIntrinsicSignature, and Find looks
 * them up again by owner, name, return type and argument types. The table, the group slots and the
 * call counter live outside the fixture, so TearDown empties the first two, and a test that uses
 * the counter must reset it first.
 */
#include "cp_intrinsic_signatures.h"
#include "cp_value_types.h"

#include "kr_string_id.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace Flarewisp::Compiler;

namespace
{
	class IntrinsicSignatures : public ::testing::Test
	{
	protected:
		// Without the second step a callback installed by one test would still run in the next
		// test that calls the driver.
		void	TearDown() override
		{
			ClearIntrinsicSignatures();
			for (u32 g = 0; g < IntrinsicGroup_Count; ++g)
				SetIntrinsicSignatureGroup(g, nullptr);
		}

		// An empty owner list makes a free function; names and owners are stored as string ids.
		static SIntrinsicSignature	Make(const char *name, s32 ret, std::initializer_list<s32> args, std::initializer_list<const char *> owners)
		{
			SIntrinsicSignature	s;
			s.m_Name = CStringId(name).Id();
			s.m_ReturnType = ret;
			for (s32 t : args)
			{
				SIntrinsicArgument	a;
				a.m_Type = t;
				s.m_Arguments.PushBack(a);
			}
			for (const char *o : owners)
				s.m_Owners.PushBack(CStringId(o).Id());
			return s;
		}
		// A null owner becomes id 0, which looks among free functions.
		static const SIntrinsicSignature	*Find(const char *owner, const char *name, s32 ret, std::initializer_list<s32> args)
		{
			// The view points straight into the caller's argument list, which lives until the
			// calling expression ends, long enough for this lookup.
			const s32	*data = args.begin();
			return FindIntrinsicSignature(owner != nullptr ? CStringId(owner).Id() : 0, CStringId(name).Id(), ret,
										  TStridedMemoryView<const s32>(data, u32(args.size())));
		}
	};

	// Adds four overloads that differ in argument type. Each carries one derivative template
	// returning that same type, so noise(float3) pairs with a dnoise giving float3.
	bool	RegisterNoise()
	{
		for (s32 t : { s32(BaseType_Float), s32(BaseType_Float2), s32(BaseType_Float3), s32(BaseType_Float4) })
		{
			SIntrinsicSignature		s;
			s.m_Name = CStringId("noise").Id();
			s.m_ReturnType = BaseType_Float;
			SIntrinsicArgument		a;
			a.m_Type = t;
			s.m_Arguments.PushBack(a);
			s.m_GradientForm = 1;
			SIntrinsicCallTemplate	d;
			d.m_Name = CStringId("dnoise").Id();
			d.m_ResultType = t;
			d.m_Arguments.PushBack(a);
			s.m_Derivatives.PushBack(std::move(d));
			if (!FindOrAddIntrinsicSignature(s))
				return false;
		}
		return true;
	}
	u32		g_Calls = 0;
	bool	Failing() { ++g_Calls; return false; }
	bool	Counting() { ++g_Calls; return true; }
}

TEST_F(IntrinsicSignatures, OwnersMergeAndFreeFunctionsStayApart)
{
	ASSERT_TRUE(FindOrAddIntrinsicSignature(Make("age", BaseType_Float, { BaseType_Float }, { "pCtxN" })));
	ASSERT_TRUE(FindOrAddIntrinsicSignature(Make("age", BaseType_Float, { BaseType_Float }, { "pCtxI", "pCtxN" })));
	ASSERT_TRUE(FindOrAddIntrinsicSignature(Make("age", BaseType_Float, { BaseType_Float }, {})));
	ASSERT_TRUE(FindOrAddIntrinsicSignature(Make("age", BaseType_Float, { BaseType_Float2 }, { "pCtxN" })));
	// The first two calls share name, types and ownership kind and merge; the ownerless one and
	// the float2 one stay separate, giving three.
	EXPECT_EQ(IntrinsicSignatureCount(), 3u);

	const SIntrinsicSignature	*owned = Find("pCtxI", "age", BaseType_Float, { BaseType_Float });
	ASSERT_NE(owned, nullptr);
	// pCtxN was given twice but is listed once, next to pCtxI.
	EXPECT_EQ(owned->m_Owners.Count(), 2u);
	EXPECT_EQ(Find("pCtxN", "age", BaseType_Float, { BaseType_Float }), owned);
	const SIntrinsicSignature	*free = Find(nullptr, "age", BaseType_Float, { BaseType_Float });
	ASSERT_NE(free, nullptr);
	EXPECT_NE(free, owned);
	EXPECT_TRUE(free->m_Owners.Empty());
	// Owner 0 never finds an owned entry, and a wrong return type finds nothing.
	EXPECT_EQ(Find(nullptr, "age", BaseType_Float, { BaseType_Float2 }), nullptr);
	EXPECT_EQ(Find("pCtxN", "age", BaseType_Int, { BaseType_Float }), nullptr);
	EXPECT_EQ(Find("RandCtx", "age", BaseType_Float, { BaseType_Float }), nullptr);
}

TEST_F(IntrinsicSignatures, DriverRunsGroupsInOrderAndStopsAtTheFirstFailure)
{
	SetIntrinsicSignatureGroup(IntrinsicGroup_Noise, RegisterNoise);
	EXPECT_TRUE(RegisterIntrinsicSignatures());
	// One entry per overload; groups left null are passed over without failing the run.
	EXPECT_EQ(IntrinsicSignatureCount(), 4u);
	const SIntrinsicSignature	*n = Find(nullptr, "noise", BaseType_Float, { BaseType_Float3 });
	ASSERT_NE(n, nullptr);
	ASSERT_EQ(n->m_Derivatives.Count(), 1u);
	EXPECT_EQ(n->m_Derivatives[0].m_Name, CStringId("dnoise").Id());
	EXPECT_EQ(n->m_Derivatives[0].m_ResultType, s32(BaseType_Float3));
	EXPECT_EQ(n->DerivativeArgument(), 0u);

	g_Calls = 0;
	SetIntrinsicSignatureGroup(IntrinsicGroup_Effect, Failing);
	SetIntrinsicSignatureGroup(IntrinsicGroup_View, Counting);
	EXPECT_FALSE(RegisterIntrinsicSignatures());
	// Only Failing ran. Had View come before Effect, or had the run gone on after the failure,
	// Counting would have made this 2.
	EXPECT_EQ(g_Calls, 1u);
	// A second noise registration merges into the existing entries.
	EXPECT_EQ(IntrinsicSignatureCount(), 4u);
}
