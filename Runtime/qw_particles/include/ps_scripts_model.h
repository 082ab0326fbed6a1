// How the script built-ins are declared: the words every group shares and
// the small toolkit each group's declaration function uses.
//
// Every built-in (effect.position, debug.drawLine, the constants of
// constants.build.tags, ...) is a symbol of the shared compile environment
// (SCompilerEnvironment): namespaces are child registries of the root, each
// with its short name, its dotted full name and a static help text;
// functions are symbols whose overloads (SCompilerFunctionDecl) carry the
// result type, the property bits, the parameters and four compile-time hooks.
//
// Overload words, by their role in the built-ins:
//   m_ResultType      result type id (-1 fresh, "void" for no result, "auto"
//                     for generic functions)
//   m_SecondWord      result transform semantics (0: nothing known)
//   m_CallFlags       EFunctionProperty bits
//   m_DefaultCount    parameters with a default value (context ones included)
//   m_Builder         syntax-tree build hook (null: a plain call node)
//   m_Binding[0..3]   fold hook, IR expand hook, range hook, fixed range
//   m_BindingWord     alias argument (-1 fresh)
//   m_FlagByte        1 fresh; m_FurtherWords[0] runtime usage, [1] spare
// A parameter's m_Word is the transform semantics it expects.
//
// A group's declaration function takes the environment, declares through a
// CDeclarer and answers false at its first failed creation (stopping its own
// group; the driver still runs the later groups).
//
// Link names: the CPU implementation of an overload registers under its full
// dotted name, "_" and each parameter's type name, context parameters
// included ("self.kill_bool_pCtxS"); a member function of a typed object has
// that type's name and ":" in front. LinkName builds it from a declaration.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"

#include "cp_symbol_registry.h"
#include "cp_ir_value_range.h"
#include "cp_ir_constant_fold.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_ranges_builder.h"

namespace Flarewisp
{
	class CCompilerTypeLibrary;
	class CCompilerTypeClass;
	struct SEffectBuildOptions;
	struct SDescriptorBuildArgs;
	namespace Nodegraph { class CFrontendOutput; }

	namespace ParticleScript
	{
		// Bits of an overload's m_CallFlags.
		enum EFunctionProperty : u32
		{
			// No side effect, depends only on the arguments: base rate
			// "constant", folded through its CPU binding when all arguments are.
			Property_Foldable = SCompilerFunctionDecl::CallFlag_MayBeConstant,		// 0x04
			// A member call that only reads its object.
			Property_ReadOnlyObject = 0x08,
			// Ordered like a store to externals.
			Property_SideEffects = 0x10,
			// The result's rate is the highest of the arguments'; without it a
			// call with a varying parameter is a per-frame reduction.
			Property_VaryingResult = SCompilerFunctionDecl::CallFlag_KeepsParticleFrequency,	// 0x20
			Property_KillsParticle = 0x40,
			// Ordered as a fence of its stage (debug built-ins excepted).
			Property_StageBound = 0x80,
		};

		// Evaluation rates, ordered: a higher rate may change more often.
		enum EEvaluationRate : u32
		{
			Rate_Unknown = 0,
			Rate_Constant,
			Rate_PerFrame,
			Rate_PerInstance,
			Rate_PerParticle,
		};
		// "unknown", "constant", "per-frame", "per-instance", "per-particle";
		// "unknown" beyond the table.
		const char	*RateName(u32 rate);

		// Parameter flags: the argument may be per-particle (else at most
		// per-frame).
		enum : u32
		{
			ParamFlag_Varying = SCompilerParamDecl::Flag_Stream,
		};

		// Transform semantics words. Bit 31: space known, bit 0 world (1) or
		// local (0); bit 30: parts known, bits 4/5/6 translation/rotation/scale.
		enum ETransformSemantics : u32
		{
			Semantics_None = 0,
			Semantics_SpaceKnown = 0x80000000u,
			Semantics_PartsKnown = 0x40000000u,
			Semantics_World = 0x1u,
			Semantics_Translation = 0x10u,
			Semantics_Rotation = 0x20u,
			Semantics_Scale = 0x40u,
			Semantics_WorldPosition = 0xC0000071u,
			Semantics_WorldVelocity = 0xC0000061u,
			Semantics_WorldDirection = 0xC0000021u,
			Semantics_WorldScaleOnly = 0xC0000041u,
		};

