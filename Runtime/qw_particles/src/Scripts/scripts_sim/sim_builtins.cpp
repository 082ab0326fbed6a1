// The sim namespace: its declarations and the hooks of stageId, the id
// functions, isDeterministic and disable_opts.
#include "ps_scripts_sim.h"
#include "sim_wave.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ir_ranges_builder.h"

namespace Flarewisp
{
	namespace
	{
		using namespace BuiltinDecl;
		using namespace ParticleScript;
		using namespace Compiler::IR;

		// These ranges are handed to the declarations by address, so they are namespace-scope
		// constants rather than locals of the declaring functions.
		const SValueRange	kUnitRange = FloatRange(0.0f, 1.0f);
		const SValueRange	kSignedUnitRange = FloatRange(-1.0f, 1.0f);
		// A distance is promised to be non-negative and nothing more, since the upper bound is
		// infinity.
		const SValueRange	kDistanceRange = FloatRange(0.0f, __builtin_inff());
		// The bounds match the four values listed in the help text of updateRate, so a new rate
		// has to be added in both places.
		const SValueRange	kUpdateRateRange = IntRange(0, 3);
		const SValueRange	kFrameStepRange = IntRange(0, 2048);
		const SValueRange	kBackendTypeRange = IntRange(0, 20);
		// The upper bound is the largest s32, so this range only says that a value is not
		// negative. It serves particleCount and is also the fallback of StageIdRange.
		const SValueRange	kCountRange = IntRange(0, 2147483647);

		// One row per LOD function whose sole parameter is a context. Functions that also take
		// values, such as the lodQuery ones, don't fit this shape and are declared by hand.
		struct SSimLodFunction
		{
			const SValueRange	*m_Range;
			u8					m_PerParticle;		// 1: pCtxS, 0: pCtxN
			const char			*m_Name;
			const char			*m_Help;
		};

		// DeclareSimBuiltins turns each row into a foldable function returning float. Only `lod`
		// takes the particle context; the bias and the two distances take the uniform one.
		const SSimLodFunction	kSimLodFunctions[] =
		{
			{ &kUnitRange, 1, "lod", "Returns the LOD level of the current simulation unit." },
			{ &kSignedUnitRange, 0, "lodBias", "Returns the LOD bias of the current simulation unit." },
			{ &kDistanceRange, 0, "lodDistanceMin", "Returns the min LOD distance of the current simulation unit.\nTakes into account layer LOD config overrides." },
			{ &kDistanceRange, 0, "lodDistanceMax", "Returns the max LOD distance of the current simulation unit.\nTakes into account layer LOD config overrides." },
		};

		// Narrows the range of a stageId call by tracing its context argument back to the external
		// it was loaded from. Any step of the trace that fails still returns true with the wide
		// count range, so false is kept for a malformed call or a null output.
		bool	StageIdRange(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			if (op == nullptr || out == nullptr || op->OperandCount() != 1)
				return false;
			*out = kCountRange;
			// The context argument is loaded from the particle context external,
			// which carries the layer's compile state when the front end set one.
			const CCompilerIRFunctionEditor	*editor = builder != nullptr ? builder->Editor() : nullptr;
			// The fallback range is already written at this point, so a missing module or editor
			// costs precision and not correctness.
			if (module == nullptr || editor == nullptr || editor->Function() == nullptr)
				return true;
			// The operand is resolved through register aliases first, so that the lookup finds the
			// instruction that really produced the context.
			const u32	def = editor->GetDefiningInstruction(editor->ResolveRegister(op->Operand(0)));
			if (def >= editor->Function()->Count())
				return true;
			const SOp_Generic	&load = editor->Function()->At(def);
			// The external index is checked against the table before it is used below. A context
			// that comes from anything but an external load carries no layer state to read.
			if (load.m_Opcode != Opcode_LoadExternal || load.m_ExternalIndex >= module->Externals().Count())
				return true;
			// The value of the external is a pointer stored as an integer, and is read here as the
			// layer's compile state. The front end must therefore keep that state alive while
			// ranges are being built.
			const ParticleScript::SSimLayerCompileState	*state =
				reinterpret_cast<const ParticleScript::SSimLayerCompileState*>(ureg(module->Externals()[load.m_ExternalIndex].m_Value));
			// Stage indices start at 0, so 3 stages give the range 0 to 2. A count of 0 means the
			// number is not known, and testing for it also keeps the subtraction from wrapping
			// around.
			if (state != nullptr && state->m_StageCount != 0)
				*out = IntRange(0, s32(state->m_StageCount - 1));
			return true;
		}

