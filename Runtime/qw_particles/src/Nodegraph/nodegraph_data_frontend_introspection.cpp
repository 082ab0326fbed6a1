// Compiler introspection: a graph can ask how many instructions of a kind
// compute one of its values. The query is a debug instruction whose
// sub-operation packs the opcode (bits 0-7) and, for maths instructions, the
// sub-operation plus one (bits 8-23); the top byte must be zero.
#include "ps_nodegraph_frontend_scope.h"

#include "cp_ir_function_editor.h"
#include "cp_ir_function.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			bool	_IsValidQuery(u32 query)
			{
				const u32	opcode = query & 0xFFu;
				return (query >> 24) == 0 && Compiler::IR::IsOpcode(opcode);
			}

			bool	_Matches(const Compiler::IR::SOp_Generic &op, u32 query)
			{
				const u32	opcode = query & 0xFFu;
				if (op.m_Opcode != opcode)
					return false;
				switch (opcode)
				{
				case Compiler::IR::Opcode_MathOp:
				case Compiler::IR::Opcode_MathFunc1:
				case Compiler::IR::Opcode_MathFunc2:
				case Compiler::IR::Opcode_MathFunc3:
					// The field holds the sub-operation plus one, so 0 never matches.
					return op.m_SubOp + 1 == ((query >> 8) & 0xFFFFu);
				default:
					return true;
				}
			}
		}

		u32	CountConeInstructions(const CCompilerIRFunctionEditor &editor, u32 position, u32 query, TArray<u8> &visited)
		{
			// An explicit stack: cones of long chains would overflow a worker's stack.
			const Compiler::IR::CFunction	&function = *editor.Function();
			TArray<u32>						stack;
			if (position >= visited.Count() || stack.PushBack(position) == kInvalidIndex)
				return 0;
			visited[position] = 1;
			u32	count = 0;
			while (stack.Count() != 0)
			{
				const u32	at = stack[stack.Count() - 1];
				stack.PopBack();
				const Compiler::IR::SOp_Generic	&op = function.At(at);
				if (_Matches(op, query))
					++count;
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					const u32	def = editor.GetDefiningInstruction(op.Operand(i));
					if (def < visited.Count() && visited[def] == 0)
					{
						visited[def] = 1;
						if (stack.PushBack(def) == kInvalidIndex)
							return count;
					}
				}
			}
			return count;
		}

		bool	CollapseIntrospection(CFrontendBuildScope &scope, CCompilerIR &ir)
		{
			const Compiler::IR::PFunction	function = ir.Function();
			if (function == nullptr)
			{
				scope.ReportError(10, CCompilerMessageStream::EmptyLocation(), "internal error: could not find root function");
				return false;
			}
			if (function->Count() == 0)
				return true;
			CCompilerIRFunctionEditor	editor(scope.Messages());
			if (!editor.Begin(&ir, function))
				return false;
			TArray<u8>	visited;
			if (!visited.Resize(function->Count()))
				return false;
			u32	answered = 0;
			for (u32 i = 0; i < function->Count(); ++i)
			{
				const Compiler::IR::SOp_Generic	&op = function->At(i);
				if (op.m_Opcode != Compiler::IR::Opcode_Debug)
					continue;
				const u32	query = op.m_SubOp;
				u32			count = 0;
				if (_IsValidQuery(query))
				{
					for (u8 &v : visited)
						v = 0;
					count = CountConeInstructions(editor, i, query, visited);
				}
				const Compiler::IR::CRegID	constant = editor.NewConstantInt(BaseType_Int, s32(count));
				if (!constant.Valid())
					return false;
				editor.KillInstruction(i, constant);
				++answered;
			}
			editor.CommitRegisterCounts();
			if (answered != 0)
			{
				SIROptimizerOptions	options;
				scope.MakeOptimizerOptions(options);
				if (!ir.Optimize(options, false))
					return false;
				ir.UpdateExternalsUsage();
			}
			return true;
		}
	}
}
