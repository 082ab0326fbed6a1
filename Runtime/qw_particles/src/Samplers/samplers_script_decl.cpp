/*
 * Declares script classes with their members, parameters and defaults, and gives optimiser hooks
 * the means to inspect and retarget calls. Declaration code fills the overload returned by the
 * latest AddMember or AddOverload, and default-value nodes pass into the parameters that hold
 * them. Hooks go from an instruction to its function and sampler through bounds-checked table
 * indices, then complete a new signature before looking it up or adding it. Failures come back as
 * null, false or an invalid index.
 */
#include "samplers_script_decl.h"

#include "ps_samplers.h"
#include "ps_samplers_cpu.h"

#include "cp_ast_node.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_symbols.h"

#include <cstring>

namespace Flarewisp
{
	namespace SamplerScript
	{
		using namespace Compiler::IR;

		u32		STypes::OfBaseType(s32 baseType) const
		{
			switch (baseType)
			{
			case BaseType_Bool: return m_Bool;
			case BaseType_Int: return m_Int;
			case BaseType_Int2: return m_Int2;
			case BaseType_Int3: return m_Int3;
			case BaseType_Int4: return m_Int4;
			case BaseType_Float: return m_Float;
			case BaseType_Float2: return m_Float2;
			case BaseType_Float3: return m_Float3;
			case BaseType_Float4: return m_Float4;
			// Types without a case above, quaternions among them, have no id here even if the
			// library knows them.
			default: return Compiler::kInvalidTypeId;
			}
		}

		PCompilerTypeClass	RegisterClass(CCompilerTypeLibrary &library, CStringView name)
		{
			PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
			// Creation and registration fail alike for the caller: an id of 0x40000000 or more
			// also gives null.
			if (cls == nullptr || !IsValidType(library.RegisterType(name, cls, nullptr)))
				return nullptr;
			return cls;
		}

		bool	AddParam(SCompilerFunctionDecl &decl, u32 type, u32 flags, CCompilerASTNode *defaultValue)
		{
			SCompilerParamDecl	*p = decl.AddParam(s32(type), flags);
			if (p == nullptr)
			{
				// Ownership passed to this function with the call, so the caller must not destroy
				// the node again after a false result.
				CCompilerASTNode::Destroy(defaultValue);
				return false;
			}
			p->m_DefaultValue = defaultValue;
			// Kept equal to the number of parameters that carry a default node; ClearParams resets
			// it along with them.
			if (defaultValue != nullptr)
				++decl.m_DefaultCount;
			return true;
		}

		bool	AddDefaultedParam(SCompilerFunctionDecl &decl, u32 type, u32 flags, CCompilerASTNode *defaultValue)
		{
			// The null test comes first, so a default that could not be made leaves the
			// declaration unchanged.
			return defaultValue != nullptr && AddParam(decl, type, flags, defaultValue);
		}

		void	ClearParams(SCompilerFunctionDecl &decl)
		{
			for (SCompilerParamDecl &p : decl.m_Params)
			{
				// The nodes are destroyed here, before Clear drops the records that point to them;
				// the pointer is nulled so that no record names a destroyed node.
				CCompilerASTNode::Destroy(p.m_DefaultValue);
				p.m_DefaultValue = nullptr;
			}
			decl.m_Params.Clear();
			decl.m_DefaultCount = 0;
		}

		bool	AddContextParam(SCompilerFunctionDecl &decl, u32 type, u32 flags, const char *defaultSymbol)
		{
			// A symbol node that could not be made arrives as null and is refused, whereas
			// SamplerMembers::AddContextArg would add the parameter without a default.
			return AddDefaultedParam(decl, type, flags, SymbolNode(defaultSymbol));
		}

		bool	AddContextParam(SCompilerFunctionDecl &decl, const STypes &types)
		{
			return AddContextParam(decl, types.m_CtxI, kArgStream, "ParticleContextI");
		}

		CCompilerASTNode	*IntConstant(const STypes &types, s32 value)
		{
			return CCompilerASTNodeConstant<s32>::Create(nullptr, SCompilerLocation(), types.m_Int, 1, &value);
		}

		CCompilerASTNode	*BoolConstant(const STypes &types, bool value)
		{
			// The constant is stored as a single byte lane holding 0 or 1, not as an int.
			const u8	lane = value ? 1 : 0;
			return CCompilerASTNodeConstant<u8>::Create(nullptr, SCompilerLocation(), types.m_Bool, 1, &lane);
		}

		CCompilerASTNode	*SymbolNode(const char *name)
		{
			return CCompilerASTNodeSymbolName::Create(nullptr, SCompilerLocation(), CStringView(name), false, nullptr);
		}

		SCompilerFunctionDecl	*AddMember(CCompilerTypeClass &cls, const char *name, const char *doc, bool internal)
		{
			const u64	length = doc != nullptr ? strlen(doc) : 0;
			SCompilerFunctionDecl	*decl = cls.AddMethod(CStringView(name), u64(ureg(doc)), length);
			if (decl == nullptr)
				return nullptr;
			// AddMethod has just appended the member, so the last record is the one to mark.
			cls.MemberFunctions().Last().m_Flag = internal ? 1 : 0;
			return decl;
		}

		SCompilerFunctionDecl	*AddOverload(CCompilerTypeClass &cls)
		{
			if (cls.MemberFunctions().Empty())
				return nullptr;
			return cls.MemberFunctions().Last().m_Overloads.Append();
		}