		// Shared by the three id builders: the call is replaced by a plain reference to a named
		// value, so `sim.selfId()` becomes the symbol `SelfID` and no call node is created.
		CCompilerASTNode	*RootValue(CCompilerASTContext *context, const SCompilerLocation &location, TMemoryView<CCompilerASTNode* const> args,
									   const char *function, const char *value)
		{
			if (args.Count() != 0)
			{
				// The context is needed only to report the error. The result is null with or
				// without one.
				if (context != nullptr)
					context->ErrorCodeAt(116, location, "syntax error: '%s' function expects %d parameters, got %d", function, 0, s32(args.Count()));
				return nullptr;
			}
			return CCompilerASTNodeSymbolName::Create(context, location, CStringView(value), false, nullptr);
		}

// The builders share this signature because Built stores them as FCompilerCallBuilder. Parameters
// they don't use are left unnamed.
#define QW_SIM_BUILDER(name)	CCompilerASTNode	*name(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, \
															  CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
		QW_SIM_BUILDER(BuildSelfId) { return RootValue(context, location, args, "sim.selfId", "SelfID"); }
		QW_SIM_BUILDER(BuildParentId) { return RootValue(context, location, args, "sim.parentId", "ParentID"); }
		QW_SIM_BUILDER(BuildEffectId) { return RootValue(context, location, args, "sim.effectId", "EffectID"); }

		// Settles the answer while the syntax tree is built: the call becomes a boolean constant,
		// so later stages can fold branches that depend on it.
		QW_SIM_BUILDER(BuildIsDeterministic)
		{
			if (args.Count() != 0 || context == nullptr || context->TypeLibrary() == nullptr)
				return nullptr;
			// The flag is reduced to exactly 0 or 1 before it is stored as the one-byte payload of
			// the constant.
			const u8	value = context->Deterministic() != 0 ? 1 : 0;
			return CCompilerASTNodeConstant<u8>::Create(context, location, context->TypeLibrary()->TypeIdOfValueType(BaseType_Bool), 1, &value);
		}

		QW_SIM_BUILDER(BuildDisableOpts)
		{
			// The argument is wrapped in the marker node below, so there must be one to wrap.
			if (args.Count() == 0 || args[0] == nullptr)
				return nullptr;
			return CCompilerASTNodeDisableOptimizations::Create(context, location, args[0]);
		}
#undef QW_SIM_BUILDER

		// Bundles what the declaring functions below share. It holds references only, so the
		// declarer, the types and the registry must outlive it; DeclareSimBuiltins keeps them as
		// locals or in the environment.
		struct SSimDecl
		{
			CDeclarer		&m_D;
			const STypes	&m_Types;
			CCompilerSymbolRegistry	&m_Sim;

			// Parameters are not added here. Callers append them afterwards, in the order in which
			// scripts pass them, with the context last.
			SCompilerFunctionDecl	*Function(const char *name, const char *help, u32 result, u32 properties, const SValueRange *range) const
			{
				SCompilerFunctionDecl	*decl = m_D.Function(m_Sim, CStringView(name), help, result, properties);
				// A null range is accepted and leaves the function without a fixed range, as for
				// stageId, which computes its range in a hook.
				if (decl != nullptr)
					SetHook(*decl, Slot_FixedRange, range);
				return decl;
			}
			// Both context helpers accept a null declaration and return false for it, so a failed
			// Function call can be passed straight in and checked once.
			bool	ContextS(SCompilerFunctionDecl *decl) const { return decl != nullptr && m_D.ContextParam(*decl, Context_Particle, kVarying); }
			bool	ContextN(SCompilerFunctionDecl *decl) const { return decl != nullptr && m_D.ContextParam(*decl, Context_Uniform, 0); }
			// A function of the particle context and nothing else.
			bool	OfContextS(const char *name, const char *help, u32 result, const SValueRange *range) const
			{
				return ContextS(Function(name, help, result, Property_Foldable | Property_ReadOnlyObject, range));
			}
			// For functions whose calls are replaced by a syntax tree node. No fixed range is
			// given, because the node that takes the place of the call is what later stages see.
			SCompilerFunctionDecl	*Built(const char *name, const char *help, u32 result, u32 properties, FCompilerCallBuilder builder) const
			{
				SCompilerFunctionDecl	*decl = Function(name, help, result, properties, nullptr);
				if (decl != nullptr)
					decl->m_Builder = builder;
				return decl;
			}
		};

