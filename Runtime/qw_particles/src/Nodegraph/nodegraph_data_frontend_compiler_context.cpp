#include "ps_particle_compiler_context.h"
#include "ps_scripts_samplers.h"

#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "kr_string_id.h"

#include <atomic>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Slots are read by set-ups on any thread while tests or start-up
			// code replace them: each slot is one atomic word.
			std::atomic<FDeclarationGroup>	g_Groups[DeclarationGroup__Count] =
			{
				{}, {}, {}, {}, {}, {}, {}, {}, {}, { &DeclareSamplers }, {}, {}, {}, {},
			};
		}

		FDeclarationGroup	SetDeclarationGroup(u32 group, FDeclarationGroup declare)
		{
			return group < DeclarationGroup__Count ? g_Groups[group].exchange(declare) : nullptr;
		}

		FDeclarationGroup	DeclarationGroup(u32 group)
		{
			return group < DeclarationGroup__Count ? g_Groups[group].load() : nullptr;
		}
	}

	namespace Nodegraph
	{
		const SContextSymbolDesc	kContextSymbols[kContextSymbolCount] =
		{
			{ "SceneContext", "SceneCtx", 2 },
			{ "ParticleContextN", "pCtxN", 2 },
			{ "ParticleContextI", "pCtxI", 3 },
			{ "ParticleContextS", "pCtxS", 4 },
			{ "RandContext", "RandCtx", 4 },
		};

		namespace
		{
			// The symbols are opaque objects of 8 bytes that scripts only pass
			// on to built-ins: read-only (restriction bit 1, "no write").
			constexpr u32	kContextSymbolSize = 8;
			constexpr u32	kContextSymbolClass = 2;

			bool	DeclareContextSymbol(SCompilerEnvironment &environment, const SContextSymbolDesc &desc)
			{
				// Without a class (out of memory) the name is still resolved.
				PCompilerTypeClass	typeClass = CCompilerTypeClass::Create(BaseType_Class);
				u32					type = environment.m_TypeLibrary->RegisterType(CStringView(desc.m_TypeName), typeClass, nullptr);
				if (type == Compiler::kInvalidTypeId)
					type = environment.m_TypeLibrary->FindTypeId(CStringView(desc.m_TypeName));
				SCompilerSymbol	symbol;
				symbol.m_Name = CStringId(desc.m_Name);
				symbol.m_Type = type;
				symbol.m_Size = kContextSymbolSize;
				symbol.m_Kind = desc.m_Kind;
				// Reads of the context take its rate (a per-particle context makes
				// the calls that follow their arguments per-particle).
				symbol.m_Frequency = u8(desc.m_Kind);
				symbol.m_Restrictions = kContextSymbolClass;
				return type != Compiler::kInvalidTypeId && environment.m_RootRegistry != nullptr &&
					   environment.m_RootRegistry->AddSymbol(symbol) != kInvalidIndex;
			}
		}

		bool	SetupParticleCompilerContext(SCompilerEnvironment &environment)
		{
			PCompilerTypeLibrary	library = CCompilerTypeLibrary::Create();
			if (library == nullptr)
				return false;
			environment.m_TypeLibrary = library;
			if (!environment.RegisterBuiltins())
				return false;
			bool	ok = true;
			for (const SContextSymbolDesc &desc : kContextSymbols)
				ok &= DeclareContextSymbol(environment, desc);
			for (u32 g = 0; g < ParticleScript::DeclarationGroup__Count; ++g)
			{
				const ParticleScript::FDeclarationGroup	declare = ParticleScript::DeclarationGroup(g);
				if (declare != nullptr)
					ok &= declare(environment);
			}
			// An interface that cannot be declared fails the set-up as any group
			// does: the context would lack a function that graphs call.
			if (CSimulationInterfaceMapper *mapper = CSimulationInterfaceMapper::Instance())
				ok &= mapper->DeclareFunctions(environment);
			return ok;
		}
	}
}
