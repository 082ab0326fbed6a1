// The debug namespace's declarations.
#include "ps_scripts_debug.h"

#include "cp_type_library.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Ties the name and help of one check to its expansion hook, so that all four share a
			// single declaration loop.
			struct SCheckRow
			{
				const char							*m_Name;
				const char							*m_Help;
				CCompilerIRFunctionEditor::FnCallExpansion	m_Expand;
			};

			// The hook signature has no room for a check kind, so the kind is a template argument
			// and each instance gives a distinct function pointer that passes it on to
			// ExpandDebugCheck.
			template<u32 _Kind>
			bool	ExpandCheck(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *)
			{
				return ExpandDebugCheck(editor, options.m_Switches, position, _Kind);
			}

// Joins adjacent string literals, so `level` has to be a literal and not a variable.
#define QW_CHECK_HELP(level)	"If `a` is `true` at graph <b>compile-time</b>, will cause the editor to emit a build " level ".\n" \
								"Can specify an optional parameter `b` to specify a custom message ID.\nRemoved in shipping builds."
			const SCheckRow	kChecks[] =
			{
				{ "info", QW_CHECK_HELP("info"), &ExpandCheck<DebugCheck_Info> },
				{ "warning", QW_CHECK_HELP("warning"), &ExpandCheck<DebugCheck_Warning> },
				{ "error", QW_CHECK_HELP("error"), &ExpandCheck<DebugCheck_Error> },
				{ "assert", "If `a` is `false` at graph <b>compile-time</b>, will cause the editor to emit a build error.\n"
							"If `a` is `false` at <b>runtime</b>, will cause the editor to pause the simulation and select the particle for inspection / debugging.\n"
							"Can specify an optional parameter `b` to specify a custom message ID.\nRemoved in shipping builds.", &ExpandCheck<DebugCheck_Assert> },
			};