		// Each query takes its values first and the uniform context last. The context does not
		// vary per particle but the position does, which is why the result is explicitly marked as
		// varying.
		bool	DeclareLodQueries(const SSimDecl &d)
		{
			const STypes	&t = d.m_Types;
			const u32		props = Property_Foldable | Property_ReadOnlyObject | Property_VaryingResult;
			// The null test must come before the Param calls, which dereference the declaration.
			SCompilerFunctionDecl	*point = d.Function("lodQueryPoint", "Returns the LOD level of the specified position.", t.m_Float, props, &kUnitRange);
			if (point == nullptr || !d.m_D.Param(*point, t.m_Float3, kVarying, Semantics_WorldPosition) || !d.ContextN(point))
				return false;
			SCompilerFunctionDecl	*sphere = d.Function("lodQuerySphere",
				"Returns the LOD level of the specified sphere.\n`a` is the center of the sphere in world coordinates.\n`b` is the radius of the sphere.",
				t.m_Float, props, &kUnitRange);
			if (sphere == nullptr || !d.m_D.Param(*sphere, t.m_Float3, kVarying, Semantics_WorldPosition) ||
				!d.m_D.Param(*sphere, t.m_Float, kVarying, Semantics_WorldPosition) || !d.ContextN(sphere))
				return false;
			SCompilerFunctionDecl	*box = d.Function("lodQueryBox",
				"Returns the LOD level of the specified axis-aligned bounding box.\n`a` is the min corner of the bounding-box in world coordinates.\n`b` is the max corner of the bounding-box in world coordinates.",
				t.m_Float, props, &kUnitRange);
			// The two Param calls run left to right because of `&&`, so the min corner is
			// parameter `a` and the max corner is `b`, as the help text says.
			return box != nullptr && d.m_D.Param(*box, t.m_Float3, kVarying, Semantics_WorldPosition) &&
				   d.m_D.Param(*box, t.m_Float3, kVarying, Semantics_WorldPosition) && d.ContextN(box);
		}

#define QW_SIM_ID_WARNING	"\nWarning: this ID is not 0-based, and is mostly undefined: its bit layout may change. It is unique for every particle " \
							"of the entire Flarewisp scene, unless the `x` component overflows a 32-bit integer and wraps around."

		// The functions run in help-text order and stop at the first failure. The id functions
		// take no parameters, which RootValue enforces again when a call is built.
		bool	DeclareUnitFunctions(const SSimDecl &d)
		{
			const STypes	&t = d.m_Types;
			if (!d.OfContextS("updateRate",
					"Returns the update rate of the current simulation unit.\n<ul><li>`0`: full update rate or spawn</li><li>`1`: high update rate</li><li>`2`: medium update rate</li><li>`3`: low update rate</li></ul>",
					t.m_Int, &kUpdateRateRange))
				return false;
			SCompilerFunctionDecl	*stage = d.Function("stageId",
				"Returns the index of the stage of the current simulation unit.\nFences can be used to make the simulation run in different stages.",
				t.m_Int, Property_Foldable | Property_ReadOnlyObject, nullptr);
			// ContextS also covers the null case, which makes the dereference on the next step
			// valid.
			if (!d.ContextS(stage))
				return false;
			// The number of stages depends on the layer being compiled, so the range comes from a
			// hook and not from a constant. The hook expects exactly one operand, the context
			// parameter just added.
			SetHookFn(*stage, Slot_Range, &StageIdRange);
			if (!d.OfContextS("frameStep",
					"Returns the frame update rate frequency of the current simulation unit: the number of frames the simulation will likely wait before "
					"running again at this update rate. There is no guarantee.\nFor example, close-by effects might run their low update rate graph "
					"once every 4 frames, and far-away effects once every 32 frames.",
					t.m_Int, &kFrameStepRange))
				return false;
			return d.Built("selfId", "Returns the internal 64-bit ID of the current particle." QW_SIM_ID_WARNING,
						   t.m_Int2, 0, &BuildSelfId) != nullptr &&
				   d.Built("parentId", "Returns the `sim.selfId` of the parent particle that spawned the current particle." QW_SIM_ID_WARNING,
						   t.m_Int2, 0, &BuildParentId) != nullptr &&
				   d.Built("effectId",
						   "Returns the effect instance internal ID. This value is unique at any given time and will not change during the lifetime of an instance.\n"
						   "However, when the instance dies and a new instance is created, possibly from a different effect, the ID is recycled.",
						   t.m_Int, 0, &BuildEffectId) != nullptr;
		}

#undef QW_SIM_ID_WARNING

