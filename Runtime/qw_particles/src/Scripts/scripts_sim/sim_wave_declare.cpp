// The sim.wave declarations: the reductions, the lane id and lane reads, and
// the wave sizes.
#include "sim_wave.h"

namespace Flarewisp
{
	namespace SimWave
	{
		namespace
		{
			using namespace BuiltinDecl;
			using namespace ParticleScript;

			// A row describes four overloads, one for each width from 1 to 4. Result and argument
			// share the width but may differ in base type, as in `ratio`, which turns bool3 into
			// float3.
			struct SWaveReduction
			{
				s32			m_ResultBase;
				s32			m_ArgumentBase;
				// Nonzero makes argument 0 the alias argument, zero passes -1. Only `ratio` has
				// zero, since its float result can't stand for its boolean argument.
				u8			m_Alias;
				void		*m_Expand;
				void		*m_Range;
				const char	*m_Name;
				const char	*m_Help;
			};

			// Erases the function type so that hooks of different signatures fit in one table. The
			// compiler no longer checks them, so an expand hook placed in the range column would
			// go unnoticed until it is called.
			template<typename _Fn>
			void	*Hook(_Fn *fn) { return reinterpret_cast<void*>(fn); }

			// The expand hook must suit the meaning of the row. `average` can use the plain
			// uniform fold because the average of equal values is that value, while `ratio` needs
			// its own hook to turn a boolean into 0 or 1.
			const SWaveReduction	kWaveReductions[] =
			{
				{ BaseType_Float, BaseType_Bool, 0, Hook(&WaveRatioExpand), Hook(&WaveRatioRange), "ratio",
				  "Returns the ratio of the number of particles for which `a` is true over the total number of active particles in the current simulation wave." },
				{ BaseType_Bool, BaseType_Bool, 1, Hook(&WaveLogicExpand), Hook(&WaveArgumentRange), "any",
				  "Horizontal boolean `OR` across all particles of the current simulation wave:\nReturns `true` if `a` is true for any particle." },
				{ BaseType_Bool, BaseType_Bool, 1, Hook(&WaveLogicExpand), Hook(&WaveArgumentRange), "all",
				  "Horizontal boolean `AND` across all particles of the current simulation wave:\nReturns `true` if `a` is true for all particles." },
				{ BaseType_Int, BaseType_Int, 1, Hook(&WaveLogicExpand), Hook(&WaveArgumentRange), "or",
				  "Horizontal `OR` across all particles of the current simulation wave." },
				{ BaseType_Int, BaseType_Int, 1, Hook(&WaveLogicExpand), Hook(&WaveArgumentRange), "and",
				  "Horizontal `AND` across all particles of the current simulation wave." },
				{ BaseType_Float, BaseType_Float, 1, Hook(&WaveUniformFold), Hook(&WaveArgumentRange), "average",
				  "Returns the average value of `a` across all particles in the current simulation wave (depth-average)." },
			};

			// Unlike SWaveReduction, result and argument have the same type here, so a row only
			// says which base types are enabled. With both on, it yields eight overloads.
			struct SWaveArithmeticReduction
			{
				u8			m_Int;
				u8			m_Float;
				// Set for `sum` alone: WaveSumExpand passes this context on to a call of
				// `size_active`, so without the parameter a sum could not be rewritten as a
				// product.
				u8			m_Context;
				void		*m_Expand;
				void		*m_Range;
				const char	*m_Name;
				const char	*m_Help;
			};

			const SWaveArithmeticReduction	kWaveArithmeticReductions[] =
			{
				{ 1, 1, 0, Hook(&WaveMinExpand), Hook(&WaveArgumentRange), "min",
				  "Returns the smallest value of `a` across all particles in the current simulation wave (depth-min)." },
				{ 1, 1, 0, Hook(&WaveMaxExpand), Hook(&WaveArgumentRange), "max",
				  "Returns the highest value of `a` across all particles in the current simulation wave (depth-max)." },
				{ 1, 1, 1, Hook(&WaveSumExpand), Hook(&WaveSumRange), "sum",
				  "Returns the sum of `a` across all particles in the current simulation wave (depth-sum)." },
			};