#undef QW_CHECK_HELP

			const char	kEnabledHelp[] = "Outputs `true` if debug draws are enabled, `false` otherwise.\n";
			const char	kDrawValueHelp[] = "If `enabled` is `true` and debug draws are enabled, draws `value` at `position` (worldspace position), "
										   "offsetted by `offset` worldspace units along the camera side/up axis.\n";
			const char	kDrawLineHelp[] = "If `enabled` is `true` and debug draws are enabled, draws a line from `start` to `end` worldspace positions.";

			// One drawValue overload is declared for each type listed here.
			const s32	kDrawValueTypes[] =
			{
				BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4, BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4,
			};

			// Default values for the optional float4 parameters; kZeros serves the float2 offset
			// of drawValue.
			const float	kOnes[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
			const float	kZeros[2] = { 0.0f, 0.0f };
		}

		// Declares the namespace in one pass and stops at the first function that fails. What was
		// declared before that point is not undone, so a false result means the environment is
		// only partly filled.
		bool	DeclareDebugBuiltins(SCompilerEnvironment &environment)
		{
			CDeclarer	d(environment);
			const u32	boolType = d.ValueType(BaseType_Bool);
			const u32	intType = d.ValueType(BaseType_Int);
			// The context types have to be registered before this runs, since the ContextParam
			// calls below depend on them. Checking first avoids creating the namespace when they
			// are absent.
			if (boolType == Compiler::kInvalidTypeId || intType == Compiler::kInvalidTypeId ||
				d.Type("pCtxS") == Compiler::kInvalidTypeId || d.Type("SceneCtx") == Compiler::kInvalidTypeId || d.Root() == nullptr)
				return false;
			CCompilerTypeClass	*align = d.TypeClass("alignMode");
			if (align == nullptr)
				return false;
			// The constants are all attempted and their results gathered in `ok`. A failure here
			// does not stop the function declarations; it only turns the final result false.
			bool	ok = d.ClassConstant(*align, "left", 0, "Left alignment");
			ok &= d.ClassConstant(*align, "center", 1, "Center alignment");
			ok &= d.ClassConstant(*align, "right", 2, "Right alignment");
			CCompilerSymbolRegistry	*ns = d.CreateNamespace(*d.Root(), "debug", "Contains debug helper functions");
			if (ns == nullptr)
				return false;
			const u32	voidType = Compiler::kVoidTypeId;
			for (const SCheckRow &row : kChecks)
			{
				// The parameter order is what ExpandDebugCheck reads: operand 0 is the condition,
				// operand 1 the message ID with default 0, and operand 2 the particle context. The
				// ID has no varying flag, while the condition does.
				SCompilerFunctionDecl	*f = d.Function(*ns, CStringView(row.m_Name), row.m_Help, voidType, Property_StageBound);
				if (f == nullptr || !d.Param(*f, boolType, ParamFlag_Varying) || !d.Param(*f, intType, 0, 0, d.IntNode(0)) ||
					!d.ContextParam(*f, Context_Particle))
					return false;
				SHooks	hooks;
				hooks.m_Expand = row.m_Expand;
				SetHooks(*f, hooks);
			}
			// This one gets no hooks: its value comes from the scene context, and nothing here
			// folds or strips it.
			SCompilerFunctionDecl	*enabled = d.Function(*ns, "enabled", kEnabledHelp, boolType, Property_StageBound);
			if (enabled == nullptr || !d.ContextParam(*enabled, Context_Scene))
				return false;
			// Two routes remove a draw: the fold handles a constant false `enabled`, and the
			// expansion handles a build that strips user debug.
			SHooks	drawValueHooks;
			drawValueHooks.m_Fold = &FoldDisabledDraw;
			drawValueHooks.m_Expand = &StripDrawValue;
			for (s32 valueType : kDrawValueTypes)
			{
				// Only the type of the second parameter changes between overloads. Each has seven
				// parameters and the context, the eight operands that StripDrawValue expects.
				SCompilerFunctionDecl	*f = d.Function(*ns, "drawValue", kDrawValueHelp, voidType, Property_StageBound);
				if (f == nullptr ||
					!d.Param(*f, boolType, ParamFlag_Varying) ||
					!d.Param(*f, d.ValueType(valueType), ParamFlag_Varying) ||
					!d.Param(*f, d.ValueType(BaseType_Float3), ParamFlag_Varying) ||
					!d.Param(*f, d.ValueType(BaseType_Float), ParamFlag_Varying, 0, d.FloatNode(1.0f)) ||
					!d.Param(*f, d.ValueType(BaseType_Float4), ParamFlag_Varying, 0, d.FloatNode(4, kOnes)) ||
					!d.Param(*f, d.ValueType(BaseType_Float2), ParamFlag_Varying, 0, d.FloatNode(2, kZeros)) ||
					!d.Param(*f, intType, 0, 0, d.IntNode(1)) ||
					!d.ContextParam(*f, Context_Scene))
					return false;
				SetHooks(*f, drawValueHooks);
			}
			// Unlike drawValue this returns an int, which is why StripDrawLine has to supply a
			// zero for any reader left behind. `start` and `end` must stay operands 1 and 2,
			// because that hook compares them.
			SCompilerFunctionDecl	*line = d.Function(*ns, "drawLine", kDrawLineHelp, intType, Property_StageBound);
			if (line == nullptr ||
				!d.Param(*line, boolType, ParamFlag_Varying) ||
				!d.Param(*line, d.ValueType(BaseType_Float3), ParamFlag_Varying) ||
				!d.Param(*line, d.ValueType(BaseType_Float3), ParamFlag_Varying) ||
				!d.Param(*line, d.ValueType(BaseType_Float4), ParamFlag_Varying, 0, d.FloatNode(4, kOnes)) ||
				!d.Param(*line, d.ValueType(BaseType_Float4), ParamFlag_Varying, 0, d.FloatNode(4, kOnes)) ||
				!d.ContextParam(*line, Context_Scene))
				return false;
			SHooks	lineHooks;
			lineHooks.m_Fold = &FoldDisabledDraw;
			lineHooks.m_Expand = &StripDrawLine;
			SetHooks(*line, lineHooks);
			// Reached only when each function was declared, so `ok` still reflects just the three
			// alignment constants.
			return ok;
		}
	}
}
