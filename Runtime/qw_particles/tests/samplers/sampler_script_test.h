// Fixture of the sampler script tests: the compiler tables once, a compile
// environment with the usual fields, and helpers over the compiled calls.
#pragma once

#include "sampler_script.h"

#include "cp_ir_ops.h"
#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

namespace QwSamplersTest
{
	// A type library with the built-in types and the named context classes,
	// for declarations made outside the fixture's environment.
	inline bool	FreshEnvironment(SCompilerEnvironment &env, std::initializer_list<const char*> contexts)
	{
		env.m_TypeLibrary = CCompilerTypeLibrary::Create();
		if (env.m_TypeLibrary == nullptr || !env.RegisterBuiltins())
			return false;
		for (const char *context : contexts)
		{
			if (env.m_TypeLibrary->RegisterType(CStringView(context), CCompilerTypeClass::Create(BaseType_Class), nullptr) >= Compiler::kVoidTypeId)
				return false;
		}
		return true;
	}

	// Out of memory at each allocation of `declare` in turn, on a fresh
	// environment each time, until a run meets no failure: once for good
	// (every allocation from there on fails), then for one allocation only
	// (the later ones succeed). Every declaration that reports success leaves
	// the `signature` that one without failures leaves, and in each mode at
	// least one run fails.
	template<typename _Declare, typename _Signature>
	void	ExpectWholeDeclarationsUnderEveryBudget(std::initializer_list<const char*> contexts, _Declare declare, _Signature signature)
	{
		SCompilerEnvironment	reference;
		ASSERT_TRUE(FreshEnvironment(reference, contexts));
		ASSERT_TRUE(declare(reference));
		const auto	full = signature(reference);
		ASSERT_FALSE(full.empty());
		for (const bool once : { false, true })
		{
			SCOPED_TRACE(once ? "one failed allocation" : "out of memory for good");
			u32	failed = 0;
			for (u32 budget = 0; budget < 100000; ++budget)
			{
				SCompilerEnvironment	env;
				ASSERT_TRUE(FreshEnvironment(env, contexts));
				bool	ok;
				u32		failures;
				{
					const CScopedFailingAlloc	failing = once ? CScopedFailingAlloc::Once(budget) : CScopedFailingAlloc(budget);
					ok = declare(env);
					failures = CScopedFailingAlloc::Failures();
				}
				if (ok)
					EXPECT_EQ(signature(env), full) << "budget " << budget;
				else
					++failed;
				if (failures == 0)
				{
					EXPECT_TRUE(ok);
					break;
				}
			}
			EXPECT_GT(failed, 0u);
		}
	}

	class CSamplerScriptTest : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CSamplerScript::SetUpProcess()); }

		void	SetUp() override
		{
			const u32	P = Compiler::Frequency_PerParticle;
			ASSERT_TRUE(m_S.Init({
				{ "uv", BaseType_Float2, P }, { "c", BaseType_Int2, P }, { "inI", BaseType_Int, P }, { "inF", BaseType_Float, P },
				{ "inF2", BaseType_Float2, P }, { "inI2", BaseType_Int2, P }, { "inI3", BaseType_Int3, P }, { "inI4", BaseType_Int4, P },
				{ "outF", BaseType_Float, P }, { "outI", BaseType_Int, P }, { "outC", BaseType_Int2, P }, { "outUV", BaseType_Float2, P },
				{ "outF4", BaseType_Float4, P }, { "outF2", BaseType_Float2, P }, { "outI3", BaseType_Int3, P }, { "outI4", BaseType_Int4, P },
			}));
		}

		// The calls left after optimising `script` with the switches.
		std::vector<std::string>	NamesAfter(const char *script, u32 switches)
		{
			if (!m_S.Lower(script))
			{
				ADD_FAILURE() << script << "\n" << m_S.MessageText();
				return {};
			}
			m_Optimized = m_S.Optimized(switches);
			return CSamplerScript::CallNames(*m_Optimized);
		}

		// The first lane of a constant register as an int.
		static s32	ConstantInt(const CCompilerIR &ir, Compiler::IR::CRegID reg)
		{
			EXPECT_TRUE(reg.IsConstant());
			return reg.IsConstant() ? s32(ir.Constants()[reg.Index()].m_Lanes[0]) : -1;
		}

		CSamplerScript	m_S;
		PCompilerIR		m_Optimized;
	};
}