			// It has no expansion because equal inputs still give different results per lane: a
			// value of 5 in four lanes yields 0, 5, 10 and 15. The context field of the row is not
			// read by Arithmetic, which takes that choice as a parameter.
			const SWaveArithmeticReduction	kWavePrefixSum =
			{
				1, 1, 0, Hook(&WaveNoExpand), Hook(&WavePrefixSumRange), "prefixSum",
				"Returns the exclusive prefix-sum of `a` across all particles in the current simulation wave.\n"
				"Particle at lane ID `n` will compute the sum of the previous particles whose lane ID `< n`. It will return `0` for the first particle of the wave."
			};

			// The size functions differ only in name and help text; OfContext supplies the int
			// result and the particle context parameter.
			struct SWaveSizeFunction
			{
				const char	*m_Name;
				const char	*m_Help;
			};

			// `size_active` is also looked up by its full name in WaveSumExpand, so renaming it
			// here requires the same change there.
			const SWaveSizeFunction	kWaveSizeFunctions[] =
			{
				{ "size", "Returns the physical simulation wavefront size, ignoring live particles, control-flow and active lanes.\n"
						  "On the CPU this is the current memory page size, on the GPU the hardware wavefront or warp size." },
				{ "size_live", "Returns the effective simulation wavefront size, ignoring control-flow and active lanes.\n"
							   "On the CPU this is the number of valid particles in the current page (on the GPU at most the hardware size). "
							   "Valid particles are the live ones, except in the evolve-on-death stage, which runs on the dead particles' last frame and counts them." },
				{ "size_active", "Returns the current simulation wavefront size.\nThis is the active size based on which lanes are currently active considering control-flow." },
			};

			// The value types of `at` and `at_cst`, in declaration order.
			const s32	kLaneTypes[] =
			{
				BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4, BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4,
				BaseType_Bool, BaseType_Bool2, BaseType_Bool3, BaseType_Bool4, BaseType_Quaternion,
			};

			// Maps a base type and a width to a type id, for example BaseType_Float with 3 lanes
			// to the id of float3.
			s32		VectorOf(s32 base, u32 lanes) { return Compiler::VectorTypeOf(base, lanes).m_TypeID; }

			// One overload of a one-argument reduction.
			bool	Reduction(CDeclarer &d, CCompilerSymbolRegistry &wave, const STypes &t, const char *name, const char *help, s32 result, s32 argument,
							  u32 properties, void *expand, void *range, s32 alias, bool context)
			{
				// Overloads share one name and are told apart by their parameter type.
				SCompilerFunctionDecl	*decl = d.Function(wave, CStringView(name), help, t.OfBaseType(result), properties);
				if (decl == nullptr || !d.Param(*decl, t.OfBaseType(argument), kVarying) ||
					(context && !d.ContextParam(*decl, Context_Particle, kVarying)))
					return false;
				// The hooks are set last, once all parameters have been added, so a declaration
				// that failed halfway gets none.
				SetHook(*decl, Slot_Expand, expand);
				SetHook(*decl, Slot_Range, range);
				SetAliasArgument(*decl, alias);
				return true;
			}

			// Declares the float overloads before the int ones, each from width 1 to 4. The alias
			// argument is 0 in all of them, which fits because the result has the type of the
			// argument.
			bool	Arithmetic(CDeclarer &d, CCompilerSymbolRegistry &wave, const STypes &t, const SWaveArithmeticReduction &row, u32 properties, bool context)
			{
				const s32	bases[2] = { BaseType_Float, BaseType_Int };
				const u8	enabled[2] = { row.m_Float, row.m_Int };
				for (u32 b = 0; b < 2; ++b)
				{
					// A disabled base type makes the condition false at once, so its widths are
					// skipped without a separate branch.
					for (u32 n = 1; enabled[b] != 0 && n <= 4; ++n)
					{
						const s32	type = VectorOf(bases[b], n);
						if (!Reduction(d, wave, t, row.m_Name, row.m_Help, type, type, properties, row.m_Expand, row.m_Range, 0, context))
							return false;
					}
				}
				return true;
			}

