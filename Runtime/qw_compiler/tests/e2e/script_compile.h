// A small stand-in for the graph front end: compiles one effect script
// through every phase (parse, type, prune, lower, expand, optimise, encode) and keeps
// the module of each phase for inspection. Shared by the end-to-end tests and
// the compile benchmark; no test framework inside.
#pragma once

#include "cp_parser.h"
#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"
#include "cp_ir_builder.h"
#include "cp_ir_expansion.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include "kr_mem.h"

#include <chrono>
#include <vector>

namespace QwScriptCompile
{
	using namespace Flarewisp;

	struct SField
	{
		const char	*m_Name;
		s32			m_BaseType;
		u32			m_Frequency;
	};

	// Optimizer presets: none, the middle and the highest build level.
	constexpr u32	kPresets[3] = { 0x0u, 0x1F7u, 0x113FFu };

	struct SPhaseTimes
	{
		double	m_Parse = 0, m_Type = 0, m_Build = 0, m_Expand = 0, m_Optimize = 0, m_Encode = 0;
	};

	class CScriptCompiler
	{
	public:
		SCompilerEnvironment	m_Env;
		PCompilerSymbolRegistry	m_Script;
		CCompilerASTContext		*m_Ctx = nullptr;
		PCompilerIR				m_IR;			// lowered
		SPhaseTimes				m_Times;
		u32						m_Passes = 0;
		u32						m_InstructionsBefore = 0, m_InstructionsAfter = 0;
		u32						m_DiscretizationPoints = 0;	// passed through by Expand
		CCompilerMessageStream	m_Messages;
		std::vector<CString>	m_VersionTags;	// the tags of each compile's version blocks

		// The environment with the built-ins, and the script's externals.
		bool	Init(std::initializer_list<SField> fields)
		{
			m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
			if (m_Env.m_TypeLibrary == nullptr || !m_Env.RegisterBuiltins())
				return false;
			m_Script = CCompilerSymbolRegistry::Create();
			for (const SField &f : fields)
			{
				SCompilerSymbol	s;
				s.m_Name = CStringId(f.m_Name);
				s.m_Type = m_Env.m_TypeLibrary->TypeIdOfValueType(f.m_BaseType);
				s.m_Size = Compiler::BaseTypeDesc(f.m_BaseType).m_Size;
				s.m_Frequency = u8(f.m_Frequency);
				if (m_Script->AddSymbol(s) == kInvalidIndex)
					return false;
			}
			return true;
		}
		~CScriptCompiler() { Mem::Delete(m_Ctx); }

		// Parse, type, prune and lower the script as the body of "main".
		bool	Lower(const char *text)
		{
			using Clock = std::chrono::steady_clock;
			Mem::Delete(m_Ctx);
			m_Ctx = Mem::New<CCompilerASTContext>();
			if (m_Ctx == nullptr)
				return false;
			m_Ctx->SetTypeLibrary(m_Env.m_TypeLibrary);
			m_Ctx->SetVersionTags(m_VersionTags.data(), u32(m_VersionTags.size()));
			auto	t0 = Clock::now();
			CCompilerParser	parser;
			parser.Init(&m_Env, m_Ctx);
			CCompilerASTNode	*body = parser.Parse(text);
			auto	t1 = Clock::now();
			m_Times.m_Parse += std::chrono::duration<double>(t1 - t0).count();
			// Each phase stops the compile when it left errors in the stream.
			if (body == nullptr || m_Ctx->HasErrors())
				return _Fail();
			CCompilerASTNodeScope	*scope = body->SubClass() == CCompilerASTNodeScope::ASTNodeGUID() ? static_cast<CCompilerASTNodeScope*>(body) : nullptr;
			if (scope == nullptr)
			{
				CCompilerASTNode	*one[1] = { body };
				scope = CCompilerASTNodeScope::CreateFromList(m_Ctx, SCompilerLocation(), TMemoryView<CCompilerASTNode* const>(one, 1));
			}
			TArray<CCompilerASTNodeFunction::SParam>	params;
			CCompilerASTNode	*ret = CCompilerASTNodeTypename::CreateFromType(m_Ctx, SCompilerLocation(), Compiler::kVoidTypeId);
			CCompilerASTNode	*main = CCompilerASTNodeFunction::Declare(m_Ctx, SCompilerLocation(), SCompilerLocation(), CStringView("main"), CString(),
																		  Compiler::kVoidTypeId, PCompilerTypeClass(), CCompilerASTNodeFunction::kNoOperator,
																		  ret, params, scope, nullptr);
			m_Ctx->SetRoot(main);
			if (!m_Ctx->PropagateTypes(m_Env.m_RootRegistry, m_Script) || m_Ctx->HasErrors())
				return _Fail();
			m_Ctx->Prune();
			m_Ctx->SetGlobalRegistry(m_Env.m_RootRegistry);
			m_Ctx->SetScriptRegistry(m_Script);
			auto	t2 = Clock::now();
			m_Times.m_Type += std::chrono::duration<double>(t2 - t1).count();
			CCompilerASTContext	*ctx = m_Ctx;
			m_Ctx = nullptr;
			m_IR = CCompilerIR::CreateFromAST(ctx, false);
			auto	t3 = Clock::now();
			m_Times.m_Build += std::chrono::duration<double>(t3 - t2).count();
			if (m_IR == nullptr || m_IR->HasErrors() || m_IR->Function() == nullptr)
			{
				if (m_IR != nullptr)
					m_IR->CopyMessagesTo(m_Messages);
				return false;
			}
			return true;
		}

