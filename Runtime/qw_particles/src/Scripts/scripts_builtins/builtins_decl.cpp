#include "builtins_decl.h"

#include "cp_ast_node.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_symbols.h"

namespace Flarewisp
{
	namespace BuiltinDecl
	{
		using namespace Compiler::IR;

		STypes::STypes(const CCompilerTypeLibrary &library)
		:	m_Library(library)
		,	m_Void(Compiler::kVoidTypeId)
		,	m_Auto(Compiler::kAutoTypeId)
		,	m_Bool(library.TypeIdOfValueType(BaseType_Bool))
		,	m_Int(library.TypeIdOfValueType(BaseType_Int))
		,	m_Int2(library.TypeIdOfValueType(BaseType_Int2))
		,	m_Int3(library.TypeIdOfValueType(BaseType_Int3))
		,	m_Int4(library.TypeIdOfValueType(BaseType_Int4))
		,	m_Float(library.TypeIdOfValueType(BaseType_Float))
		,	m_Float2(library.TypeIdOfValueType(BaseType_Float2))
		,	m_Float3(library.TypeIdOfValueType(BaseType_Float3))
		,	m_Float4(library.TypeIdOfValueType(BaseType_Float4))
		,	m_Orientation(library.TypeIdOfValueType(BaseType_Quaternion))
		,	m_SceneCtx(library.FindTypeId(CStringView("SceneCtx")))
		,	m_CtxN(library.FindTypeId(CStringView("pCtxN")))
		,	m_CtxI(library.FindTypeId(CStringView("pCtxI")))
		,	m_CtxS(library.FindTypeId(CStringView("pCtxS")))
		{
		}

		u32		STypes::OfBaseType(s32 baseType) const
		{
			return m_Library.TypeIdOfValueType(baseType);
		}

		CCompilerASTNode	*SymbolNode(const char *name)
		{
			return CCompilerASTNodeSymbolName::Create(nullptr, SCompilerLocation(), CStringView(name), false, nullptr);
		}

		CCompilerASTNode	*IntConstant(const STypes &types, s32 value)
		{
			return CCompilerASTNodeConstant<s32>::Create(nullptr, SCompilerLocation(), types.m_Int, 1, &value);
		}

		CCompilerASTNode	*BoolConstant(const STypes &types, bool value)
		{
			const u8	lane = value ? 1 : 0;
			return CCompilerASTNodeConstant<u8>::Create(nullptr, SCompilerLocation(), types.m_Bool, 1, &lane);
		}

		SValueRange	FloatRange(float lo, float hi, bool loIncluded, bool hiIncluded)
		{
			SValueRange	r = {};
			for (u32 i = 0; i < 4; ++i)
				r.SetLaneFloat(i, lo, hi, loIncluded, hiIncluded);
			return r;
		}

		SValueRange	IntRange(s32 lo, s32 hi)
		{
			SValueRange	r = {};
			for (u32 i = 0; i < 4; ++i)
				r.SetLaneInt(i, lo, hi);
			return r;
		}

		const SCompilerIRExternalFunction	*CalledFunction(const CCompilerIR &ir, const SOp_Generic &op)
		{
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				return nullptr;
			return &ir.ExternalFunctions()[op.m_SubOp];
		}

		bool	CallsName(const CCompilerIR &ir, const SOp_Generic &op, CStringView name)
		{
			const SCompilerIRExternalFunction	*f = CalledFunction(ir, op);
			return f != nullptr && f->m_Name.ToStringView() == name;
		}

		const SCompilerIRConstant	*ConstantOf(const CCompilerIRFunctionEditor &editor, CRegID reg)
		{
			const CRegID	r = editor.ResolveRegister(reg);
			if (!r.IsConstant() || editor.IR() == nullptr || r.Index() >= editor.IR()->ConstantCount())
				return nullptr;
			return &editor.IR()->Constants()[r.Index()];
		}

		u32		FindFunctionByName(const CCompilerIR &ir, CStringId name, u32 paramCount, s32 firstArgType)
		{
			const TMemoryView<const SCompilerIRExternalFunction>	functions = ir.ExternalFunctions();
			for (u32 i = 0; i < functions.Count(); ++i)
			{
				const SCompilerIRExternalFunction	&f = functions[i];
				if (f.m_Name == name && f.m_Arguments.Count() == paramCount &&
					(firstArgType == -2 || (paramCount != 0 && f.m_Arguments[0].m_Type == firstArgType)))
					return i;
			}
			return kInvalidIndex;
		}

		void	Retarget(SOp_Generic &op, const CCompilerIR &ir, u32 function)
		{
			op.m_SubOp = function;
			op.m_NameWord = ir.ExternalFunctions()[function].m_Name.Id();
		}

		void	RemoveOperand(SOp_Generic &op, u32 index)
		{
			const u32	count = op.m_Operands.Count();
			if (index >= count)
				return;
			for (u32 i = index; i + 1 < count; ++i)
				op.m_Operands[i] = op.m_Operands[i + 1];
			op.m_Operands.PopBack();
		}
	}
}