			// Declares both forms of lane read for the 13 types. They differ in the index: `at`
			// accepts one per particle and so has a varying result, while `at_cst` needs a single
			// index per wave.
			bool	LaneReads(CDeclarer &d, CCompilerSymbolRegistry &wave, const STypes &t)
			{
				for (s32 type : kLaneTypes)
				{
					SCompilerFunctionDecl	*decl = d.Function(wave, CStringView("at"), "Returns the value of `a` at lane index `b`", t.OfBaseType(type), Property_ReadOnlyObject | Property_VaryingResult);
					if (decl == nullptr || !d.Param(*decl, t.OfBaseType(type), kVarying) || !d.Param(*decl, t.m_Int, kVarying))
						return false;
					// This hook turns a call into `at_cst` when the index proves to be the same
					// for the whole wave, so scripts may use `at` throughout and still get the
					// cheaper form.
					SetHookFn(*decl, Slot_Expand, &WaveAtExpand);
					SetHookFn(*decl, Slot_Range, &WaveArgumentRange);
					SetAliasArgument(*decl, 0);
				}
				for (s32 type : kLaneTypes)
				{
					SCompilerFunctionDecl	*decl = d.Function(wave, CStringView("at_cst"),
						"Returns the value of `a` at a constant lane index `b`.\n`b` cannot vary per-particle, it must be a single value per-wave.",
						t.OfBaseType(type), Property_ReadOnlyObject);
					// The flags of the index are 0 and not kVarying; this is what limits it to one
					// value per wave.
					if (decl == nullptr || !d.Param(*decl, t.OfBaseType(type), kVarying) || !d.Param(*decl, t.m_Int, 0))
						return false;
					// Only the fold for a uniform value is left to do, since the index is already
					// known not to vary.
					SetHookFn(*decl, Slot_Expand, &WaveUniformFold);
					SetHookFn(*decl, Slot_Range, &WaveArgumentRange);
					SetAliasArgument(*decl, 0);
				}
				return true;
			}

			// Shared by `id` and the size functions. Only the properties differ, because the lane
			// id varies within a wave and the sizes do not.
			bool	OfContext(CDeclarer &d, CCompilerSymbolRegistry &wave, const STypes &t, const char *name, const char *help, u32 properties)
			{
				SCompilerFunctionDecl	*decl = d.Function(wave, CStringView(name), help, t.m_Int, properties);
				return decl != nullptr && d.ContextParam(*decl, Context_Particle, kVarying);
			}
		}

		bool	DeclareWaveBuiltins(CDeclarer &d, CCompilerSymbolRegistry &wave, const STypes &t)
		{
			// Shared by the reductions, which give one result for the whole wave. The prefix sum
			// and the lane reads pass their own properties instead.
			const u32	reduction = Property_Foldable | Property_ReadOnlyObject;
			for (const SWaveReduction &row : kWaveReductions)
			{
				for (u32 n = 1; n <= 4; ++n)
				{
					// Both types use the same width, so a vector argument is reduced component by
					// component: `any` on bool3 returns a bool3.
					if (!Reduction(d, wave, t, row.m_Name, row.m_Help, VectorOf(row.m_ResultBase, n), VectorOf(row.m_ArgumentBase, n), reduction,
								   row.m_Expand, row.m_Range, row.m_Alias != 0 ? 0 : -1, false))
						return false;
				}
			}
			for (const SWaveArithmeticReduction &row : kWaveArithmeticReductions)
			{
				if (!Arithmetic(d, wave, t, row, reduction, row.m_Context != 0))
					return false;
			}
			// The prefix sum is per lane, and always takes the context.
			if (!Arithmetic(d, wave, t, kWavePrefixSum, Property_ReadOnlyObject | Property_VaryingResult, true) ||
				!OfContext(d, wave, t, "id", "Returns the particle ID in the current simulation wavefront", Property_ReadOnlyObject | Property_VaryingResult) ||
				!LaneReads(d, wave, t))
				return false;
			for (const SWaveSizeFunction &row : kWaveSizeFunctions)
			{
				if (!OfContext(d, wave, t, row.m_Name, row.m_Help, Property_ReadOnlyObject))
					return false;
			}
			return true;
		}
	}
}
