// What the graph-to-IR tests' fixtures share: a compiler environment with the
// built-in types, the particle's lifespan and time symbols, and the value a
// local of a generated scope is initialised with.
#pragma once

#include "cp_ast_context.h"
#include "cp_ast_node.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_scope.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <gtest/gtest.h>

#include <string>

namespace QwFrontendTest
{
	using namespace Flarewisp;

	// The syntax-tree classes, a type library and the built-in types.
	inline void	InitBuiltinTypes(SCompilerEnvironment &env)
	{
		ASSERT_TRUE(Compiler::RegisterASTNodeClasses());
		env.m_TypeLibrary = CCompilerTypeLibrary::Create();
		ASSERT_NE(env.m_TypeLibrary, nullptr);
		ASSERT_TRUE(env.RegisterBuiltins());
	}

	// The particle's lifespan "self.invLife", as the self built-ins declare it
	// (kept when already there).
	inline void	DeclareLifespan(SCompilerEnvironment &env)
	{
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
	}

	// The time symbols that the particle context declares and every layer IR
	// therefore carries, which the spawn/evolve split's expansion looks up:
	// the context object "ParticleContextI", "scene.time", "scene.dt",
	// "effect.dt", "self.lifeRatio" and the lifespan.
	inline void	DeclareTimeSymbols(SCompilerEnvironment &env)
	{
		ASSERT_NO_FATAL_FAILURE(DeclareLifespan(env));
		const struct { const char *m_Namespace; const char *m_Name; } floats[] =
		{
			{ "scene", "time" }, { "scene", "dt" }, { "effect", "dt" }, { "self", "lifeRatio" },
		};
		for (const auto &f : floats)
		{
			PCompilerSymbolRegistry	ns = env.m_RootRegistry->FindOrCreateNamespace(CStringId(f.m_Namespace), CStringId(f.m_Namespace), nullptr);
			ASSERT_NE(ns, nullptr);
			SCompilerSymbol	symbol;
			symbol.m_Name = CStringId(f.m_Name);
			symbol.m_Type = env.m_TypeLibrary->TypeIdOfValueType(BaseType_Float);
			symbol.m_Size = 4;
			symbol.m_Frequency = u8(Compiler::Frequency_PerParticle);
			if (ns->FindSymbol(symbol.m_Name) == kInvalidIndex)
			{
				ASSERT_NE(ns->AddSymbol(symbol), kInvalidIndex);
			}
		}
		SCompilerSymbol	context;
		context.m_Name = CStringId("ParticleContextI");
		if (env.m_RootRegistry->FindSymbol(context.m_Name) != kInvalidIndex)
			return;
		context.m_Type = env.m_TypeLibrary->RegisterType(CStringView("pCtxI"), CCompilerTypeClass::Create(BaseType_Class), nullptr);
		ASSERT_NE(context.m_Type, Compiler::kInvalidTypeId);
		context.m_Size = 8;
		context.m_Kind = 3;
		context.m_Frequency = 3;
		ASSERT_NE(env.m_RootRegistry->AddSymbol(context), kInvalidIndex);
	}

	// The value the local named `name` is initialised with among the scope's
	// statements; null when there is no such local or it has no value.
	inline const CCompilerASTNode	*InitialValue(const CCompilerASTNodeScope &scope, const std::string &name)
	{
		for (u32 i = 0; i < scope.StatementCount(); ++i)
		{
			const CCompilerASTNode	*s = scope.Statement(i);
			if (s == nullptr || s->SubClass() != CCompilerASTNodeLocalConstruction::ASTNodeGUID())
				continue;
			const CCompilerASTNodeLocalConstruction	*c = static_cast<const CCompilerASTNodeLocalConstruction*>(s);
			const CCompilerASTNodeDataView	*view = static_cast<const CCompilerASTNodeDataView*>(c->Target());
			if (std::string(view->Name().Data(), view->Name().Length()) == name)
				return c->ArgumentCount() != 0 ? c->Argument(0) : nullptr;
		}
		return nullptr;
	}
}