		bool	AddConstant(CCompilerTypeClass &cls, const char *name, u32 intType, s32 value, const char *help)
		{
			CCompilerTypeClass::SMember	*m = cls.AddMember(CStringView(name), intType);
			if (m == nullptr)
				return false;
			// An int scalar uses the first value word alone; a negative value keeps its bits, so
			// -1 is stored as 0xFFFFFFFF.
			m->m_Value[0] = u32(value);
			if (help != nullptr)
				m->m_Help = CString(help);
			return true;
		}

		const SCompilerIRExternalFunction	*CalledFunction(const CCompilerIR &ir, const SOp_Generic &op)
		{
			// The sub-operation is read as a function index for call instructions only, so the
			// opcode is tested before the bound.
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				return nullptr;
			return &ir.ExternalFunctions()[op.m_SubOp];
		}

		const CCompilerIRExternalsDef::SExternal	*CallSampler(const CCompilerIR &ir, const SOp_Generic &op)
		{
			if (op.m_Opcode != Opcode_FunctionCall || op.m_ExternalIndex >= ir.Externals().Count())
				return nullptr;
			return &ir.Externals()[op.m_ExternalIndex];
		}

		const void	*BoundObject(const CCompilerIR &ir, const SOp_Generic &op)
		{
			// Unlike CallSampler, this does not test the opcode: the caller must pass an
			// instruction whose external index really names a sampler.
			if (op.m_ExternalIndex >= ir.Externals().Count())
				return nullptr;
			return reinterpret_cast<const void*>(ureg(ir.Externals()[op.m_ExternalIndex].m_Value));
		}

		bool	FoldNothing(CCompilerIR &ir, const SIROptimizerOptions &, const SOp_Generic &op, const CRegID *, const SCompilerIRConstant *const *, u32,
							u32 *, u32 &)
		{
			// The external holds a bare address, so the cast relies on it being a
			// CParticleSamplerCPU. The output arguments stay untouched, in keeping with the false
			// result.
			if (const CParticleSamplerCPU *sampler = static_cast<const CParticleSamplerCPU*>(BoundObject(ir, op)))
				(void)sampler->SamplerDescriptor();
			return false;
		}

		const void	*BoundSamplerObject(const CCompilerIR &ir, u32 switches, const SOp_Generic &op)
		{
			// With the switch off, a bound sampler is reported as null, so hooks that ask here
			// treat it like an unbound one.
			if ((switches & SIROptimizerOptions::Switch_SamplerCFL) == 0)
				return nullptr;
			const CCompilerIRExternalsDef::SExternal	*ext = CallSampler(ir, op);
			return ext != nullptr ? reinterpret_cast<const void*>(ureg(ext->m_Value)) : nullptr;
		}

		u32		FindOrAddFunction(CCompilerIR &ir, const SCompilerIRExternalFunction &function)
		{
			// Reusing an equal entry lets retargeted calls share one index. The arguments take
			// part in the comparison, so they must all be added before this call.
			const u32	found = ir.FindExternalFunction(function);
			return found != kInvalidIndex ? found : ir.AddExternalFunction(function);
		}

		bool	MakeSignature(SCompilerIRExternalFunction &out, const char *name, u32 external, s32 returnType, u32 flags,
							  void *fold, void *expand, void *range, const void *fixedRange)
		{
			out.m_Name = CStringId(name);
			out.m_External = external;
			out.m_ReturnType = returnType;
			// Each field is overwritten and old arguments are dropped, so one record can serve for
			// several signatures. Arguments have to be added after this call.
			out.m_Arguments.Clear();
			out.m_Flags = flags;
			out.m_Words[0] = 0;
			out.m_Words[1] = 0;
			out.m_Callbacks[0] = fold;
			out.m_Callbacks[1] = expand;
			out.m_Callbacks[2] = range;
			out.m_Callbacks[3] = const_cast<void*>(fixedRange);
			// A name id of 0 counts as failure; the other fields are filled in even then.
			return out.m_Name.Id() != 0;
		}

		bool	AddArgument(SCompilerIRExternalFunction &function, s32 baseType, CStringId typeName, u32 flags)
		{
			SCompilerIRExternalArg	arg;
			arg.m_Type = baseType;
			arg.m_TypeName = typeName;
			arg.m_Flags = flags;
			return AddArgument(function, arg);
		}

		bool	AddArgument(SCompilerIRExternalFunction &function, const SCompilerIRExternalArg &arg)
		{
			return function.m_Arguments.PushBack(arg) != kInvalidIndex;
		}

		bool	StripContext(CCompilerIRFunctionEditor &editor, u32 position, u32 arity)
		{
			return CParticleNodeSamplerData::_StripContextArgument(editor, position, arity);
		}

		const SCompilerIRConstant	*ConstantOf(const CCompilerIRFunctionEditor &editor, CRegID reg)
		{
			// A register can stand for another one, so it is resolved before the constant test;
			// testing it unresolved could miss a constant. The index is then checked against the
			// pool, and a missing IR gives null.
			const CRegID	r = editor.ResolveRegister(reg);
			if (!r.IsConstant() || editor.IR() == nullptr || r.Index() >= editor.IR()->ConstantCount())
				return nullptr;
			return &editor.IR()->Constants()[r.Index()];
		}
	}
}
