// The debug namespace's IR hooks: compile-time checks and draw stripping.
#include "ps_scripts_debug.h"
#include "ps_nodegraph_annotation.h"

#include "cp_ir_module.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;

		namespace
		{
			// Holds the default code, level and text of one check. Rows are picked by using the
			// check kind as an index, so their order has to follow the DebugCheck_ values.
			struct SCheckMessage
			{
				u32			m_Code;
				u32			m_Level;
				const char	*m_Text;
			};
			const SCheckMessage	kCheckMessages[] =
			{
				{ 2600, 0, "Compile-time info" },
				{ 1600, 1, "Compile-time warning" },
				{ 600, 2, "Compile-time error" },
				{ 601, 2, "Compile-time assertion failed" },
			};

			// Seven declared parameters plus the scene context; drawLine below has five plus the
			// context. FoldDisabledDraw and the strip hooks match on these counts, so a parameter
			// added to a declaration has to be added here too.
			constexpr u32	kDrawValueArguments = 8;
			constexpr u32	kDrawLineArguments = 6;

			bool	StripsUserDebug(u32 optionWord) { return (optionWord & SIROptimizerOptions::Switch_NoUserDebug) != 0; }

			// The Message of the graph check node the call came from, or empty.
			CString	NodeMessage(const SOp_Generic &call)
			{
				if (call.m_Location.m_Origins.Count() == 0)
					return CString();
				// The origin is stored as an integer that holds an object address. The cast yields
				// null for another kind of node, and the caller then falls back to the table's
				// text.
				const CBaseObject	*origin = reinterpret_cast<const CBaseObject*>(uintptr_t(call.m_Location.m_Origins[0]));
				const CParticleNodeDebugCheck	*node = HBO::Cast<CParticleNodeDebugCheck>(const_cast<CBaseObject*>(origin));
				return node != nullptr ? node->m_Message.ToUTF8() : CString();
			}
		}

		// Settles a check while compiling. True means the call has been killed; false leaves it in
		// the code, as happens when either argument is not a known constant.
		bool	ExpandDebugCheck(CCompilerIRFunctionEditor &editor, u32 optionWord, u32 position, u32 kind)
		{
			// Three operands: the condition, the message ID and the particle context.
			const SOp_Generic	*call = CallAt(editor, position, 3);
			CCompilerIR			*ir = editor.IR();
			if (call == nullptr || ir == nullptr || kind >= sizeof(kCheckMessages) / sizeof(kCheckMessages[0]))
				return false;
			// Tested before the constants are read, so a build that strips user debug reports no
			// message, even for a check that would fire.
			if (StripsUserDebug(optionWord))
			{
				editor.KillInstruction(position, CRegID());
				return true;
			}
			const u32	*a = ConstantLanes(editor, call->Operand(0));
			const u32	*b = ConstantLanes(editor, call->Operand(1));
			if (a == nullptr || b == nullptr)
				return false;
			// Bool lanes are masks: a check fires on all lanes true (info,
			// warning, error) or all lanes false (assert).
			const bool	allTrue = a[0] != 0 && a[1] != 0 && a[2] != 0 && a[3] != 0;
			const bool	allFalse = (a[0] | a[1] | a[2] | a[3]) == 0;
			// Mixed lanes fire neither way: with lanes (1, 1, 0, 1) both allTrue and allFalse are
			// false.
			const bool	fires = kind == DebugCheck_Assert ? allFalse : allTrue;
			if (fires)
			{
				const SCheckMessage	&m = kCheckMessages[kind];
				CString	text = NodeMessage(*call);
				if (text.Empty())
					text = CString(m.m_Text);
				// Zero, the declared default of `b`, selects the table's code: an info check
				// reports 2600 with b = 0 and 42 with b = 42.
				const u32	code = b[0] != 0 ? b[0] : m.m_Code;
				const SCompilerLocation	location = call->m_Location;
				ir->ReportMessageAt(code, m.m_Level, location, text);
			}
			// A decided check goes whether or not it fired, so it cannot report a second time.
			editor.KillInstruction(position, CRegID());
			return true;
		}

		bool	FoldDisabledDraw(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &, const CRegID *, const SCompilerIRConstant *const *constants,
								 u32 operandCount, u32 out[4], u32 &)
		{
			if (operandCount != kDrawValueArguments && operandCount != kDrawLineArguments)
				return false;
			// Operand 0 is `enabled`. Only a constant zero folds; an unknown value keeps the draw.
			if (constants == nullptr || constants[0] == nullptr || constants[0]->m_Lanes[0] != 0)
				return false;
			out[0] = out[1] = out[2] = out[3] = 0;
			return true;
		}

		bool	StripDrawValue(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
		{
			if (CallAt(editor, position, kDrawValueArguments) == nullptr || !StripsUserDebug(options.m_Switches))
				return false;
			editor.KillInstruction(position, CRegID());
			return true;
		}

		// Removes the line when user debug is stripped, and also when start and end are the same
		// register, since such a line has no length.
		bool	StripDrawLine(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
		{
			const SOp_Generic	*call = CallAt(editor, position, kDrawLineArguments);
			if (call == nullptr)
				return false;
			if (!StripsUserDebug(options.m_Switches) && !editor.IsSameRegister(call->Operand(1), call->Operand(2)))
				return false;
			// drawLine answers an int nobody should read once it is gone: 0.
			const CRegID	zero = call->m_Result.Valid() ? editor.NewConstantInt(BaseType_Int, 0) : CRegID();
			editor.KillInstruction(position, zero);
			return true;
		}
	}
}
