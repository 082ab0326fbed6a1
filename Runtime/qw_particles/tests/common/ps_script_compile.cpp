/*
 * Turns script text into a typed "main" and answers questions about the IR function made from such
 * a script. AddFields comes first, because ParseAndTypeAsMain resolves the body against the
 * registry it fills. That step ends at the typed tree, and the caller produces the CCompilerIR
 * that the queries read. The queries keep no state and walk the instructions in order; a module
 * without a function gives an empty, zero or null result.
 */
#include "ps_script_compile.h"

#include "cp_parser.h"
#include "cp_ast_node.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"
#include "cp_cpu_bindings.h"

namespace QwScriptCompile
{
	using namespace Compiler::IR;

	// Stops at the first field the registry refuses; the fields added before it stay there.
	bool	AddFields(CCompilerSymbolRegistry &script, const CCompilerTypeLibrary &library, std::initializer_list<SField> fields)
	{
		for (const SField &f : fields)
		{
			SCompilerSymbol	s;
			s.m_Name = CStringId(f.m_Name);
			s.m_Type = library.TypeIdOfValueType(f.m_BaseType);
			s.m_Size = Compiler::BaseTypeDesc(f.m_BaseType).m_Size;
			s.m_Frequency = u8(f.m_Frequency);
			if (script.AddSymbol(s) == kInvalidIndex)
				return false;
		}
		return true;
	}

	bool	ParseAndTypeAsMain(SCompilerEnvironment &env, CCompilerASTContext &ctx, const char *text, const PCompilerSymbolRegistry &script)
	{
		CCompilerParser	parser;
		parser.Init(&env, &ctx);
		CCompilerASTNode	*body = parser.Parse(text);
		// The parser can return a tree and still have reported errors, so both are tested.
		if (body == nullptr || ctx.HasErrors())
			return false;
		// The class id is compared before the cast. Any other node is a lone statement, which is
		// put into a new scope below because the function needs a scope as its body.
		CCompilerASTNodeScope	*scope = body->SubClass() == CCompilerASTNodeScope::ASTNodeGUID() ? static_cast<CCompilerASTNodeScope*>(body) : nullptr;
		if (scope == nullptr)
		{
			CCompilerASTNode	*one[1] = { body };
			scope = CCompilerASTNodeScope::CreateFromList(&ctx, SCompilerLocation(), TMemoryView<CCompilerASTNode* const>(one, 1));
		}
		if (scope == nullptr)
			return false;
		TArray<CCompilerASTNodeFunction::SParam>	params;
		CCompilerASTNode	*ret = CCompilerASTNodeTypename::CreateFromType(&ctx, SCompilerLocation(), Compiler::kVoidTypeId);
		CCompilerASTNode	*main = CCompilerASTNodeFunction::Declare(&ctx, SCompilerLocation(), SCompilerLocation(), CStringView("main"), CString(),
																	  Compiler::kVoidTypeId, PCompilerTypeClass(), CCompilerASTNodeFunction::kNoOperator,
																	  ret, params, scope, nullptr);
		if (main == nullptr)
			return false;
		// The root is set first, since typing works on the tree the context holds.
		ctx.SetRoot(main);
		return ctx.PropagateTypes(env.m_RootRegistry, script) && !ctx.HasErrors();
	}

	std::string	MessageText(const CCompilerMessageStream &messages)
	{
		std::string	text;
		for (u32 i = 0; i < messages.Count(); ++i)
			text += std::string(CCompilerMessageStream::FormatMessage(messages[i], false).Str()) + "\n";
		return text;
	}

	std::vector<SCall>	Calls(const CCompilerIR &ir)
	{
		std::vector<SCall>	calls;
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			// For a call, m_SubOp is the index into the external functions. An index outside that
			// table is skipped, so the result can be shorter than the number of call instructions.
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				continue;
			const SCompilerIRExternalFunction	&f = ir.ExternalFunctions()[op.m_SubOp];
			SCall	call;
			const CStringView	name = f.m_Name.ToStringView();
			call.m_Name.assign(name.Data(), name.Length());
			// The key the back end links the call with.
			Compiler::SExternalCallKey	key;
			// The prefix is the type name of the external the function belongs to, or an empty id
			// when it has none. In "samplerAudio:sample_float_int_SceneCtx" the prefix is
			// "samplerAudio" and the name is "sample".
			key.m_Prefix = f.m_External < ir.Externals().Count() ? ir.Externals()[f.m_External].m_TypeName : CStringId();
			key.m_Name = f.m_Name;
			key.m_Arguments = f.m_Arguments.View();
			Compiler::SCPUBindingKey	text;
			Compiler::MangleExternalFunctionName(text, key);
			call.m_Key.assign(text.View().Data(), text.View().Length());
			// This is the instruction's index in the function, not the call's rank: calls at
			// instructions 3 and 7 are recorded as 3 and 7.
			call.m_Position = p;
			for (u32 i = 0; i < op.OperandCount(); ++i)
				call.m_Operands.push_back(op.Operand(i));
			call.m_Result = op.m_Result;
			calls.push_back(call);
		}
		return calls;
	}

	std::vector<std::string>	CallNames(const CCompilerIR &ir)
	{
		std::vector<std::string>	names;
		for (const SCall &c : Calls(ir))
			names.push_back(c.m_Name);
		return names;
	}

	std::vector<std::string>	CallKeys(const CCompilerIR &ir)
	{
		std::vector<std::string>	keys;
		for (const SCall &c : Calls(ir))
			keys.push_back(c.m_Key);
		return keys;
	}

	// Walks the whole function without stopping, so a later store replaces an earlier one. With no
	// store, the default-constructed register is returned.
	CRegID	StoredValue(const CCompilerIR &ir, const char *name)
	{
		const CFunction	*fn = ir.Function().Get();
		CRegID			value;
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (op.m_Opcode == Opcode_StoreToExternal && op.m_ExternalIndex < ir.Externals().Count() &&
				ir.Externals()[op.m_ExternalIndex].m_Name == CStringId(name))
				value = op.Operand(0);
		}
		return value;
	}

	bool	ConstantLanes(const CCompilerIR &ir, CRegID reg, std::array<u32, 4> &out)
	{
		// On failure `out` is left as it was, so the caller must test the result first.
		if (!reg.IsConstant() || reg.Index() >= ir.ConstantCount())
			return false;
		for (u32 i = 0; i < 4; ++i)
			out[i] = ir.Constants()[reg.Index()].m_Lanes[i];
		return true;
	}

	// Returns the first match. The pointer refers to the function's own instruction and is good
	// only while that function is unchanged.
	const SOp_Generic	*Definition(const CCompilerIR &ir, CRegID reg)
	{
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			// A NOP may still carry the result register of the instruction it replaced, so it
			// doesn't count as a definition.
			if (fn->At(p).m_Opcode != Opcode_NOP && fn->At(p).m_Result == reg)
				return &fn->At(p);
		}
		return nullptr;
	}

	u32		CountOps(const CCompilerIR &ir, u32 opcode, u32 subOp)
	{
		u32	n = 0;
		const CFunction	*fn = ir.Function().Get();
		for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			// kInvalidIndex as the sub-operation matches each instruction of the opcode.
			if (op.m_Opcode == opcode && (subOp == kInvalidIndex || op.m_SubOp == subOp))
				++n;
		}
		return n;
	}
}