		// The evaluation contexts a CPU implementation receives, as script
		// types with one root variable each.
		enum EContextType : u32
		{
			Context_Scene = 0,		// "SceneCtx" / "SceneContext", per-frame
			Context_Uniform,		// "pCtxN" / "ParticleContextN", per-frame
			Context_Instance,		// "pCtxI" / "ParticleContextI", per-instance
			Context_Particle,		// "pCtxS" / "ParticleContextS", per-particle
			Context_Random,			// "RandCtx" / "RandContext", per-particle
			Context__Count,
		};
		const char	*ContextTypeName(u32 context);
		const char	*ContextVariableName(u32 context);
		u32			ContextRate(u32 context);

		// The hooks of one overload; null members keep the defaults.
		struct SHooks
		{
			FCompilerCallBuilder				m_Build = nullptr;
			Compiler::IR::FFoldCallback			m_Fold = nullptr;
			CCompilerIRFunctionEditor::FnCallExpansion	m_Expand = nullptr;
			FCompilerIRRangeCallback			m_Range = nullptr;
			const SValueRange					*m_StaticRange = nullptr;
		};
		void		SetHooks(SCompilerFunctionDecl &decl, const SHooks &hooks);
		inline Compiler::IR::FFoldCallback	FoldHook(const SCompilerFunctionDecl &decl) { return reinterpret_cast<Compiler::IR::FFoldCallback>(decl.m_Binding[0]); }
		inline CCompilerIRFunctionEditor::FnCallExpansion	ExpandHook(const SCompilerFunctionDecl &decl) { return reinterpret_cast<CCompilerIRFunctionEditor::FnCallExpansion>(decl.m_Binding[1]); }
		inline FCompilerIRRangeCallback		RangeHook(const SCompilerFunctionDecl &decl) { return reinterpret_cast<FCompilerIRRangeCallback>(decl.m_Binding[2]); }
		inline const SValueRange			*StaticRange(const SCompilerFunctionDecl &decl) { return static_cast<const SValueRange*>(decl.m_Binding[3]); }

		// Process-wide ranges shared by the declarations.
		const SValueRange	&RangeUnit();			// [-1, 1] on every lane, float
		const SValueRange	&RangeRatio();			// [0, 1]
		const SValueRange	&RangePositive();		// [0, +inf]
		const SValueRange	&RangeUnbounded();		// [-inf, +inf]
		// Every lane min = max = value (bits), all flags 1: a known constant.
		SValueRange			PointRange(u32 bits);

		// The declaration toolkit over one environment. Every call answers null
		// or false on failure (an allocation, a missing type library or root).
		class CDeclarer
		{
		public:
			explicit CDeclarer(SCompilerEnvironment &environment) : m_Environment(environment) {}

			SCompilerEnvironment	&Environment() const { return m_Environment; }
			CCompilerTypeLibrary	*Library() const;
			CCompilerSymbolRegistry	*Root() const { return m_Environment.m_RootRegistry.Get(); }

			// A registered type's id by name ("float3", "pCtxS", "void", ...),
			// or Compiler::kInvalidTypeId.
			u32		Type(CStringView name) const;
			// The type id of a value type (BaseType_Float3, ...), or invalid.
			u32		ValueType(s32 baseType) const;

			// The child `name` of `parent`, created with `help` when absent; its
			// full name is the parent's full name, ".", then `name` (just `name`
			// under the root).
			CCompilerSymbolRegistry	*Namespace(CCompilerSymbolRegistry &parent, CStringView name, const char *help);
			// Every level of a dotted path from the root, found or created; a
			// created last level takes `help`, intermediate ones none.
			CCompilerSymbolRegistry	*NamespacePath(CStringView dottedPath, const char *help);
			// A new child even when one of that name exists (the first stays
			// found); for groups that must own their namespace.
			CCompilerSymbolRegistry	*CreateNamespace(CCompilerSymbolRegistry &parent, CStringView name, const char *help);