		// The front end's expansion step on the lowered module. Binds the time
		// externals (the script field "time" is read as "scene.time"), asks
		// for the time derivative and the integral of `count` float values
		// spread over the function, adds them into the value stored to the
		// field `sink`, and expands the intermediate operations (the numerical
		// forms' discretization points then pass their value on). False when
		// the sink is missing or the expansion fails.
		bool	Expand(u32 count, const char *sink)
		{
			using namespace Compiler::IR;
			using Clock = std::chrono::steady_clock;
			CCompilerIR				&ir = *m_IR;
			CCompilerIRExternalsDef	&externals = ir.Externals();
			const char	*const names[6] = { "ParticleContextI", "scene.time", "scene.dt", "effect.dt", "self.lifeRatio", "self.invLife" };
			const u32	metaTypes[6] = { MetaType_Instance, MetaType_Normal, MetaType_Normal, MetaType_Instance, MetaType_Stream, MetaType_Stream };
			for (u32 i = 0; i < externals.Count(); ++i)
				if (externals[i].m_Name == CStringId("time"))
					externals[i].m_Name = CStringId("scene.time");
			for (u32 n = 0; n < 6; ++n)
			{
				bool	found = false;
				for (u32 i = 0; i < externals.Count() && !found; ++i)
					found = externals[i].m_Name == CStringId(names[n]);
				const u32	e = found ? kInvalidIndex : externals.AddExternal();
				if (found)
					continue;
				if (e == kInvalidIndex)
					return false;
				externals[e].m_Name = CStringId(names[n]);
				externals[e].m_Type = n == 0 ? BaseType_Int : BaseType_Float;
				externals[e].m_Size = 4;
				externals[e].m_MetaType = metaTypes[n];
			}
			CFunction	&fn = *ir.Function();
			u32			store = kInvalidIndex;
			for (u32 p = 0; p < fn.Count(); ++p)
				if (fn.At(p).m_Opcode == Opcode_StoreToExternal && externals[fn.At(p).m_ExternalIndex].m_Name == CStringId(sink))
					store = p;
			if (store == kInvalidIndex)
				return false;
			TArray<CRegID>	values;
			for (u32 p = 0; p < store; ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				const bool	maths = op.m_Opcode == Opcode_MathOp || op.m_Opcode == Opcode_MathFunc1 ||
									op.m_Opcode == Opcode_MathFunc2 || op.m_Opcode == Opcode_MathFunc3;
				if (maths && op.m_Result.Valid() && op.m_Result.TypeID() == BaseType_Float && values.PushBack(op.m_Result) == kInvalidIndex)
					return false;
			}
			auto	t0 = Clock::now();
			CCompilerIRFunctionEditor	editor(&m_Messages);
			if (!editor.Begin(&ir, ir.Function()))
				return false;
			const SCompilerLocation	at = fn.At(store).m_Location;
			CRegID	sum = editor.ResolveRegister(fn.At(store).Operand(0));
			const u32	stride = count != 0 && values.Count() > count ? values.Count() / count : 1;
			for (u32 i = 0, n = 0; i < values.Count() && n < count; i += stride, ++n)
			{
				const CRegID	d = editor.InsertPartialDerivative(store++, at, 1, 1, values[i]);
				sum = editor.InsertMathOp(store++, at, SOp_MathOp::Add, sum, d);
				const CRegID	integral = editor.InsertIntegrate(store++, at, 0, values[i]);
				sum = editor.InsertMathOp(store++, at, SOp_MathOp::Add, sum, integral);
			}
			if (!sum.Valid())
				return false;
			fn.At(store).m_Operands[0] = sum;
			CCompilerIRExpander	expander(&m_Messages, editor);
			bool	expanded = expander.Expand();
			// Stand-in for the front end's later pass that keeps discretized
			// values in per-particle state: within one frame a discretization
			// point passes its value on.
			for (u32 p = 0; expanded && p < fn.Count(); ++p)
			{
				SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode != Opcode_DiscretizationPoint)
					continue;
				expanded = editor.AliasRegister(op.m_Result, editor.ResolveRegister(op.Operand(0)), true);
				op.m_Opcode = Opcode_NOP;
				++m_DiscretizationPoints;
			}
			editor.FlattenRegisters();
			editor.CommitRegisterCounts();
			m_Times.m_Expand += std::chrono::duration<double>(Clock::now() - t0).count();
			return expanded;
		}

		// A copy of the lowered module optimised with the preset's switches.
		PCompilerIR	Optimized(u32 switches)
		{
			using Clock = std::chrono::steady_clock;
			PCompilerIR	ir = CCompilerIR::Clone(*m_IR);
			if (ir == nullptr)
				return ir;
			SIROptimizerOptions	options;
			options.m_Switches = switches;
			SOptimizerStats	stats;
			stats.CollectFromFunction(*ir->Function());
			m_InstructionsBefore = stats[SOptimizerStats::Total];
			auto	t0 = Clock::now();
			ir->Optimize(options, false, &m_Passes);
			m_Times.m_Optimize += std::chrono::duration<double>(Clock::now() - t0).count();
			stats.CollectFromFunction(*ir->Function());
			m_InstructionsAfter = stats[SOptimizerStats::Total];
			return ir;
		}

		// Encodes a copy; the encoded module (no function left).
		PCompilerIR	Encoded(const CCompilerIR &ir)
		{
			using Clock = std::chrono::steady_clock;
			PCompilerIR	copy = CCompilerIR::Clone(ir);
			auto		t0 = Clock::now();
			if (copy != nullptr)
				copy->EncodeBytecode();
			m_Times.m_Encode += std::chrono::duration<double>(Clock::now() - t0).count();
			return copy;
		}

	private:
		bool	_Fail()
		{
			if (m_Ctx != nullptr)
				m_Messages.AppendStream(*m_Ctx);
			return false;
		}
	};
}