		// Kept apart from DeclareUnitFunctions so that the wave functions can be declared in
		// between.
		bool	DeclareLateFunctions(const SSimDecl &d)
		{
			const STypes	&t = d.m_Types;
			if (d.Built("isDeterministic", "Returns `true` if the current simulation is deterministic, `false` otherwise", t.m_Bool,
						Property_Foldable | Property_VaryingResult, &BuildIsDeterministic) == nullptr)
				return false;
			// The null range of isRunningOnGPU means no bounds are given: a boolean has nothing to
			// narrow until the backend is known.
			if (!d.OfContextS("isRunningOnGPU",
					"Returns `true` if the current simulation is running on the GPU, `false` otherwise (CPU simulation).\nThe returned value can differ between spawn and evolve.",
					t.m_Bool, nullptr) ||
				!d.OfContextS("backendType", "Returns the type of simulation backend processing the current sim (undocumented)", t.m_Int, &kBackendTypeRange))
				return false;
			// The auto type on both the result and the parameter lets one declaration serve values
			// of different types.
			SCompilerFunctionDecl	*noOpts = d.Built("disable_opts", "Disables compiler optimizations on the input value.", t.m_Auto, 0, &BuildDisableOpts);
			if (noOpts == nullptr || !d.m_D.Param(*noOpts, t.m_Auto, 0))
				return false;
			return d.OfContextS("particleCount",
				"Returns the number of particles alive at the beginning of the frame in the current layer.\n"
				"Particles that are born or killed during this frame are not counted: the count is a snapshot at the start of the frame.",
				t.m_Int, &kCountRange);
		}
	}

	namespace ParticleScript
	{
		// Entry point of the group. It returns false at the first declaration that fails and does
		// not remove those already made, so the caller should treat the registry as incomplete in
		// that case.
		bool	DeclareSimBuiltins(SCompilerEnvironment &environment)
		{
			if (environment.m_RootRegistry == nullptr || environment.m_TypeLibrary == nullptr)
				return false;
			CDeclarer	declarer(environment);
			CCompilerSymbolRegistry	*sim = declarer.CreateNamespace(*environment.m_RootRegistry, CStringView("sim"), "Contains simulation functions");
			if (sim == nullptr)
				return false;
			CCompilerSymbolRegistry	*wave = declarer.CreateNamespace(*sim, CStringView("wave"), "Contains simulation wavefront-wide reduction functions (advanced)");
			if (wave == nullptr)
				return false;
			// Built only after the null check above, since it dereferences the type library.
			const STypes	types(*environment.m_TypeLibrary);
			const SSimDecl	d{ declarer, types, *sim };
			for (const SSimLodFunction &row : kSimLodFunctions)
			{
				SCompilerFunctionDecl	*decl = d.Function(row.m_Name, row.m_Help, types.m_Float, Property_Foldable | Property_ReadOnlyObject, row.m_Range);
				// The row's flag picks the context kind. A wrong flag would declare the function
				// against the other context and change which scripts can call it.
				if (decl == nullptr || !(row.m_PerParticle != 0 ? d.ContextS(decl) : d.ContextN(decl)))
					return false;
			}
			// The chain short-circuits, so its order is also the declaration order: LOD queries,
			// unit functions, wave functions, then the rest.
			return DeclareLodQueries(d) && DeclareUnitFunctions(d) && SimWave::DeclareWaveBuiltins(declarer, *wave, types) && DeclareLateFunctions(d);
		}
	}
}