			// A new overload of `name` in `ns` (the symbol added when absent):
			// parameters cleared, the result type and properties set.
			SCompilerFunctionDecl	*Function(CCompilerSymbolRegistry &ns, CStringView name, const char *help, u32 resultType, u32 properties);
			// A parameter appended; `defaultValue` (owned from here on, also on
			// failure) counts in m_DefaultCount.
			bool	Param(SCompilerFunctionDecl &decl, u32 type, u32 flags = 0, u32 semantics = 0, CCompilerASTNode *defaultValue = nullptr);
			bool	Param(SCompilerFunctionDecl &decl, CStringView typeName, u32 flags = 0, u32 semantics = 0, CCompilerASTNode *defaultValue = nullptr);
			// The hidden last parameter of a context: its type, `flags`, and as
			// default value a reference to the context's root variable.
			bool	ContextParam(SCompilerFunctionDecl &decl, u32 context, u32 flags = ParamFlag_Varying);

			// An int constant (size 4, rate constant, access 2) whose value is
			// read from its pooled point range. The first declaration of a
			// name wins: an existing symbol leaves it unchanged (true).
			bool	IntConstant(CCompilerSymbolRegistry &ns, CStringView name, u32 value, const char *help);
			// A read-only (access 2) or other variable symbol with no overloads.
			bool	Variable(CCompilerSymbolRegistry &ns, CStringView name, u32 type, u32 size, u32 rate, u32 access, const SValueRange *range, const char *help);
			// The pooled copy of a range (the same record for equal ranges).
			const SValueRange	*PooledRange(const SValueRange &range);

			// A script type of its own (an empty class) registered under `name`;
			// null when the name is taken or memory runs out.
			CCompilerTypeClass	*TypeClass(CStringView name);
			// A named int constant of a type class (an enumeration member).
			bool	ClassConstant(CCompilerTypeClass &typeClass, CStringView name, s32 value, const char *help);

			// Default-value nodes (no syntax-tree context: they belong to the
			// declarations): `count` lanes of the value type's scalars, typed
			// by the value type of that many lanes. Null when out of memory.
			CCompilerASTNode	*IntNode(u32 count, const s32 *values) const;
			CCompilerASTNode	*FloatNode(u32 count, const float *values) const;
			CCompilerASTNode	*BoolNode(bool value) const;
			CCompilerASTNode	*IntNode(s32 value) const { return IntNode(1, &value); }
			CCompilerASTNode	*FloatNode(float value) const { return FloatNode(1, &value); }

		private:
			SCompilerEnvironment	&m_Environment;
		};

		// Helpers of the IR hooks.
		// The function call at `position` of the editor's function, when it has
		// `argumentCount` operands (any count for kInvalidIndex); else null.
		const Compiler::IR::SOp_Generic	*CallAt(const CCompilerIRFunctionEditor &editor, u32 position, u32 argumentCount = kInvalidIndex);
		// The four lanes of a register once its aliases are resolved, when it is
		// a constant of the editor's module; else null.
		const u32	*ConstantLanes(const CCompilerIRFunctionEditor &editor, Compiler::IR::CRegID reg);
		// The layer compile state a compilation hands its optimiser hooks (the
		// front end's output of the layer), or null (a compile outside the
		// graph front end).
		const Nodegraph::CFrontendOutput	*LayerCompileStateOf(const SIROptimizerOptions &options);
		// Through that state: the build's options and its arguments (the
		// layer's compile configuration); null without a state or outside a
		// build.
		const SEffectBuildOptions	*BuildOptionsOf(const SIROptimizerOptions &options);
		const SDescriptorBuildArgs	*BuildArgsOf(const SIROptimizerOptions &options);

		// A keyword the parser hands to `handler`; a keyword already present
		// keeps its first entry (still true). False when out of memory.
		bool	RegisterParseHandler(SCompilerEnvironment &environment, CStringView keyword, bool requiresParenthesis, FCompilerKeywordParser handler);

		// The link name of one overload of the function `fullName`; `scope`
		// (a type name) empty for free functions.
		CString	LinkName(const CCompilerTypeLibrary &library, CStringView scope, CStringView fullName, const SCompilerFunctionDecl &decl);

		// Golden listing: one line per namespace, symbol and overload under
		// the root namespaces named `roots` (every root child when empty),
		// namespaces depth first with children by name, symbols in declaration
		// order:
		//   "namespace <full name>"
		//   "symbol <full name> <type name> rate <n> access <n>"
		//   "function <link name>"
		// Line order is stable for equal declarations, so a group's listing
		// can be compared with a checked-in list.
		bool	ListDeclarations(const SCompilerEnvironment &environment, TMemoryView<const CStringView> roots, TArray<CString> &outLines);
	}
}
